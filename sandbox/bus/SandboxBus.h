#pragma once

// The sandbox bus's own extension, for the sandbox host and the tests: a
// publish that waits for its deliveries and reports what each subscriber
// returned. The module never uses it.

#include "message/MessageHeader.h"

#include <windows.h>

struct SandboxDelivery {
    DWORD subscriptionId;
    DWORD status;    // what the subscriber returned; meaningless when !delivered
    BOOL delivered;  // FALSE: unsubscribed before its turn came
};

// Publishes like entry 2 and waits at most timeoutMilliseconds for every
// delivery of this message. Writes up to capacity results and their total
// number to *count. 0 when all finished, MODULE_STATUS_NO_SUBSCRIBERS when no
// one subscribes (count 0), MODULE_STATUS_TIMEOUT when some were still running.
using SandboxPublishAndCollectFunction = DWORD (*)(void* handle, MessageHeader* header, const wchar_t* name,
                                                   const wchar_t* aux, const wchar_t* payload,
                                                   DWORD timeoutMilliseconds, SandboxDelivery* results,
                                                   DWORD capacity, DWORD* count);

constexpr const char* kSandboxPublishAndCollectExport = "SandboxPublishAndCollect";
