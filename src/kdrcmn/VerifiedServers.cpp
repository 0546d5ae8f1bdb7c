#include "kdrcmn/VerifiedServers.h"

namespace {

// The suite's in-process servers are few.
constexpr size_t kProcessServers = 8;

}  // namespace

VerifiedServers& ProcessVerifiedServers()
{
    static VerifiedServers* const servers = new VerifiedServers(kProcessServers);
    return *servers;
}
