/*
 * Binds the Tessel interface implementations to the helper layer: each method calls the global
 * function of the same name through the :: qualifier, so the call reaches the free function rather
 * than the member itself, and passes every argument and result through unchanged, apart from
 * SetLaunchPoint's conversion to bool.
 */
#include "kdrcmn/KDRCommon.h"

#include "kdrcmn/ZvExpandQrexUrl.h"
#include "kdrcmn/ZvRegistry.h"
#include "kdrcmn/kdrcmn.h"

#include <objbase.h>

namespace Tessel {

DWORD KDRCommon::ExpandQrexUrl(const wchar_t* url, wchar_t** expanded)
{
    return ::ZvExpandQrexUrl(url, expanded);
}

DWORD KDRCommon::ExecuteUrl(const wchar_t* url)
{
    return ::ExecuteUrl(url);
}

DWORD KDRCommon::OpenInternal(const wchar_t* pageId)
{
    return ::OpenInternal(pageId);
}

DWORD KDRCommon::OpenUrlInContainer(const wchar_t* url, const wchar_t* parameters)
{
    return ::OpenUrlInContainer(url, parameters);
}

DWORD KDRCommon::OpenApp(const wchar_t* applicationLink)
{
    return ::OpenApp(applicationLink);
}

bool KDRCommon::SetLaunchPoint(int launchPoint)
{
    // Only a helper result of exactly 1 reads as written; 0 and every other value give false.
    return ::SetLaunchPoint(launchPoint) == 1;
}

DWORD KDRCommon::OpenUrl(const wchar_t* url, DWORD destination, DWORD webOverlay, const wchar_t* parameters)
{
    return ::OpenUrl(url, destination, webOverlay, parameters);
}

// Goes straight to the COM runtime's CoTaskMemFree, which takes null as well.
void WinCOMFundamentals::CoTaskMemFree(void* memory)
{
    ::CoTaskMemFree(memory);
}

DWORD ZvReg::ZvRegReadValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD* type, void* data,
                            DWORD* size, DWORD flags)
{
    return ::ZvRegReadValue(root, subkey, valueName, type, data, size, flags);
}

}  // namespace Tessel
