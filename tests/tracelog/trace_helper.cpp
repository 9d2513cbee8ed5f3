// A small program the trace tests start as a child process:
//   trace_helper fatal <file>                    writes a level-0 record and must end with exit code 3
//   trace_helper fatal-null                      calls the fatal writer with no format and goes on
//   trace_helper shared <file> <count> <tag>     writes <count> records to a shared file
//   trace_helper debugger                        writes records to the debugger output
//   trace_helper eventlog <source>               writes records to the event log
#include "tracelog/zembra.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "fatal" && argc == 3) {
        zembraContext* context = zembraOpen(argv[2], "helper", -1, 1);
        zembraFatal(context, NULL, "%!l cannot go on (%d)", 5, 42);
        return 0; // not reached
    }
    if (mode == "fatal-null") {
        zembraFatal(NULL, NULL, NULL);
        return 0;
    }
    if (mode == "shared" && argc == 5) {
        zembraContext* context = zembraOpen((std::string(argv[2]) + "?" + argv[4]).c_str(), NULL, -1, 5);
        if (zembraIsOff(context) != 0)
            return 4;
        int count = atoi(argv[3]);
        for (int i = 0; i < count; ++i)
            zembraInfo(context, NULL, "record %d of %d", i, count);
        zembraClose(context);
        return 0;
    }
    if (mode == "debugger") {
        zembraContext* context = zembraOpen("?helper", NULL, -1, 5);
        zembraInfo(context, NULL, "hello debugger %d", 7);
        zembraDebug(context, NULL, "filtered out");
        zembraWarning(context, NULL, "%!l two\nlines", 2);
        zembraClose(context);
        return 0;
    }
    if (mode == "eventlog" && argc == 3) {
        zembraContext* context = zembraOpen((std::string("|") + argv[2]).c_str(), "ignored", -1, 5);
        zembraWarning(context, "app", "load at %s", "100%1 done");
        zembraInfo(context, NULL, "%!l failed", 5);
        zembraInfo(context, "%!U app", "who");
        zembraClose(context);
        zembraDeleteSource(argv[2]);
        return 0;
    }
    return 2;
}
