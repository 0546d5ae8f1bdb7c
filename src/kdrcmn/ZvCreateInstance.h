#pragma once

#include <objbase.h>
#include <windows.h>

// The suite's authenticated class factory: both of its interface ids name the
// same shape, whose first method after IUnknown creates an instance.
struct IZvAuthenticatedClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(REFIID iid, void** object) = 0;
};

// {FD542581-722E-45BE-BED4-62A1BE46AF03}
constexpr IID IID_IZvAuthenticatedClassFactory = {
    0xFD542581, 0x722E, 0x45BE, {0xBE, 0xD4, 0x62, 0xA1, 0xBE, 0x46, 0xAF, 0x03}};
// {6058502E-6069-43F4-B733-128649A20BD5}, asked for when the first is refused.
constexpr IID IID_IZvAuthenticatedClassFactoryFallback = {
    0x6058502E, 0x6069, 0x43F4, {0xB7, 0x33, 0x12, 0x86, 0x49, 0xA2, 0x0B, 0xD5}};

// The form shared by ZvCreateInstance2 and the substitutes tests hand in.
using ZvCreateInstanceFunction = HRESULT (*)(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                             void** object, BOOL authenticated);

// Creates a COM object. E_POINTER for a null out pointer, and for a factory or
// creation that succeeds without an object; otherwise *object is null unless
// the result succeeds. Not authenticated: CoCreateInstance. Authenticated:
// through the suite's authenticated class factory of the server registered for
// the machine (HKLM\Software\Classes, 64-bit view; in-process if the context
// allows it, else local), whose file must pass ZvCheckModuleTrust before COM
// is asked for it, and in whose file the factory's code must then lie (or,
// for a proxy of COM's own, whose file the registration must still name).
// REGDB_E_CLASSNOTREG when no such server is registered; E_ACCESSDENIED when
// the file is not trusted, the class also has a per-user registration, or the
// factory's code is elsewhere (the factory is released). outer is only used
// by the unauthenticated form.
HRESULT ZvCreateInstance2(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object,
                          BOOL authenticated);

// As the authenticated form of ZvCreateInstance2 without the trust check; for
// servers that run in a process of their own. The last two parameters exist
// so that it fits ZvCreateInstanceFunction and are ignored.
HRESULT ZvCreateInstanceNoAuth(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object,
                               BOOL authenticated);
