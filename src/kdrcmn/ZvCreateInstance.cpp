#include "kdrcmn/ZvCreateInstance.h"

#include "Logging/LogCall.h"
#include "kdrcmn/ClassServer.h"
#include "kdrcmn/VerifiedServers.h"
#include "trust/ModuleTrust.h"

#include <wrl/client.h>

#include <memory>
#include <optional>
#include <string>

using Microsoft::WRL::ComPtr;

// How the authenticated form makes sure that only the code of a trusted file
// runs, and what it does on every request.
//
// The class's server is resolved from the machine's registration only, its
// file is checked and held (writers and deleters out) before COM is asked for
// anything, and COM is asked for that kind of server only. Afterwards the
// factory's code must lie in a module mapped from that very file (same volume
// and file index), or, when COM hands out a proxy of its own, the registration
// must still name that file.
//
// Opening a file and reading its identity costs far more than the activation
// itself on some systems, so a verified in-process server is remembered with
// a reference that keeps it loaded. While the registration names the same
// path, the loader gives that path's loaded module (the remembered one: it
// cannot have been unloaded and replaced meanwhile), and that module's digest
// is still in the trusted list, loading the path maps nothing new: no code
// but the code that was checked can run, and the file need not be opened
// again. What can change under us is read on every request: the registration,
// any per-user registration, the trusted list, and after activation where the
// factory's code lies (a lookup of the address among the loaded modules).
// The memory image of a loaded module is not rewritten from its file: the
// system refuses writers to a file mapped as an image.

namespace {

constexpr size_t kServerPathChars = 32768;  // longest path the system takes

const wchar_t* const kComProxyModules[] = {L"combase.dll", L"ole32.dll", L"oleaut32.dll", L"rpcrt4.dll"};

HRESULT GetAuthenticatedFactory(REFCLSID clsid, DWORD context, ComPtr<IZvAuthenticatedClassFactory>& factory)
{
    HRESULT result = ::CoGetClassObject(clsid, context, nullptr, IID_IZvAuthenticatedClassFactory,
                                        reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    if (FAILED(result)) {
        result = ::CoGetClassObject(clsid, context, nullptr, IID_IZvAuthenticatedClassFactoryFallback,
                                    reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    }
    if (SUCCEEDED(result) && !factory) {
        result = E_POINTER;  // success without an object
    }
    return result;
}

// The loaded module whose image holds the factory's first method (its
// QueryInterface code); null when no module does.
HMODULE ModuleOfFactoryCode(IUnknown* factory)
{
    const void* code = (*reinterpret_cast<void* const* const*>(factory))[0];
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(code), &module)) {
        return nullptr;
    }
    return module;
}

// What loading the path would give now without mapping anything; null when
// nothing is loaded under that name.
HMODULE ModuleLoadedAs(const std::wstring& path)
{
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module)) {
        return nullptr;
    }
    return module;
}

// A proxy that COM made for an object of another apartment or process.
bool IsComProxyModule(HMODULE module)
{
    if (module == nullptr) {
        return false;
    }
    for (const wchar_t* name : kComProxyModules) {
        if (::GetModuleHandleW(name) == module) {
            return true;
        }
    }
    return false;
}

bool ModuleIsFile(HMODULE module, const Tessel::FileIdentity& file)
{
    Tessel::FileIdentity loaded;
    return module != nullptr && Tessel::ReadModuleFileIdentity(module, loaded) == ERROR_SUCCESS &&
           Tessel::SameFile(loaded, file);
}

// The machine's registration of the class still names the file held.
bool RegistrationNamesFile(const std::wstring& classKey, ServerKind kind, const Tessel::FileIdentity& file)
{
    const std::optional<ClassServer> server =
        RegisteredClassServer(classKey, kind == ServerKind::InProcess, kind == ServerKind::LocalServer,
                              {KEY_WOW64_64KEY}, kServerPathChars);
    Tessel::FileIdentity registered;
    return server && server->kind == kind &&
           Tessel::ReadPathIdentity(server->path.c_str(), registered) == ERROR_SUCCESS &&
           Tessel::SameFile(registered, file);
}

void RememberServer(const std::wstring& registeredPath, HMODULE module, const Tessel::TrustedFile& file)
{
    // Only a module that loading the registered path gives, with a reference
    // of our own.
    HMODULE pinned = nullptr;
    if (ModuleLoadedAs(registeredPath) != module ||
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(module), &pinned)) {
        return;
    }
    auto server = std::make_shared<VerifiedServer>();
    server->module.reset(pinned);
    server->listedName = file.listedName();
    server->digest = file.digest();
    ProcessVerifiedServers().insert(registeredPath, std::move(server));
}

// Activation of a remembered in-process server, still loaded under its path.
HRESULT FactoryOfVerifiedServer(REFCLSID clsid, const std::wstring& registeredPath, const VerifiedServer& server,
                                ComPtr<IZvAuthenticatedClassFactory>& factory)
{
    const HRESULT result = GetAuthenticatedFactory(clsid, CLSCTX_INPROC_SERVER, factory);
    if (FAILED(result)) {
        return result;
    }
    const HMODULE code = ModuleOfFactoryCode(factory.Get());
    if (code == server.module.get() ||
        (IsComProxyModule(code) && ModuleLoadedAs(registeredPath) == server.module.get())) {
        return S_OK;
    }
    factory.Reset();
    ProcessVerifiedServers().erase(registeredPath);
    QLOG_ERROR(L"ZvCreateInstance2 - The factory's code is not in %s", registeredPath.c_str());
    return E_ACCESSDENIED;
}

// Activation with the server's file checked and held until the factory's
// code has been found in it.
HRESULT FactoryOfCheckedFile(REFCLSID clsid, const std::wstring& classKey, const ClassServer& server,
                             ComPtr<IZvAuthenticatedClassFactory>& factory)
{
    Tessel::TrustedFile file;
    if (Tessel::ZvCheckModuleTrust(server.path.c_str(), file) != ERROR_SUCCESS) {
        return E_ACCESSDENIED;
    }
    // COM must neither fall back to a handler nor to a server of another kind:
    // nobody checked their files.
    const DWORD context = server.kind == ServerKind::InProcess ? CLSCTX_INPROC_SERVER : CLSCTX_LOCAL_SERVER;
    const HRESULT result = GetAuthenticatedFactory(clsid, context, factory);
    if (FAILED(result)) {
        return result;
    }
    const HMODULE code = ModuleOfFactoryCode(factory.Get());
    if (ModuleIsFile(code, file.identity())) {
        if (server.kind == ServerKind::InProcess) {
            RememberServer(server.path, code, file);
        }
        return S_OK;
    }
    if (IsComProxyModule(code) && RegistrationNamesFile(classKey, server.kind, file.identity())) {
        if (server.kind == ServerKind::LocalServer) {
            return S_OK;
        }
        // The server runs in another apartment of this process: loaded from
        // the registered path, which must have given the file held.
        const HMODULE loaded = ModuleLoadedAs(server.path);
        if (ModuleIsFile(loaded, file.identity())) {
            RememberServer(server.path, loaded, file);
            return S_OK;
        }
    }
    factory.Reset();
    QLOG_ERROR(L"ZvCreateInstance2 - The factory's code is not in the file checked, %s", file.path().c_str());
    return E_ACCESSDENIED;
}

HRESULT CheckedFactory(REFCLSID clsid, DWORD context, ComPtr<IZvAuthenticatedClassFactory>& factory)
{
    const std::wstring classKey = ClassKeyName(clsid);
    const std::optional<ClassServer> server =
        RegisteredClassServer(classKey, (context & CLSCTX_INPROC_SERVER) != 0, (context & CLSCTX_LOCAL_SERVER) != 0,
                              {KEY_WOW64_64KEY}, kServerPathChars);
    if (!server) {
        QLOG_ERROR(L"ZvCreateInstance2 - No server of class %s is registered for the machine", classKey.c_str());
        return REGDB_E_CLASSNOTREG;
    }
    if (HasPerUserRegistration(classKey)) {
        QLOG_ERROR(L"ZvCreateInstance2 - Class %s has a registration of the user's own, which is never used",
                   classKey.c_str());
        return E_ACCESSDENIED;
    }
    if (server->kind == ServerKind::InProcess) {
        if (const auto known = ProcessVerifiedServers().find(server->path)) {
            const VerifiedServer& verified = **known;
            if (ModuleLoadedAs(server->path) == verified.module.get() &&
                Tessel::IsDigestListed(verified.listedName.c_str(), verified.digest)) {
                return FactoryOfVerifiedServer(clsid, server->path, verified, factory);
            }
            ProcessVerifiedServers().erase(server->path);
        }
    }
    return FactoryOfCheckedFile(clsid, classKey, *server, factory);
}

HRESULT CreateThroughFactory(REFCLSID clsid, DWORD context, REFIID iid, void** object, bool checkTrust)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    ComPtr<IZvAuthenticatedClassFactory> factory;
    try {
        const HRESULT found =
            checkTrust ? CheckedFactory(clsid, context, factory) : GetAuthenticatedFactory(clsid, context, factory);
        if (FAILED(found)) {
            return found;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    const HRESULT created = factory->CreateInstance(iid, object);
    if (SUCCEEDED(created) && *object == nullptr) {
        return E_POINTER;  // success without an object
    }
    return created;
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
