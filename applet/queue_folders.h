// The queue folder the Configuration page accepts, and the folders it makes for the agent.
#pragma once

#include <string>

#include "agent/queue/config.h"

namespace applet {

// The agent makes its queue folders from this many characters of Path: a longer path (trailing
// backslashes aside) would be worked under a folder nobody chose, so the page refuses it.
const size_t kQueuePathMaxChars = EMQ_QUEUE_PATH_MAX;

// The subfolders the queue folder must hold, in the order they are made.
extern const char* const kQueueSubfolders[4];

// `path` without the backslashes at its end.
std::string WithoutTrailingBackslashes(const std::string& path);

// Makes the folder `path`, and first its missing parents: 1 when `path` was made, else 0.
int CreateFolderTree(const char* path);

// What ValidateQueuePath asks and tells; the page answers with its message boxes.
class QueuePathPrompts {
public:
    virtual ~QueuePathPrompts() = default;
    // Question with Yes and No: true for Yes.
    virtual bool Ask(const std::string& text) = 0;
    virtual void Warn(const std::string& text) = 0;
};

// Checks the queue folder as typed and makes what is missing of it and its subfolders (after
// asking for a missing folder). 1: accepted; 0: refused, after a message.
int ValidateQueuePath(const std::string& path, QueuePathPrompts& prompts);

}  // namespace applet
