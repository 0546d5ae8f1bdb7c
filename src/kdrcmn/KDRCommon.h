/*
 * Declares the final, concrete implementations of the three abstract interfaces: UI operations,
 * freeing COM task memory and registry reads. Each override is a pass-through defined in
 * KDRCommon.cpp, and because the interfaces' destructors are protected, owners hold these concrete
 * types.
 */
#pragma once

#include "kdrcmn/KDRCommonAPI.h"
#include "kdrcmn/WinCOMFundamentalsAPI.h"
#include "kdrcmn/ZvRegAPI.h"

namespace Tessel {

// The default implementations: each operation forwards to the helper layer's
// free function of the same name (kdrcmn.h, ZvExpandQrexUrl.h, ZvRegistry.h).
class KDRCommon final : public KDRCommonAPI {
public:
    // The expanded text comes back as COM task memory, to be freed through WinCOMFundamentals.
    DWORD ExpandQrexUrl(const wchar_t* url, wchar_t** expanded) override;
    DWORD ExecuteUrl(const wchar_t* url) override;
    DWORD OpenInternal(const wchar_t* pageId) override;
    DWORD OpenUrlInContainer(const wchar_t* url, const wchar_t* parameters) override;
    DWORD OpenApp(const wchar_t* applicationLink) override;
    // True only when the helper returns exactly 1.
    bool SetLaunchPoint(int launchPoint) override;
    DWORD OpenUrl(const wchar_t* url, DWORD destination, DWORD webOverlay, const wchar_t* parameters) override;
};

class WinCOMFundamentals final : public WinCOMFundamentalsAPI {
public:
    void CoTaskMemFree(void* memory) override;
};

// Registry reads: root, subkey, value name, buffers and flags reach the helper's ZvRegReadValue
// unchanged, and its result comes back as is.
class ZvReg final : public ZvRegAPI {
public:
    DWORD ZvRegReadValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD* type, void* data,
                         DWORD* size, DWORD flags) override;
};

}  // namespace Tessel
