/*
 * Turns a product link into its final URL. A "substlink:" name is first resolved through
 * ResolveLink, which reads the Links key across the override hives. ExpandVariablesAndParams then
 * calls ZvExpandEnvironmentStringEx twice: once with a null buffer to learn the size, then into
 * COM task memory that is handed to the caller. Each stage's error is returned unchanged, and
 * HRESULTs from the hive layer are carried in the DWORD result.
 */
#include "kdrcmn/ZvExpandQrexUrl.h"

#include "Logging/LogCall.h"
#include "kdrcmn/ZvExpandEnvironmentString.h"
#include "kdrcmn/ZvPartnerCustomizationBase.h"
#include "wrappers/ComOwners.h"

#include <cwchar>
#include <new>
#include <string>

namespace {

using ETWLogging::CallSite;
using ETWLogging::LogCall;

// Link expansion files its records under the helper layer's source name, with
// the other operations of kdrcmn.
constexpr const wchar_t* kLogSource = L"kdrcmn.cpp";

constexpr const wchar_t* kLinkPrefix = L"substlink:";
constexpr const wchar_t* kExternalUrlPrefix = L"extURL::";
constexpr const wchar_t* kLinksKey = L"Links";
constexpr DWORD kLinkTargetChars = 260;

// Compares only the prefix's length, ignoring case, so "SUBSTLINK:x" matches. Text shorter than
// the prefix differs at its terminator and does not match.
bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix)
{
    return ::_wcsnicmp(text, prefix, std::wcslen(prefix)) == 0;
}

// The target of a "substlink:" link name, from the hives' "Links" tables.
DWORD ResolveLink(const CallSite& site, const wchar_t* name, const ZvProductRegistry& registry,
                  std::wstring& target)
{
    // A link such as "substlink:extURL::x" is refused with 87 before any hive is opened.
    if (StartsWithNoCase(name, kExternalUrlPrefix)) {
        LogCall(ETWLogging::kLevelNormal, site, __LINE__, L"CZvUtil::ZvExpandQrexUrl APP_EXTERNAL_URL detected.");
        LogCall(ETWLogging::kLevelWarning, site, __LINE__,
                L"CZvUtil::ZvExpandQrexUrl APP_EXTERNAL_URL detected, but uknown verb passed.");
        return ERROR_INVALID_PARAMETER;
    }
    // A fresh hive set is built for each link, so registry changes since an earlier call are seen.
    ZvPartnerCustomizationBase hives(registry);
    if (const HRESULT initialized = hives.Initialize(); initialized != S_OK) {
        return static_cast<DWORD>(initialized);
    }
    if (const HRESULT opened = hives.OpenKey(kLinksKey, KEY_READ); opened != S_OK) {
        return static_cast<DWORD>(opened);
    }
    // The buffer holds 260 UTF-16 units and size is given in bytes (520). A longer value makes
    // ReadValue fail, and its code is returned.
    wchar_t buffer[kLinkTargetChars] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(buffer);
    const HRESULT read = hives.ReadValue(name, &type, buffer, &size, 0);
    hives.CloseKeys();
    if (read != S_OK) {
        return static_cast<DWORD>(read);
    }
    if (type != REG_SZ) {
        return static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE));
    }
    // wcsnlen is bounded by the returned byte size, so a value stored without a terminator still
    // yields only its own characters.
    target.assign(buffer, ::wcsnlen(buffer, size / sizeof(wchar_t)));
    return ERROR_SUCCESS;
}

DWORD ExpandVariablesAndParams(const CallSite& site, const std::wstring& url, const ZvProductRegistry& registry,
                               wchar_t** expanded)
{
    const wchar_t* keyPath = registry.substitute.c_str();
    DWORD needed = 0;
    // A null buffer with needed = 0 asks only for the size in UTF-16 units, terminator included.
    // The 1s request query parameters and the volatile copy.
    DWORD result = ZvExpandEnvironmentStringEx(keyPath, url.c_str(), 1, 0, nullptr, &needed, 1, registry);
    if (result != ERROR_SUCCESS) {
        LogCall(ETWLogging::kLevelWarning, site, __LINE__, L"CZvUtil::ZvExpandEnvironmentStringEx failed - error %d",
                static_cast<int>(result));
        return result;
    }
    auto memory = Tessel::CoTaskMem<wchar_t>::attach(
        static_cast<wchar_t*>(::CoTaskMemAlloc(static_cast<SIZE_T>(needed) * sizeof(wchar_t))));
    if (memory.get() == nullptr) {
        LogCall(ETWLogging::kLevelWarning, site, __LINE__, L"Not enough memory");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // size starts equal to needed, so the second call fits unless the key changed in between. In
    // that case its error is returned and the owning wrapper frees the memory.
    std::wmemset(memory.get(), L'\0', needed);
    DWORD size = needed;
    result = ZvExpandEnvironmentStringEx(keyPath, url.c_str(), 1, 0, memory.get(), &size, 1, registry);
    if (result != ERROR_SUCCESS) {
        LogCall(ETWLogging::kLevelWarning, site, __LINE__, L"CZvUtil::ZvExpandEnvironmentStringEx failed - error %d",
                static_cast<int>(result));
        return result;
    }
    LogCall(ETWLogging::kLevelWarning, site, __LINE__, L"url %s has been expanded to %s", url.c_str(), memory.get());
    *expanded = memory.release();
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ZvExpandQrexUrl(const wchar_t* url, wchar_t** expanded, const ZvProductRegistry& registry)
{
    static const CallSite site(kLogSource, __PRETTY_FUNCTION__);
    if (url == nullptr || expanded == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *expanded = nullptr;
    try {
        // link starts as the given URL and is replaced by the link target only when the substlink:
        // prefix is present.
        std::wstring link = url;
        if (StartsWithNoCase(url, kLinkPrefix)) {
            if (const DWORD resolved = ResolveLink(site, url + std::wcslen(kLinkPrefix), registry, link);
                resolved != ERROR_SUCCESS) {
                return resolved;
            }
        }
        return ExpandVariablesAndParams(site, link, registry, expanded);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
