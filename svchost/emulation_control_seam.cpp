// Control side of the Win95 emulation (emulated service database and emulator window). Not part
// of this build yet: every counterpart fails honestly with "not implemented".
#include "svchost/svkt_control.h"
#include "tracelog/zembra.h"

int svktControl95(svktContext* /*context*/, const char* name, int code, svktStatus* /*status*/)
{
    zembraInfo(svkt_trace, NULL, "%!l svktControl95(%s){%d} FAILED", (int)ERROR_CALL_NOT_IMPLEMENTED, name,
               code);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

int svktQueryConf95(svktContext* /*context*/, const char* name, svktConfig** config)
{
    if (config != NULL)
        *config = NULL;
    zembraInfo(svkt_trace, NULL, "%!l svktQueryConf95(%s) FAILED", (int)ERROR_CALL_NOT_IMPLEMENTED, name);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

int svktCreate95(svktContext* /*context*/, const char* name, DWORD /*serviceType*/, DWORD /*startType*/,
                 const char* /*path*/)
{
    zembraInfo(svkt_trace, NULL, "%!l svktCreate95(%s) FAILED", (int)ERROR_CALL_NOT_IMPLEMENTED, name);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

int svktChange95(svktContext* /*context*/, const char* name, DWORD /*serviceType*/, DWORD /*startType*/,
                 const char* /*path*/)
{
    zembraInfo(svkt_trace, NULL, "%!l svktChange95(%s) FAILED", (int)ERROR_CALL_NOT_IMPLEMENTED, name);
    return ERROR_CALL_NOT_IMPLEMENTED;
}
