#pragma once

#include "wrappers/UniqueHandle.h"

namespace Tessel {

// Memory from LocalAlloc, and what the security functions hand out that way
// (SetEntriesInAclW's ACL, for one).
struct LocalMemoryTraits {
    using Type = HLOCAL;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type value) noexcept { ::LocalFree(value); }
};

// A SID from AllocateAndInitializeSid.
struct AllocatedSidTraits {
    using Type = PSID;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type value) noexcept { ::FreeSid(value); }
};

using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;
using UniqueAllocatedSid = UniqueHandle<AllocatedSidTraits>;

}  // namespace Tessel
