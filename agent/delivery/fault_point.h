// A named point in the writing of a split file where a test build can end the process, to show
// that a crash there loses and duplicates nothing it must not. The agent's own definition does
// nothing; a test executable links one of its own in its place.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// `fd` is the descriptor of the file being written at that point.
void emq_fault_point(const char* name, int fd);

#ifdef __cplusplus
}
#endif
