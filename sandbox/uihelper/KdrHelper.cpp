// ZvKdrHelper.dll: the sandbox's UI helper component. An in-process COM
// server whose object answers the four late-bound methods of the product's UI
// helper through IDispatch and writes one journal line per call:
//   ZvKdrHelper OpenUrl(BSTR "https://example.test", UI4 1, UI4 2, BSTR "") -> 0x00000000
// A value named after the method under the failures key makes it return that
// HRESULT. Its class factory also serves both authenticated factory interfaces,
// which registration describes in a type library so that COM can marshal them.

#include "FactoryTypeLib.h"
#include "SandboxOwners.h"
#include "SandboxSuite.h"

#include <objbase.h>
#include <olectl.h>
#include <oleauto.h>

#include <atomic>
#include <cwchar>
#include <new>
#include <string>

namespace {

// Set in DllMain. DllRegisterServer uses it to find its own path and folder.
HMODULE g_module = nullptr;
// Counts of live objects (helpers and factories) and of net LockServer calls. DllCanUnloadNow
// answers S_OK only when both are zero.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// One late-bound method: the name GetIDsOfNames matches case-insensitively, the DISPID Invoke
// receives, and the exact VARTYPE of each argument. Entries past argumentCount are unused.
struct Method {
    const wchar_t* name;
    DISPID id;
    UINT argumentCount;
    VARTYPE types[4];  // in call order
};

const Method kMethods[] = {
    {L"OpenInternal", 1, 1, {VT_BSTR}},
    {L"OpenUrl", 2, 4, {VT_BSTR, VT_UI4, VT_UI4, VT_BSTR}},
    {L"OpenUrlInContainer", 3, 2, {VT_BSTR, VT_BSTR}},
    {L"OpenApp", 4, 1, {VT_BSTR}},
};

// Linear search. An unknown id gives nullptr, which Call turns into DISP_E_MEMBERNOTFOUND.
const Method* FindMethod(DISPID id)
{
    for (const Method& method : kMethods) {
        if (method.id == id) {
            return &method;
        }
    }
    return nullptr;
}

// A null BSTR prints as "", a UI4 in decimal, and any other type as its VARTYPE number, so a VT_I4
// argument reads "VT 3".
std::wstring Describe(const VARIANT& argument)
{
    wchar_t text[64];
    switch (argument.vt) {
    case VT_BSTR:
        return std::wstring(L"BSTR \"") + (argument.bstrVal != nullptr ? argument.bstrVal : L"") + L"\"";
    case VT_UI4:
        std::swprintf(text, 64, L"UI4 %lu", argument.ulVal);
        return text;
    default:
        std::swprintf(text, 64, L"VT %u", static_cast<unsigned>(argument.vt));
        return text;
    }
}

// The reference counting of the server's objects, for the COM interfaces
// they implement: an object starts with one reference, its last Release
// deletes it, and while it lives it keeps the server loaded (g_objects).
template <typename Derived, typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    // The destructor is not virtual, so the delete goes through Derived to run the whole object's
    // destructor.
    ULONG STDMETHODCALLTYPE Release() override
    {
        const long left = --references_;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return static_cast<ULONG>(left);
    }

protected:
    ComObject() { ++g_objects; }
    ~ComObject() { --g_objects; }

private:
    // Starts at 1, so the creator holds a reference until its own Release.
    std::atomic<long> references_{1};
};

// The helper object: IDispatch under the helper's own interface id.
class KdrHelper final : public ComObject<KdrHelper, IDispatch> {
public:
    // All three ids give the same IDispatch pointer, so kHelperIid names a dispatch-only
    // interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == Sandbox::kHelperIid) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // No type information, so callers must bind through GetIDsOfNames.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

    // Only names[0], the method, is resolved. Any further (parameter) names stay DISPID_UNKNOWN
    // and turn the result into DISP_E_UNKNOWNNAME, although ids[0] is still set. {"openurl"} gives
    // {2} and S_OK; {"OpenUrl", "x"} gives {2, DISPID_UNKNOWN}.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (names == nullptr || ids == nullptr || count == 0) {
            return E_INVALIDARG;
        }
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            if (i == 0) {
                for (const Method& method : kMethods) {
                    if (names[0] != nullptr && ::_wcsicmp(names[0], method.name) == 0) {
                        ids[0] = method.id;
                    }
                }
            }
            if (ids[i] == DISPID_UNKNOWN) {
                result = DISP_E_UNKNOWNNAME;
            }
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO*, UINT* argumentError) override
    {
        // Building the journal line can throw, and exceptions must not cross the COM boundary.
        try {
            return Call(id, flags, parameters, result, argumentError);
        } catch (...) {
            return E_OUTOFMEMORY;  // the journal line could not be made
        }
    }

private:
    HRESULT Call(DISPID id, WORD flags, DISPPARAMS* parameters, VARIANT* result, UINT* argumentError)
    {
        // These checks run before any journaling, so a rejected call writes no line.
        const Method* method = FindMethod(id);
        if (method == nullptr) {
            return DISP_E_MEMBERNOTFOUND;
        }
        // A property get or put alone is rejected. Method flags combined with other flags pass.
        if ((flags & DISPATCH_METHOD) == 0) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (parameters == nullptr || parameters->cNamedArgs != 0) {
            return DISP_E_NONAMEDARGS;
        }
        if (parameters->cArgs != method->argumentCount) {
            return DISP_E_BADPARAMCOUNT;
        }
        std::wstring line = std::wstring(L"ZvKdrHelper ") + method->name + L"(";
        // i walks call order while rgvarg is reversed. For OpenUrl's 4 arguments, i = 0 reads
        // rgvarg[3], the URL.
        for (UINT i = 0; i < method->argumentCount; ++i) {
            // The argument array holds the arguments in reverse call order.
            const UINT position = method->argumentCount - 1 - i;
            const VARIANT& argument = parameters->rgvarg[position];
            // The VARTYPE must match exactly, with no coercion, so VT_I4 in place of VT_UI4 is a
            // mismatch. The position reported is the rgvarg index.
            if (argument.vt != method->types[i]) {
                if (argumentError != nullptr) {
                    *argumentError = position;
                }
                Sandbox::Journal(line + Describe(argument) + L"...) -> type mismatch");
                return DISP_E_TYPEMISMATCH;
            }
            line += (i > 0 ? L", " : L"") + Describe(argument);
        }
        // Failure injection: with no value the answer is S_OK. A stored 0x80004005 is returned as
        // E_FAIL and journalled as "-> 0x80004005".
        const HRESULT answer =
            static_cast<HRESULT>(Sandbox::ReadNumber(Sandbox::kHelperFailuresKey, method->name).value_or(S_OK));
        wchar_t code[32];
        std::swprintf(code, 32, L") -> 0x%08lX", static_cast<unsigned long>(answer));
        Sandbox::Journal(line + code);
        // No return value: result is left VT_EMPTY.
        if (result != nullptr) {
            ::VariantInit(result);
        }
        return answer;
    }
};

// The suite's authenticated factory shapes: first method after IUnknown
// creates an instance for an interface id.
struct IAuthenticatedFactory : public IUnknown {
    // Comes first after IUnknown, so it fills the vtable slot the type library describes. REFIID
    // and void** match its GUID* and IUnknown** there.
    virtual HRESULT STDMETHODCALLTYPE CreateAuthenticated(REFIID iid, void** object) = 0;
};
struct IAuthenticatedFactoryFallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateAuthenticatedFallback(REFIID iid, void** object) = 0;
};

// Shared by all three creation paths. When kCreateNothingValue is non-zero, it returns S_OK with
// *object still null.
HRESULT CreateHelper(REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (Sandbox::ReadNumber(Sandbox::kSettingsKey, Sandbox::kCreateNothingValue).value_or(0) != 0) {
        return S_OK;
    }
    // nothrow turns a failed allocation into E_OUTOFMEMORY instead of an exception.
    KdrHelper* helper = new (std::nothrow) KdrHelper;
    if (helper == nullptr) {
        return E_OUTOFMEMORY;
    }
    // If QueryInterface succeeds, the caller holds the only reference. If it fails, for example
    // E_NOINTERFACE for an unknown iid, this Release deletes the helper.
    const HRESULT result = helper->QueryInterface(iid, object);
    helper->Release();
    return result;
}

class HelperFactory final
    : public ComObject<HelperFactory, IClassFactory, IAuthenticatedFactory, IAuthenticatedFactoryFallback> {
public:
    // Each id gets the pointer cast to its own base, so the caller receives that interface's
    // vtable. IUnknown maps to the IClassFactory pointer, so the object's identity stays the same
    // across calls.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
        } else if (iid == Sandbox::kAuthFactoryIid) {
            *object = static_cast<IAuthenticatedFactory*>(this);
        } else if (iid == Sandbox::kAuthFactoryFallbackIid) {
            *object = static_cast<IAuthenticatedFactoryFallback*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // Aggregation is refused, and *object is still cleared for callers that check it.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (outer != nullptr) {
            if (object != nullptr) {
                *object = nullptr;
            }
            return CLASS_E_NOAGGREGATION;
        }
        return CreateHelper(iid, object);
    }
    // The net count must come back to zero before DllCanUnloadNow allows unloading.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateAuthenticated(REFIID iid, void** object) override
    {
        return CreateHelper(iid, object);
    }
    HRESULT STDMETHODCALLTYPE CreateAuthenticatedFallback(REFIID iid, void** object) override
    {
        return CreateHelper(iid, object);
    }
};

// KEY_WOW64_64KEY writes to the 64-bit registry view. The size includes the terminating null.
LSTATUS WriteText(const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    Sandbox::UniqueKey key;
    LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                       KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The helper's class key below HKLM, built in place: no allocation at the
// exports.
struct ClassKey {
    // A fixed array; swprintf writes at most 128 characters including the terminator.
    wchar_t text[128];
    ClassKey(const wchar_t* subkey)
    {
        std::swprintf(text, 128, L"Software\\Classes\\CLSID\\%ls%ls", Sandbox::kHelperClsidText, subkey);
    }
};

}  // namespace

// Acts only on process attach. Thread notifications are turned off because nothing here needs
// them.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        ::DisableThreadLibraryCalls(instance);
        // Shows whether a process ran this file's code at all.
        if (Sandbox::ReadNumber(Sandbox::kSettingsKey, Sandbox::kRecordLoadsValue).value_or(0) != 0) {
            wchar_t path[MAX_PATH] = {};
            ::GetModuleFileNameW(instance, path, MAX_PATH);
            Sandbox::Journal(std::wstring(L"ZvKdrHelper loaded from ") + path);
        }
    }
    return TRUE;
}

// Serves only kHelperClsid. When kRefusePrimaryFactoryValue is set, a request for the primary
// authenticated interface is refused before any factory is made, while IClassFactory and the
// fallback are still served.
extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (clsid != Sandbox::kHelperClsid) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    if (iid == Sandbox::kAuthFactoryIid &&
        Sandbox::ReadNumber(Sandbox::kSettingsKey, Sandbox::kRefusePrimaryFactoryValue).value_or(0) != 0) {
        return E_NOINTERFACE;
    }
    HelperFactory* factory = new (std::nothrow) HelperFactory;
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

// Under HKLM\Software\Classes: Wine does not merge per-user classes.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
try {
    wchar_t path[MAX_PATH] = {};
    // A length of 0 means failure, and MAX_PATH means the path was cut short. Neither may be
    // registered.
    const DWORD length = ::GetModuleFileNameW(g_module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return SELFREG_E_CLASS;
    }
    if (WriteText(ClassKey(L"").text, nullptr, L"Sandbox UI helper") != ERROR_SUCCESS ||
        WriteText(ClassKey(L"\\InprocServer32").text, nullptr, path) != ERROR_SUCCESS ||
        WriteText(ClassKey(L"\\InprocServer32").text, L"ThreadingModel", L"Both") != ERROR_SUCCESS) {
        return SELFREG_E_CLASS;
    }
    // The type library goes beside the DLL. RegisterFactoryTypeLib expects this folder to end in a
    // backslash.
    return RegisterFactoryTypeLib(Sandbox::ModuleFolder(g_module));
} catch (...) {
    return E_OUTOFMEMORY;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    // Results are ignored here. A class tree that is already gone counts as success, so
    // unregistering twice returns S_OK.
    UnregisterFactoryTypeLib();
    const LSTATUS status = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey(L"").text);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
