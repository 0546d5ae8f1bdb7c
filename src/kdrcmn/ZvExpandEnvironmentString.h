#pragma once

#include "kdrcmn/ZvProductRegistry.h"

#include <windows.h>

// Expands input against the substitution key at keyPath ("HKLM\..." or a path
// below HKEY_LOCAL_MACHINE): its variables first, then, with appendQuery, the
// query parameters of its QueryParams subkey (ZvSubstitution.h). With
// volatileCopy the boot's volatile copy is made first when it does not exist
// yet (ZvVolatileSubstitute.h), and a vendor key that cannot be opened fails
// the call with its error. Sizes are in UTF-16 units, terminator included: a
// null buffer asks for the needed size (0), a buffer too small gives 234; the
// size receives the needed size either way. 87 for a null key path, input or
// size, and when the key cannot be opened or has no values; 8 when memory
// runs out.
DWORD ZvExpandEnvironmentStringEx(const wchar_t* keyPath, const wchar_t* input, DWORD appendQuery, DWORD readFlags,
                                  wchar_t* buffer, DWORD* size, DWORD volatileCopy,
                                  const ZvProductRegistry& registry = ZvProductRegistry::Product());
