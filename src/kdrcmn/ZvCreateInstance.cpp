#include "kdrcmn/ZvCreateInstance.h"

#include "trust/ModuleTrust.h"

#include <psapi.h>
#include <wrl/client.h>

#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

HRESULT GetAuthenticatedFactory(REFCLSID clsid, DWORD context, ComPtr<IZvAuthenticatedClassFactory>& factory)
{
    HRESULT result = ::CoGetClassObject(clsid, context, nullptr, IID_IZvAuthenticatedClassFactory,
                                        reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    if (FAILED(result)) {
        result = ::CoGetClassObject(clsid, context, nullptr, IID_IZvAuthenticatedClassFactoryFallback,
                                    reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    }
    return result;
}

// Full path (at most MAX_PATH characters) of the process's module whose image
// holds the address; false when there is none or its name does not fit.
bool ModuleFileHolding(const void* address, wchar_t (&path)[MAX_PATH])
{
    const HANDLE process = ::GetCurrentProcess();
    std::vector<HMODULE> modules(256);
    DWORD needed = 0;
    for (;;) {
        if (!::EnumProcessModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)),
                                  &needed)) {
            return false;
        }
        if (needed <= modules.size() * sizeof(HMODULE)) {
            modules.resize(needed / sizeof(HMODULE));
            break;
        }
        modules.resize(needed / sizeof(HMODULE) + 16);
    }
    const auto* target = static_cast<const BYTE*>(address);
    for (HMODULE module : modules) {
        MODULEINFO info{};
        if (!::GetModuleInformation(process, module, &info, sizeof(info))) {
            continue;
        }
        const auto* base = static_cast<const BYTE*>(info.lpBaseOfDll);
        if (target >= base && target < base + info.SizeOfImage) {
            const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
            return length > 0 && length < MAX_PATH;
        }
    }
    return false;
}

// The file that serves the factory's code must be trusted.
bool FactoryIsTrusted(IZvAuthenticatedClassFactory* factory)
{
    // First entry of the factory's method table: its QueryInterface code.
    const void* code = (*reinterpret_cast<void* const* const*>(factory))[0];
    wchar_t path[MAX_PATH];
    return ModuleFileHolding(code, path) && Tessel::ZvCheckModuleTrust(path) == ERROR_SUCCESS;
}

HRESULT CreateThroughFactory(REFCLSID clsid, DWORD context, REFIID iid, void** object, bool checkTrust)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    ComPtr<IZvAuthenticatedClassFactory> factory;
    const HRESULT found = GetAuthenticatedFactory(clsid, context, factory);
    if (FAILED(found)) {
        return found;
    }
    if (checkTrust && !FactoryIsTrusted(factory.Get())) {
        return E_ACCESSDENIED;
    }
    return factory->CreateInstance(iid, object);
}

}  // namespace

HRESULT ZvCreateInstance2(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object,
                          BOOL authenticated)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!authenticated) {
        return ::CoCreateInstance(clsid, outer, context, iid, object);
    }
    return CreateThroughFactory(clsid, context, iid, object, true);
}

HRESULT ZvCreateInstanceNoAuth(REFCLSID clsid, IUnknown*, DWORD context, REFIID iid, void** object, BOOL)
{
    return CreateThroughFactory(clsid, context, iid, object, false);
}
