// Postrider: the mail queue agent. Console tool for its own service, and the service itself.
#include "agent/com/com_module.h"
#include "agent/queue/session_table.h"
#include "agent/service/command_line.h"
#include "tracelog/zembra.h"

int main(int argc, char** argv)
{
    svkt_trace = NULL;
    emq_session_table_init();
    InitComModule();
    int result = emq_command_line(argc, argv);
    emq_session_table_term();
    svkt_trace = NULL;
    return result;
}
