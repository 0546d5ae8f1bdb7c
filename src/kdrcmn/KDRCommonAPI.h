#pragma once

#include <windows.h>

namespace Tessel {

// The product UI operations the request handlers use. Results are 0 on
// success, else a Win32 error code or an HRESULT. Strings are UTF-16; a null
// optional string is passed on as an empty one.
class KDRCommonAPI {
public:
    // On success *expanded receives COM task memory that the caller frees with
    // WinCOMFundamentalsAPI::CoTaskMemFree.
    virtual DWORD ExpandQrexUrl(const wchar_t* url, wchar_t** expanded) = 0;
    virtual DWORD ExecuteUrl(const wchar_t* url) = 0;
    virtual DWORD OpenInternal(const wchar_t* pageId) = 0;
    virtual DWORD OpenUrlInContainer(const wchar_t* url, const wchar_t* parameters) = 0;
    virtual DWORD OpenApp(const wchar_t* applicationLink) = 0;
    // True when the launch point was written.
    virtual bool SetLaunchPoint(int launchPoint) = 0;
    virtual DWORD OpenUrl(const wchar_t* url, DWORD destination, DWORD webOverlay, const wchar_t* parameters) = 0;

protected:
    // Owners hold the concrete type (shared pointers made from it).
    ~KDRCommonAPI() = default;
};

}  // namespace Tessel
