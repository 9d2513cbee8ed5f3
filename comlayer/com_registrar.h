// Applies and removes registry scripts (see rgs_parser.h), from text or from a resource of
// type "REGISTRY" in a module.
#pragma once

#include <windows.h>

#include "comlayer/rgs_parser.h"

// Applies (registering TRUE) or removes the script. The whole script is checked before the
// registry is touched: a script with an error changes nothing. Removing skips what is missing.
HRESULT comApplyRegistryScript(const char* script, size_t length, BOOL registering,
                               const RgsReplacement* replacements, size_t count);
HRESULT comApplyRegistryResource(HINSTANCE module, UINT resourceId, BOOL registering,
                                 const RgsReplacement* replacements, size_t count);
