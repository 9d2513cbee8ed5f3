/*
 * Runs the command line as a script of commands. Registration objects fill a shared name table
 * before main starts; main then looks up each command word, slices off its arguments and calls its
 * function. The exit status is 0 after the last line, 1 when a command fails and 2 when the line
 * cannot be run.
 */
#include "commands.h"

#include <stdio.h>
#include <stdlib.h>

#include <map>

namespace drv {

namespace {
struct Command {
    int argc;
    CommandFn fn;
    const char* help;
};

// A command that printed a FAIL line fails the run, whatever it returned.
bool g_failed = false;

std::map<std::string, Command>& Table()
{
    // Built on first use, because Registration constructors in other sources may run before this
    // file's own statics.
    static std::map<std::string, Command> table;
    return table;
}

void Usage()
{
    printf("usage: appletdrv COMMAND [ARGS] [COMMAND [ARGS]]...\n");
    for (const auto& entry : Table())
        printf("  %s %s\n", entry.first.c_str(), entry.second.help);
}
}  // namespace

Registration::Registration(const char* name, int argc, CommandFn fn, const char* help)
{
    // A name registered twice keeps the entry stored last.
    Table()[name] = Command{argc, fn, help};
}

bool Fail(const std::string& what)
{
    g_failed = true;
    printf("FAIL: %s\n", what.c_str());
    fflush(stdout);
    return false;
}

void Print(const std::string& line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

unsigned long ToNumber(const std::string& text)
{
    return strtoul(text.c_str(), nullptr, 0);
}

int Seconds(const std::string& text)
{
    int seconds = atoi(text.c_str());
    // Zero, negative or non-numeric text becomes 1 second.
    return seconds > 0 ? seconds : 1;
}

}  // namespace drv

int main(int argc, char** argv)
{
    using namespace drv;
    if (argc < 2) {
        Usage();
        return 2;
    }
    Print(kFirstLine);
    for (int i = 1; i < argc;) {
        auto found = Table().find(argv[i]);
        if (found == Table().end()) {
            Fail(std::string("unknown command ") + argv[i]);
            Usage();
            return 2;
        }
        const Command& command = found->second;
        // For "appletdrv wait-box", argc is 2 and i is 1: 1 + 1 > 1, so the argument is missing.
        if (i + command.argc > argc - 1) {
            Fail(std::string(argv[i]) + ": missing arguments");
            return 2;
        }
        Args args(argv + i + 1, argv + i + 1 + command.argc);
        if (!command.fn(args) || g_failed)
            return 1;
        i += 1 + command.argc;
    }
    Print(kLastLine);
    return 0;
}
