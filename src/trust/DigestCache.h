#pragma once

#include "trust/BoundedCache.h"
#include "trust/FileIdentity.h"
#include "trust/TrustedList.h"

namespace Tessel {

struct SameContent {
    bool operator()(const FileIdentity& a, const FileIdentity& b) const noexcept { return a == b; }
};

// Digests of files already hashed, keyed by the file's identity (volume,
// index, size, last-write time), so that a file is hashed once per content
// rather than once per use. Only a caller that hashed the file through a
// handle that kept writers out puts entries in, so the identity read through
// that handle belongs to the content hashed.
using DigestCache = BoundedCache<FileIdentity, Sha256Digest, SameContent>;

// The process's cache, used by ZvCheckModuleTrust.
DigestCache& ProcessDigestCache();

}  // namespace Tessel
