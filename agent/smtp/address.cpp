/*
 * Allocates the nodes of an envelope's address lists, links them and frees them. A node and its
 * three texts share one malloc block, with the texts packed behind the struct; a refusal reply is
 * a block of its own that the node owns. Lists grow and shrink at the head and are emptied by
 * popping and freeing node after node.
 */
#include "agent/smtp/address.h"

#include <stdlib.h>
#include <string.h>

static int span_length(const char* text, int length) {
    return text && length > 0 ? length : 0;
}

// Copies the span and its terminator; the next free byte.
static char* put_text(char* at, const char* text, int length) {
    // A missing text has length 0 and perhaps a null pointer, which memcpy must not be given.
    if (length > 0) memcpy(at, text, (size_t)length);
    at[length] = 0;
    return at + length + 1;
}

AddressNode* emq_address_new(const AddressBuilder* builder) {
    if (!builder) return NULL;
    int localLength = span_length(builder->local, builder->localLength);
    int domainLength = span_length(builder->domain, builder->domainLength);
    int extraLength = span_length(builder->extra, builder->extraLength);
    // The 3 is for the terminators: lengths 3, 7 and 0 take 13 bytes behind the struct.
    size_t size = sizeof(AddressNode) + (size_t)localLength + (size_t)domainLength + (size_t)extraLength + 3;
    AddressNode* node = (AddressNode*)malloc(size);
    if (!node) return NULL;
    char* text = (char*)(node + 1);
    node->flags = builder->flags;
    node->next = NULL;
    node->rcptCode = -1;
    node->rcptReply = NULL;
    node->local = text;
    text = put_text(text, builder->local, localLength);
    node->domain = text;
    text = put_text(text, builder->domain, domainLength);
    node->extra = text;
    put_text(text, builder->extra, extraLength);
    return node;
}

// Puts the node in front, so a list runs from the newest address to the oldest.
AddressNode* emq_address_push(AddressNode** list, AddressNode* node) {
    if (!list || !node) return node;
    node->next = *list;
    *list = node;
    return node;
}

AddressNode* emq_address_pop(AddressNode** list) {
    if (!list || !*list) return NULL;
    AddressNode* node = *list;
    *list = node->next;
    node->next = NULL;
    return node;
}

void emq_address_free(AddressNode* node) {
    if (!node) return;
    free(node->rcptReply);
    free(node);
}

void emq_address_free_all(AddressNode** list) {
    if (!list) return;
    while (*list) emq_address_free(emq_address_pop(list));
}

int emq_address_count(const AddressNode* list) {
    int count = 0;
    for (; list; list = list->next) count++;
    return count;
}

// Frees what the pointers hold, so the record must have been zeroed or filled before the first
// call.
void emq_params_clear(EnvelopeParams* params) {
    if (!params) return;
    free(params->envid);
    free(params->transid);
    params->size = 0;
    params->envid = NULL;
    params->transid = NULL;
}
