#pragma once

#include "kdrcmn/ZvProductRegistry.h"

#include <windows.h>

// The copy of the substitution values that lives until the system restarts:
// "domain", "lcid", "lang", "affid" of the substitution key and "affid",
// "lang", "langid", "lcid" of its QueryParams, copied (type and data) into the
// volatile key the first time it is asked for after system start. Whichever
// call creates the volatile key copies; calls that find it do not, however
// many run at once. Missing values are not copied.
//
// The error of opening the vendor key (SOFTWARE\Zelvora) for reading; else 0,
// also when the volatile key cannot be created (a process without the rights
// goes on without the copy). copied (may be null) tells whether this call
// made the copy.
DWORD ZvMakeVolatileSubstitute(const ZvProductRegistry& registry, bool* copied = nullptr);
