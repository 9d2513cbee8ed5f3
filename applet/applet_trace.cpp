// The applet's own trace context for the service library's records.
#include "applet/applet_trace.h"

#include "tracelog/zembra.h"

void UseAppletTraceContext()
{
    static zembraContext* context = NULL;
    if (context == NULL)
        context = zembraOpen("|zembra.dll", NULL, -1, APPLET_TRACE_LEVEL);
    if (context != NULL)
        svkt_trace = context;
}
