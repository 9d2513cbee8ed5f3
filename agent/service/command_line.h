// The agent's command-line dispatcher.
#pragma once

// Runs the keywords of the command line in order; returns the process exit code (0, 1 or 2).
int emq_command_line(int argc, char** argv);
