#pragma once

#include "trust/BoundedCache.h"
#include "trust/TrustedList.h"
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <memory>
#include <string>

// An in-process COM server whose file was checked, loaded by COM from its
// registered path and found to be that file. The reference held here keeps
// the module loaded: as long as it lives, loading the registered path again
// gives this module, mapped from the file that was checked, and no other.
struct VerifiedServer {
    Tessel::UniqueLibrary module;
    std::wstring listedName;        // its file's entry in the trusted list
    Tessel::Sha256Digest digest{};  // its file's digest when it was loaded
};

struct SamePathIgnoringCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const noexcept
    {
        return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                      TRUE) == CSTR_EQUAL;
    }
};

// Verified servers by registered path. An entry that goes stays alive (and
// its module loaded) for whoever still uses it.
using VerifiedServers =
    Tessel::BoundedCache<std::wstring, std::shared_ptr<const VerifiedServer>, SamePathIgnoringCase>;

// The process's set. It is never destroyed: releasing its references while
// this library unloads would free other libraries under the loader lock, so
// the servers it verified stay loaded until the process ends.
VerifiedServers& ProcessVerifiedServers();
