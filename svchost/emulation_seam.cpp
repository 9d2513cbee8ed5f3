// Host side of the Win95 emulation. The emulator (window, menu, service threads) is not part of
// this build yet: both entry points fail honestly with "not implemented".
#include "svchost/svkt.h"
#include "tracelog/zembra.h"

int svktRunServ95(svktContext* /*context*/, svktInitCallback /*initCallback*/, void* /*userData*/)
{
    zembraInfo(svkt_trace, NULL, "%!l svktRunServ95(%d) FAILED", (int)ERROR_CALL_NOT_IMPLEMENTED,
               svkt_servcount);
    return ERROR_CALL_NOT_IMPLEMENTED;
}

int svktStatus95(svktServRec* /*record*/, const svktStatus* /*status*/)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}
