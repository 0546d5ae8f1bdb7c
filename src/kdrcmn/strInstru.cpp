/*
 * Stores a nonzero launch point as a decimal string in the LaunchPoint value of a fixed
 * HKEY_LOCAL_MACHINE key, and reports 1 on success and 0 otherwise. SetLaunchPoint formats the
 * number and hands the buffer to WriteLaunchPoint. WriteLaunchPoint asks the utility library's
 * isNTAdmin: when that function exists and returns 0, the write goes through a COM helper created
 * with the caller's createNoAuth; otherwise ZvRegWriteValue writes the value directly. Every log
 * record uses the one call site made in SetLaunchPoint.
 */
#include "Logging/LogCall.h"
#include "kdrcmn/KdrHelperCall.h"
#include "kdrcmn/ZvAdminPrivilegeHelper.h"
#include "kdrcmn/ZvRegistry.h"
#include "kdrcmn/ZvUtilBinding.h"
#include "kdrcmn/kdrcmn.h"
#include "wrappers/ComOwners.h"

#include <wrl/client.h>

#include <cwchar>

namespace {

// The helper is requested as a local server, so it runs out of process and the registry write
// happens in that process.
constexpr DWORD kLocalServer = CLSCTX_LOCAL_SERVER;

constexpr const wchar_t* kQueryParamsKey = L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute\\QueryParams";
constexpr const wchar_t* kLaunchPointValue = L"LaunchPoint";
constexpr size_t kLaunchPointChars = 20;
// Always 40 bytes, because the whole zero-filled buffer is written: a short number such as "7" is
// stored followed by 19 NUL characters.
constexpr DWORD kLaunchPointBytes = kLaunchPointChars * sizeof(wchar_t);

// Throws HResultError(E_OUTOFMEMORY) when a BSTR cannot be allocated; the
// helper is released on the way out.
int WriteThroughPrivilegedHelper(const ETWLogging::CallSite& site, const wchar_t (&text)[kLaunchPointChars],
                                 ZvCreateInstanceFunction createNoAuth)
{
    Microsoft::WRL::ComPtr<IZvAdminPrivilegeOperationHelper> helper;
    const HRESULT created = createNoAuth(CLSID_ZvAdminPrivilegeOperationHelper, nullptr, kLocalServer,
                                        IID_IZvAdminPrivilegeOperationHelper,
                                        reinterpret_cast<void**>(helper.GetAddressOf()), FALSE);
    // A success code with a null interface counts as failure too; both cases return 0 without
    // touching the registry.
    if (FAILED(created) || !helper) {
        ETWLogging::LogCall(ETWLogging::kLevelError, site, __LINE__,
                            L"We failed in pAdminPrivilegeHelper for IZvAdminPrivilegeOperationHelper helper with "
                            L"Error %x",
                            static_cast<DWORD>(created));
        return 0;
    }
    // The helper's SetRegistryValue takes BSTRs, so the key path and value name are copied into
    // them; both live until the function returns.
    const Tessel::Bstr keyPath = Tessel::Bstr::copyOf(kQueryParamsKey);
    const Tessel::Bstr valueName = Tessel::Bstr::copyOf(kLaunchPointValue);
    const HRESULT written = helper->SetRegistryValue(HKEY_LOCAL_MACHINE, keyPath.get(), valueName.get(), REG_SZ,
                                                     kLaunchPointBytes, reinterpret_cast<const BYTE*>(text), 0);
    if (FAILED(written)) {
        ETWLogging::LogCall(ETWLogging::kLevelError, site, __LINE__, L"SetRegistryValue failed.");
        return 0;
    }
    return 1;
}

int WriteLaunchPoint(const ETWLogging::CallSite& site, const wchar_t (&text)[kLaunchPointChars],
                     ZvCreateInstanceFunction createNoAuth)
{
    ZvUtilBinding utility;
    (void)utility.load();  // without the library the value is written directly
    const ZvUtilFunctions::ZvIsNTAdminFunction isNTAdmin = utility.functions().isNTAdmin();
    DWORD reserved = 0;
    // Only a returned 0 routes through the helper; a missing function or any other result falls
    // through to the direct write. reserved is filled by the call and not read afterwards.
    if (isNTAdmin != nullptr && isNTAdmin(&reserved) == 0) {
        return WriteThroughPrivilegedHelper(site, text, createNoAuth);
    }
    const DWORD code = ZvRegWriteValue(HKEY_LOCAL_MACHINE, kQueryParamsKey, kLaunchPointValue, REG_SZ, text,
                                       kLaunchPointBytes, 0);
    ETWLogging::LogCall(ETWLogging::kLevelInformation, site, __LINE__, L"ZvRegWriteValue returned %ld", code);
    // The Win32 code is logged as it is, then collapsed to 1 for ERROR_SUCCESS and 0 for anything
    // else.
    return code == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace

int SetLaunchPoint(int launchPoint, ZvCreateInstanceFunction createNoAuth)
{
    // Every record of this operation carries its name.
    KDR_OPERATION_SITE(site);
    ETWLogging::LogCall(ETWLogging::kLevelInformation, site, __LINE__, L"LaunchPoint=%ld", static_cast<long>(launchPoint));
    int result = 0;
    // A launch point of 0 writes nothing and returns 0, so the success record below is skipped.
    if (launchPoint != 0) {
        wchar_t text[kLaunchPointChars] = {};
        // On Windows a long is 32 bits and needs at most 11 characters ("-2147483648"), well
        // inside the 20. For example, 1234 becomes "1234" and the rest of the buffer stays zero.
        std::swprintf(text, kLaunchPointChars, L"%ld", static_cast<long>(launchPoint));
        result = WriteLaunchPoint(site, text, createNoAuth);
    }
    if (result == 1) {
        ETWLogging::LogCall(ETWLogging::kLevelInformation, site, __LINE__, L"Registry writing was successful.");
    }
    return result;
}
