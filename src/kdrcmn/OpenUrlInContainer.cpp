/*
 * Makes the late-bound calls to the UI helper. Each operation is a table of its dispatch name and
 * log texts, and CallKdrHelper checks the first argument and writes the enter record.
 * InvokeKdrHelper then creates the helper through the given create function, queries IDispatch,
 * resolves the name and invokes it with the arguments reversed. The caller gets Invoke's HRESULT,
 * or a creation or query failure, cast to DWORD; the method's own returned variant is not passed
 * on.
 */
#include "kdrcmn/ErrorCodes.h"
#include "kdrcmn/KdrHelperCall.h"
#include "kdrcmn/kdrcmn.h"
#include "wrappers/ComOwners.h"

#include <oaidl.h>
#include <wrl/client.h>

#include <vector>

using Microsoft::WRL::ComPtr;
using Tessel::internal::CallKdrHelper;
using Tessel::internal::KdrHelperOperation;

namespace Tessel::internal {

namespace {

constexpr LCID kHelperLocale = 0x400;  // user default

// The argument array of Invoke holds the arguments in reverse call order.
std::vector<Variant> BuildArguments(std::initializer_list<KdrHelperArgument> arguments)
{
    std::vector<Variant> built;
    built.reserve(arguments.size());
    // Walks backwards: for OpenUrl(url, destination, overlay, parameters), built[0] is parameters
    // and built[3] is url.
    for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it) {
        if (it->type == VT_BSTR) {
            built.push_back(Variant::ofBstr(Bstr::copyOf(it->text)));
        } else {
            built.push_back(Variant::ofUInt32(it->number));
        }
    }
    return built;
}

HRESULT Invoke(IDispatch* dispatch, const wchar_t* name, std::initializer_list<KdrHelperArgument> arguments)
{
    // owned must outlive the Invoke call, because raw holds only shallow copies of its VARIANTs.
    std::vector<Variant> owned = BuildArguments(arguments);
    // Borrowed copies for DISPPARAMS; the owners free them.
    std::vector<VARIANTARG> raw;
    raw.reserve(owned.size());
    for (const Variant& argument : owned) {
        raw.push_back(argument.get());
    }
    DISPID id = DISPID_UNKNOWN;
    // GetIDsOfNames takes an array of non-const names, hence the cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT result = dispatch->GetIDsOfNames(IID_NULL, names, 1, kHelperLocale, &id);
    // A name the helper does not know ends the call here, before anything is invoked.
    if (FAILED(result)) {
        return result;
    }
    // No named arguments, so the helper gets them by position, in the reversed order.
    DISPPARAMS parameters{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    Variant returned;
    result = dispatch->Invoke(id, IID_NULL, kHelperLocale, DISPATCH_METHOD, &parameters, returned.put(), nullptr,
                              nullptr);
    return result;
}

}  // namespace

DWORD InvokeKdrHelper(const ETWLogging::CallSite& site, DWORD line, const KdrHelperOperation& operation,
                      std::initializer_list<KdrHelperArgument> arguments, ZvCreateInstanceFunction create)
{
    using ETWLogging::LogCall;
    ComPtr<IUnknown> helper;
    // The final TRUE asks for authenticated creation; ZvCreateInstanceNoAuth ignores that flag.
    HRESULT result = create(CLSID_ZvKdrHelper, nullptr, kKdrHelperClassContext, IID_IZvKdrHelper,
                            reinterpret_cast<void**>(helper.GetAddressOf()), TRUE);
    if (SUCCEEDED(result) && !helper) {
        result = E_POINTER;  // success without an object
    }
    if (FAILED(result)) {
        LogCall(ETWLogging::kLevelError, site, line, operation.createFailedText, result);
        // The HRESULT is returned as a DWORD, so E_POINTER reaches the caller as 0x80004003.
        return static_cast<DWORD>(result);
    }
    ComPtr<IDispatch> dispatch;
    result = helper.As(&dispatch);
    if (FAILED(result)) {
        LogCall(ETWLogging::kLevelError, site, line, operation.queryFailedText, result);
        return static_cast<DWORD>(result);
    }
    DWORD code = 0;
    // Any exception while building arguments or invoking becomes kErrorUnhandledException, so the
    // leave record is still written.
    try {
        code = static_cast<DWORD>(Invoke(dispatch.Get(), operation.dispatchName, arguments));
    } catch (...) {
        code = Tessel::kErrorUnhandledException;
    }
    // The first argument's text is non-null here because CallKdrHelper checked it; none of the
    // operations below sets resultText.
    if (operation.resultText != nullptr) {
        LogCall(ETWLogging::kLevelNormal, site, line, operation.resultText, arguments.begin()->text, code);
    }
    LogCall(ETWLogging::kLevelNormal, site, line, operation.leaveText, code);
    return code;
}

}  // namespace Tessel::internal

namespace {

// With enterBeforeCheck false, a null page id is refused before any enter record is written.
const KdrHelperOperation kOpenInternal = {
    L"OpenInternal",
    L"OpenInternal - Invalid parameter: pwszPageID is NULL",
    L"OpenInternal - Enter (%s)",
    L"OpenInternal - ZvCreateInstance2 IID_IZvKdrHelper failed: (0x%08X)",
    L"OpenInternal - pZvKdrHelper QueryInterface failed: (0x%08X)",
    L"OpenInternal - Leave. ReturnCode: 0x%x",
    nullptr,
    false,
};

// The enter format takes all four arguments in call order: url and parameters as %s, destination
// and webOverlay as %lu.
const KdrHelperOperation kOpenUrl = {
    L"OpenUrl",
    L"OpenUrl - Invalid parameter: pwszUrl is NULL",
    L"OpenUrl - Enter (%s, %lu, %lu, %s)",
    L"OpenUrl - ZvCreateInstance2 IID_IZvKdrHelper failed: (0x%08X)",
    L"OpenUrl - pZvKdrHelper QueryInterface failed: (0x%08X)",
    L"OpenUrl - Leave. ReturnCode: 0x%x",
    nullptr,
    false,
};

const KdrHelperOperation kOpenUrlInContainer = {
    L"OpenUrlInContainer",
    L"OpenUrlInContainer - Invalid parameter: pwszUrl is NULL",
    L"OpenUrlInContainer - Enter (%s, %s)",
    L"OpenUrlInContainer - ZvCreateInstance2 IID_IZvKdrHelper failed: (0x%08X)",
    L"OpenUrlInContainer - pZvKdrHelper QueryInterface failed: (0x%08X)",
    L"OpenUrlInContainer - Leave. ReturnCode: 0x%x",
    nullptr,
    false,
};

}  // namespace

DWORD OpenInternal(const wchar_t* pageId, ZvCreateInstanceFunction create)
{
    // A function-local static, built once, that names this function in every record of the call.
    KDR_OPERATION_SITE(site);
    return CallKdrHelper(site, __LINE__, kOpenInternal, create, pageId);
}

DWORD OpenUrl(const wchar_t* url, DWORD destination, DWORD webOverlay, const wchar_t* parameters,
              ZvCreateInstanceFunction create)
{
    KDR_OPERATION_SITE(site);
    // Only url is checked for null; a null parameters is logged as "NULL" and still passed as a
    // string argument.
    return CallKdrHelper(site, __LINE__, kOpenUrl, create, url, destination, webOverlay, parameters);
}

DWORD OpenUrlInContainer(const wchar_t* url, const wchar_t* parameters, ZvCreateInstanceFunction create)
{
    KDR_OPERATION_SITE(site);
    return CallKdrHelper(site, __LINE__, kOpenUrlInContainer, create, url, parameters);
}
