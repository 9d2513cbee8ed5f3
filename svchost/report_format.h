// The console reports' formatting of a record already read (standard output).
#pragma once

#include "svchost/svkt_control.h"

void svkt_print_config_record(const char* name, const svktConfig* config);
void svkt_print_status_record(const char* name, const svktStatus* status);
