// The platform headers the delivery area needs, included before any other. They define `near`
// and `far` as empty words, which are the names of two fields of the SMTP transaction; the
// delivery code uses neither old keyword, so both go.
#pragma once

#include <winsock2.h>
#include <windows.h>

#undef near
#undef far
