// The name of the agent's activity log under its queue folder (the settings value Path).
#pragma once

#include <string>

// Path with its trailing '\' and '/' removed (as the agent does), then "\Log\Postrider.log".
std::string defaultLogName(const std::string& path);
