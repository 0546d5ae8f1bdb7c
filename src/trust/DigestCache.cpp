#include "trust/DigestCache.h"

namespace Tessel {

namespace {

// The suite has a handful of files to check; room for several builds of each.
constexpr size_t kProcessCacheEntries = 64;

}  // namespace

DigestCache& ProcessDigestCache()
{
    static DigestCache cache(kProcessCacheEntries);
    return cache;
}

}  // namespace Tessel
