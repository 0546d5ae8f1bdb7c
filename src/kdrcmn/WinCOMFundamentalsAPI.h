#pragma once

namespace Tessel {

// Frees COM task memory handed out across the KDRCommonAPI boundary.
class WinCOMFundamentalsAPI {
public:
    // A null pointer is allowed.
    virtual void CoTaskMemFree(void* memory) = 0;

protected:
    ~WinCOMFundamentalsAPI() = default;
};

}  // namespace Tessel
