/*
 * Traits that let UniqueHandle own BCrypt algorithm providers and hash objects. Each gives the
 * null value that means "none" and the call that releases a handle.
 */
#pragma once

#include "wrappers/UniqueHandle.h"

#include <bcrypt.h>

namespace Tessel {

struct BCryptAlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    // Closing a provider takes no flags, so 0 is passed.
    static void close(Type value) noexcept { ::BCryptCloseAlgorithmProvider(value, 0); }
};

struct BCryptHashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type value) noexcept { ::BCryptDestroyHash(value); }
};

using UniqueBCryptAlgorithm = UniqueHandle<BCryptAlgorithmTraits>;
using UniqueBCryptHash = UniqueHandle<BCryptHashTraits>;

}  // namespace Tessel
