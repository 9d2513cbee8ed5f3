// Sender and recipient addresses of an SMTP envelope, their ESMTP parameters, the parser of
// the FROM:<...> and TO:<...> arguments and the formatter of MAIL FROM and RCPT TO.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One sender or recipient, one allocation: the fields, then local part, domain and extra.
typedef struct AddressNode {
    uint32_t flags;              // ParamBits given with this address
    struct AddressNode* next;
    char* local;                 // empty for the null sender
    char* domain;                // empty for the null sender
    char* extra;                 // AUTH= of a sender, ORCPT= of a recipient, or empty
    int32_t rcptCode;            // the server's answer to this recipient's RCPT; -1: none yet
    char* rcptReply;             // owned: the line of an answer that refused it, or none
} AddressNode;

// What emq_address_new copies: three texts as start and length (a missing one is empty).
typedef struct AddressBuilder {
    uint32_t flags;
    const char* local;
    int localLength;
    const char* domain;
    int domainLength;
    const char* extra;
    int extraLength;
} AddressBuilder;

// MAIL parameters whose values are not kept in the sender node.
typedef struct EnvelopeParams {
    int32_t size;                // SIZE=, 0 when none
    char* envid;                 // owned, or none
    char* transid;               // owned, without the angle brackets, or none
} EnvelopeParams;

// Kinds of address.
enum { ADDRESS_RCPT = 1, ADDRESS_MAIL = 2 };

AddressNode* emq_address_new(const AddressBuilder* builder);
AddressNode* emq_address_push(AddressNode** list, AddressNode* node);
AddressNode* emq_address_pop(AddressNode** list);
// Frees one node that is in no list (its refusal text too).
void emq_address_free(AddressNode* node);
void emq_address_free_all(AddressNode** list);
int emq_address_count(const AddressNode* list);
void emq_params_clear(EnvelopeParams* params);

// Parses "FROM:<local@domain> params" (kind ADDRESS_MAIL; `params` is cleared first and gets
// SIZE, ENVID and TRANSID) or "TO:<local@domain> params" (ADDRESS_RCPT, no params). A new
// node, or none; *errorPosition tells where the part that failed began.
AddressNode* emq_smtp_parse_address(const char** cursor, const char** errorPosition, int kind,
                                    EnvelopeParams* params);
// The parameters behind an address: the ParamBits found, or -1.
int emq_smtp_parse_params(const char** cursor, const char** errorPosition, int kind,
                          EnvelopeParams* params, AddressBuilder* builder);

// Writes "MAIL FROM:<...> params" or "RCPT TO:<...> params" without line end, with only the
// parameters whose bits survive `capabilities`. Its length; 0 for another kind; -1 when node
// or buffer is missing or the text and the CR LF after it would not fit `room`.
int emq_smtp_format_address(char* buffer, int room, const AddressNode* node,
                            const EnvelopeParams* params, int kind, uint32_t capabilities);

#ifdef __cplusplus
}
#endif
