/*
 * Builds, at registration time, a 64-bit type library that describes each interface in kInterfaces
 * as an OLE Automation interface derived from IUnknown with one method, then registers it and
 * points each interface's registry key at the type-library marshaller. RegisterFactoryTypeLib
 * creates the library, fills it through AddFactoryInterface, saves it, reloads it from disk and
 * registers it, in that order. The IUnknown and GUID types come from stdole2.tlb. Each step stops
 * at the first failing HRESULT, and whatever was already written stays in place.
 * UnregisterFactoryTypeLib removes the interface keys and the library's registration.
 */
#include "FactoryTypeLib.h"

#include "SandboxSuite.h"

#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// {3C1F7E52-9B0D-4C8A-A54E-6E2F0B7D19C4}
constexpr GUID kLibraryId = {0x3C1F7E52, 0x9B0D, 0x4C8A, {0xA5, 0x4E, 0x6E, 0x2F, 0x0B, 0x7D, 0x19, 0xC4}};
// Must spell the same id as kLibraryId, because each interface's TypeLib key names the library by
// this text.
constexpr const wchar_t* kLibraryIdText = L"{3C1F7E52-9B0D-4C8A-A54E-6E2F0B7D19C4}";
// The type-library marshaller of OLE Automation.
constexpr const wchar_t* kTypeLibMarshaller = L"{00020424-0000-0000-C000-000000000046}";

// iidText must match *iid, since the GUID goes into the type info and the text names the registry
// key. name serves as both the type info's name and the key's default value.
struct FactoryInterface {
    const IID* iid;
    const wchar_t* iidText;
    const wchar_t* name;
};

const FactoryInterface kInterfaces[] = {
    {&Sandbox::kAuthFactoryIid, L"{FD542581-722E-45BE-BED4-62A1BE46AF03}", L"IZvAuthenticatedClassFactory"},
    {&Sandbox::kAuthFactoryFallbackIid, L"{6058502E-6069-43F4-B733-128649A20BD5}",
     L"IZvAuthenticatedClassFactoryFallback"},
};

// The do-while(0) makes the macro one statement that takes a semicolon.
#define RETURN_IF_FAILED(expression)                                                                                \
    do {                                                                                                             \
        const HRESULT result_ = (expression);                                                                        \
        if (FAILED(result_)) {                                                                                       \
            return result_;                                                                                          \
        }                                                                                                            \
    } while (0)

// interface I : IUnknown { HRESULT CreateInstance([in] GUID* iid, [out] IUnknown** object); }
// The object comes back marshalled as IUnknown; the caller asks it for more.
HRESULT AddFactoryInterface(ICreateTypeLib2* library, ITypeLib* standard, const FactoryInterface& shape)
{
    ComPtr<ITypeInfo> unknown;
    RETURN_IF_FAILED(standard->GetTypeInfoOfGuid(IID_IUnknown, &unknown));
    ComPtr<ITypeInfo> guid;
    MEMBERID member = 0;
    // FindName reads found as the most matches to return and sets it to the number found, so 0
    // means stdole2 has no GUID type.
    USHORT found = 1;
    wchar_t guidName[] = L"GUID";
    RETURN_IF_FAILED(standard->FindName(guidName, 0, guid.GetAddressOf(), &member, &found));
    if (found == 0) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    ComPtr<ICreateTypeInfo> info;
    RETURN_IF_FAILED(library->CreateTypeInfo(const_cast<LPOLESTR>(shape.name), TKIND_INTERFACE, &info));
    RETURN_IF_FAILED(info->SetGuid(*shape.iid));
    RETURN_IF_FAILED(info->SetTypeFlags(TYPEFLAG_FOLEAUTOMATION));
    HREFTYPE unknownType = 0;
    HREFTYPE guidType = 0;
    // A type from another library must first get an HREFTYPE in this type info. AddImplType(0)
    // then makes IUnknown the base interface.
    RETURN_IF_FAILED(info->AddRefTypeInfo(unknown.Get(), &unknownType));
    RETURN_IF_FAILED(info->AddImplType(0, unknownType));
    RETURN_IF_FAILED(info->AddRefTypeInfo(guid.Get(), &guidType));

    // VT_UNKNOWN already stands for IUnknown*, so the pointer to it gives IUnknown**, while the
    // other parameter is a GUID*: CreateInstance(GUID* iid, IUnknown** object).
    TYPEDESC guidDescription{};
    guidDescription.vt = VT_USERDEFINED;
    guidDescription.hreftype = guidType;
    TYPEDESC unknownDescription{};
    unknownDescription.vt = VT_UNKNOWN;
    ELEMDESC parameters[2]{};
    parameters[0].tdesc.vt = VT_PTR;
    parameters[0].tdesc.lptdesc = &guidDescription;
    parameters[0].paramdesc.wParamFlags = PARAMFLAG_FIN;
    parameters[1].tdesc.vt = VT_PTR;
    parameters[1].tdesc.lptdesc = &unknownDescription;
    parameters[1].paramdesc.wParamFlags = PARAMFLAG_FOUT;
    FUNCDESC method{};
    method.memid = 0x60010000;
    method.funckind = FUNC_PUREVIRTUAL;
    method.invkind = INVOKE_FUNC;
    method.callconv = CC_STDCALL;
    method.cParams = 2;
    method.lprgelemdescParam = parameters;
    method.elemdescFunc.tdesc.vt = VT_HRESULT;
    // On 64 bits this is 24 bytes, the slot after QueryInterface, AddRef and Release, where the
    // server's factory interfaces put their creation method.
    method.oVft = 3 * sizeof(void*);  // first method after IUnknown
    RETURN_IF_FAILED(info->AddFuncDesc(0, &method));
    // The first name is the method's and the rest name its parameters in order, so the count is 1
    // + cParams = 3.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"CreateInstance"), const_cast<LPOLESTR>(L"iid"),
                        const_cast<LPOLESTR>(L"object")};
    RETURN_IF_FAILED(info->SetFuncAndParamNames(0, names, 3));
    // LayOut checks the description and fixes its layout, which SaveAllChanges needs.
    return info->LayOut();
}

// RegSetKeyValueW creates the key if it is absent. The size counts the terminating null, so "1.0"
// takes 4 characters, 8 bytes. ERROR_SUCCESS maps to S_OK.
HRESULT SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    const LSTATUS status = ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(status);
}

std::wstring InterfaceKey(const FactoryInterface& shape)
{
    return std::wstring(L"Software\\Classes\\Interface\\") + shape.iidText;
}

}  // namespace

HRESULT RegisterFactoryTypeLib(const std::wstring& folder)
{
    // folder must end with a backslash: "C:\\suite\\" gives "C:\\suite\\ZvKdrHelper.tlb".
    const std::wstring file = folder + L"ZvKdrHelper.tlb";
    ComPtr<ICreateTypeLib2> library;
    RETURN_IF_FAILED(::CreateTypeLib2(SYS_WIN64, file.c_str(), &library));
    RETURN_IF_FAILED(library->SetGuid(kLibraryId));
    RETURN_IF_FAILED(library->SetVersion(1, 0));
    RETURN_IF_FAILED(library->SetName(const_cast<LPOLESTR>(L"ZvKdrHelperFactories")));
    ComPtr<ITypeLib> standard;
    RETURN_IF_FAILED(::LoadTypeLib(L"stdole2.tlb", &standard));
    for (const FactoryInterface& shape : kInterfaces) {
        RETURN_IF_FAILED(AddFactoryInterface(library.Get(), standard.Get(), shape));
    }
    RETURN_IF_FAILED(library->SaveAllChanges());
    ComPtr<ITypeLib> saved;
    // Reloads the saved file without registering it, so that RegisterTypeLib records it under this
    // file path with no help folder.
    RETURN_IF_FAILED(::LoadTypeLibEx(file.c_str(), REGKIND_NONE, &saved));
    RETURN_IF_FAILED(::RegisterTypeLib(saved.Get(), const_cast<LPOLESTR>(file.c_str()), nullptr));
    for (const FactoryInterface& shape : kInterfaces) {
        const std::wstring key = InterfaceKey(shape);
        RETURN_IF_FAILED(SetText(key, nullptr, shape.name));
        // The TypeLib id and the "1.0" Version must match SetGuid and SetVersion(1, 0), or the
        // marshaller cannot find the description.
        RETURN_IF_FAILED(SetText(key + L"\\ProxyStubClsid32", nullptr, kTypeLibMarshaller));
        RETURN_IF_FAILED(SetText(key + L"\\TypeLib", nullptr, kLibraryIdText));
        RETURN_IF_FAILED(SetText(key + L"\\TypeLib", L"Version", L"1.0"));
    }
    return S_OK;
}

void UnregisterFactoryTypeLib()
{
    for (const FactoryInterface& shape : kInterfaces) {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, InterfaceKey(shape).c_str());
    }
    ::UnRegisterTypeLib(kLibraryId, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
}
