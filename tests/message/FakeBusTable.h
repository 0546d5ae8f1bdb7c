#pragma once

#include "message/MessageBusFunctions.h"
#include "module/ModuleStatus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QuillonTest {

// A bus function table that records its calls. The library calls C functions,
// so the record is one process-wide object; reset() before each test.
struct FakeBus {
    std::vector<std::string> events;  // "entry 0", "entry 1", ... in call order
    void* handle = reinterpret_cast<void*>(0x5EED);
    DWORD getHandleStatus = MODULE_STATUS_SUCCESS;
    DWORD releaseStatus = MODULE_STATUS_SUCCESS;
    DWORD nextSubscriptionId = 21;

    // What the last calls were given.
    void* lastHandle = nullptr;
    MessageHeader* lastHeader = nullptr;
    const wchar_t* lastName = nullptr;
    const wchar_t* lastAux = nullptr;
    const wchar_t* lastPayload = nullptr;
    const wchar_t* lastSubscribed = nullptr;
    uint64_t lastReplyIndex = 0;
    uint64_t lastTimeout = 0;
    void* lastContext = nullptr;
    DWORD lastUnsubscribed = 0;
    MessageBusMessageCallback messageCallback = nullptr;
    MessageBusReplyCallback replyCallback = nullptr;
    MessageBusReplyCallback unregisteredCallback = nullptr;

    static FakeBus& instance();
    static const MessageBusFunctions* table();
    static void reset();
};

}  // namespace QuillonTest
