// Storing one retrieved message as a Received file of the Incoming folder.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct Connection;

// Copies the message that follows a positive RETR reply on `server` into a new Received file
// (dot-stuffing undone), closes it and logs the receipt. 0 once the file is complete and
// closed, its path left in `path` (300 bytes); -1 when it could not be stored (logged, the
// partial file removed): the message must then stay on the server.
int emq_pop3_receive(struct Connection* server, int number, char* path);

#ifdef __cplusplus
}
#endif
