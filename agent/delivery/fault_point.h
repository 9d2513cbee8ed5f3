// A named point of a delivery where a test build can step in: end the process, to show that a
// crash there loses and duplicates nothing it must not, or spoil the file at hand, to show how
// the session copes. The agent's own definition does nothing; a test executable links one of
// its own in its place.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// `fd` is the descriptor of the file being written or read at that point (-1: none).
void emq_fault_point(const char* name, int fd);

#ifdef __cplusplus
}
#endif
