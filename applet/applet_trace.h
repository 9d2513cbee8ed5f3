// The applet's own trace context for the service library's records.
#pragma once

// Records of the service control side go to the Application event log only from level 3
// (messages, warnings, errors) up: the General page queries the service every second, and a
// missing service must not add two records a second to the log. Safe to call more than once.
void UseAppletTraceContext();

enum { APPLET_TRACE_LEVEL = 3 };
