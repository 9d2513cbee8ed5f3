// Control contexts: the default one, the two with a fixed mode, and the mode decision.
#include "svchost/svkt.h"
#include "tracelog/zembra.h"

// Keeps three process-wide contexts, of which only the default one starts undecided, and settles a
// context's mode from an error code, after which later errors no longer change it.
static svktContext svkt_default_context = {NULL, NULL, SVKT_MODE_UNDECIDED};
static svktContext svkt_nt_context = {NULL, NULL, SVKT_MODE_SCM};
static svktContext svkt_95_context = {NULL, NULL, SVKT_MODE_95};

svktContext* const svktForceNT = &svkt_nt_context;
svktContext* const svktForce95 = &svkt_95_context;

svktContext* svktDefaultContext(void)
{
    return &svkt_default_context;
}

int svktDecideMode(svktContext* context, DWORD error)
{
    if (context == NULL)
        context = &svkt_default_context;
    if (context->mode == SVKT_MODE_SCM || context->mode == SVKT_MODE_95)
        return context->mode;
    // Any other error, access denied included, settles on the manager, since it shows that the
    // call itself is implemented.
    if (error == ERROR_CALL_NOT_IMPLEMENTED) {
        context->mode = SVKT_MODE_95;
        zembraInfo(svkt_trace, NULL, "svkt: Switched to Win95 mode");
    } else {
        context->mode = SVKT_MODE_SCM;
    }
    return context->mode;
}
