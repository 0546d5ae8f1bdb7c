#pragma once

#include <cstdint>

namespace Tessel {

// The host's module-manager callback: (context, argument, reserved = null).
using ModuleManagerCallback = uintptr_t (*)(void* context, uintptr_t argument, void* reserved);

namespace internal {

// Keeps the host's module-manager context and callback. The module stores it
// and never calls it.
class ModuleManagerShim {
public:
    ModuleManagerShim(void* context, ModuleManagerCallback callback) noexcept
        : context_(context), callback_(callback)
    {
    }
    virtual ~ModuleManagerShim() = default;

    // Calls the host's callback; 0 when the host gave none.
    uintptr_t invoke(uintptr_t argument) const
    {
        return callback_ != nullptr ? callback_(context_, argument, nullptr) : 0;
    }

    void* context() const noexcept { return context_; }
    ModuleManagerCallback callback() const noexcept { return callback_; }

private:
    void* context_;
    ModuleManagerCallback callback_;
};

}  // namespace internal
}  // namespace Tessel
