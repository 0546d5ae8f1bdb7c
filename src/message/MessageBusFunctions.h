#pragma once

// The contract between the module and the host's message-bus library: the
// table that the library's CreateObject hands out for kMessageBusInterfaceVersion,
// and the two callbacks the library calls back. The bus library includes this
// header too. Every DWORD result is a module status (ModuleStatus.h).

#include "message/MessageHeader.h"

#include <windows.h>

#include <cstdint>

// The only argument of the library's CreateObject that yields the table.
constexpr uint32_t kMessageBusInterfaceVersion = 1005000;

// Called by the library once per delivered message. The texts are
// NUL-terminated UTF-16 and never null; header may be null or point to a
// layout-1 (100-byte) or layout-2 (108-byte) record. The result goes back to
// whoever published.
using MessageBusMessageCallback = DWORD (*)(void* context, const MessageHeader* header, const wchar_t* name,
                                            const wchar_t* aux, const wchar_t* payload);

// Called by the library once per request: with status 0 and the reply, or with
// a failure status (MODULE_STATUS_TIMEOUT among others), in which case the
// header and the texts are not to be read.
using MessageBusReplyCallback = DWORD (*)(void* context, uint64_t replyIndex, const MessageHeader* header,
                                          const wchar_t* name, const wchar_t* aux, const wchar_t* payload,
                                          DWORD status);

struct MessageBusFunctions {
    // 0 and a non-null handle on success.
    DWORD (*getBusHandle)(void** handle);
    DWORD (*releaseBusHandle)(void* handle);
    // 0: accepted. The header and texts are read during the call only.
    DWORD (*publish)(void* handle, MessageHeader* header, const wchar_t* name, const wchar_t* aux,
                     const wchar_t* payload);
    // 0: sent; the callback is then called once for replyIndex with context.
    // The timeout is in the library's unit.
    DWORD (*request)(void* handle, uint64_t replyIndex, void* context, MessageBusReplyCallback callback,
                     MessageHeader* header, const wchar_t* name, const wchar_t* aux, const wchar_t* payload,
                     uint64_t timeout);
    // Subscription id; 0 is failure.
    DWORD (*subscribe)(void* handle, void* context, MessageBusMessageCallback callback, const wchar_t* name);
    DWORD (*subscribeFilter)(void* handle, void* context, MessageBusMessageCallback callback,
                             const wchar_t* pattern);
    // No callback for the id starts after it returns.
    DWORD (*unsubscribe)(void* handle, DWORD subscriptionId);
    // No reply call to callback after it returns.
    DWORD (*unregisterReplyCallback)(void* handle, MessageBusReplyCallback callback);
};

static_assert(sizeof(MessageBusFunctions) == 8 * sizeof(void*), "eight entries, in the library's order");
