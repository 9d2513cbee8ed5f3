// Small text steps of the delivery session; plain text work without platform headers.
#pragma once

#include <wchar.h>

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Connection;
struct MxHost;

// Takes the next item of a host list at *cursor: skips separators (blank, tab, ',' and ';'),
// copies the item up to the next separator into `item` and moves the cursor behind it.
// Returns the item's length; 0 when the list has no further item. An item that does not fit
// `size` is cut (the callers' buffers hold any line a connection can read).
size_t emq_next_host_item(const char** cursor, char* item, size_t size);

// The length of the first line of `text` (up to the first CR or LF, the NUL or `limit`).
int emq_first_line_length(const char* text, size_t limit);

// The one line a connection's output buffer begins with: the interpreter's last reply, or the
// SMTP client's final report. Sets *text to it and returns its length (0: none).
int emq_report_line(const struct Connection* conn, const char** text);

// Writes the base name "%s-%u" of split group n into `out` (`size` characters, cut when it does
// not fit). Returns 1 when it can be used as a queue file's base name (shorter than 48
// characters), 0 when a generated name has to stand in for it.
int emq_split_base_name(wchar_t* out, size_t size, const wchar_t* baseName, unsigned n);

// Drops the mail exchangers whose name is the root alone (an empty name: the domain takes no
// mail), keeping the order of the others. Returns how many remain.
int emq_drop_null_exchangers(struct MxHost* hosts, int count);

#ifdef __cplusplus
}
#endif
