#pragma once

#include <windows.h>

#include <string>

// Describes the suite's two authenticated factory interfaces in a type library
// and registers it as their marshaller, so that COM can hand a caller in
// another apartment (a multithreaded-apartment thread asking for an
// "Apartment" class) a working proxy of the factory instead of E_NOINTERFACE.
// The sandbox has no interface compiler: the library is built at registration
// time, as "ZvKdrHelper.tlb" in the given folder (with a trailing backslash).
HRESULT RegisterFactoryTypeLib(const std::wstring& folder);

// Removes the interfaces' and the library's registration, as far as present.
void UnregisterFactoryTypeLib();
