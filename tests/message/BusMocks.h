/*
 * Gives the bus client tests gmock doubles for the message bus shim and the process API, plus two
 * small builders. processInSession returns a nice mock whose current process id is 42 and whose
 * session lookup for that id either fails or writes the requested session. messageNamed builds a
 * message through makeMessage with a fixed aux string and, by default, an empty-object payload.
 * Tests pass these to the client constructor and set their own expectations on the shim.
 */
#pragma once

#include "message/Message.h"
#include "message/MessageBusShim.h"
#include "wrappers/ProcessAPI.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <string>

namespace QuillonTest {

class MockShim : public Tessel::MessageBusShim {
public:
    MOCK_METHOD(DWORD, publish, (std::shared_ptr<Tessel::Message> message), (override));
    MOCK_METHOD(DWORD, request,
                (std::shared_ptr<Tessel::Message> message, uint64_t replyIndex, void* context, uint64_t timeout),
                (override));
    MOCK_METHOD(DWORD, unregisterReplyCallback, (), (override));
    MOCK_METHOD(DWORD, subscribe, (const std::wstring& name, void* context), (override));
    MOCK_METHOD(DWORD, subscribeFilter, (const std::wstring& pattern, void* context), (override));
    MOCK_METHOD(DWORD, unsubscribe, (DWORD subscriptionId), (override));
};

class MockProcessAPI : public Tessel::ProcessAPI {
public:
    MOCK_METHOD(DWORD, GetCurrentProcessId, (), (override));
    MOCK_METHOD(BOOL, ProcessIdToSessionId, (DWORD processId, DWORD* sessionId), (override));
};

// A process whose id is 42 and which runs in session (0 means the lookup fails).
inline std::shared_ptr<MockProcessAPI> processInSession(DWORD session)
{
    // NiceMock keeps calls that a test did not expect, such as lookups for other process ids, from
    // producing warnings.
    auto process = std::make_shared<testing::NiceMock<MockProcessAPI>>();
    ON_CALL(*process, GetCurrentProcessId()).WillByDefault(testing::Return(42));
    ON_CALL(*process, ProcessIdToSessionId(42, testing::_))
        .WillByDefault([session](DWORD, DWORD* out) -> BOOL {
            // Session 0 stands for a failed lookup: FALSE is returned and the out value is left
            // unwritten.
            if (session == 0) {
                return FALSE;
            }
            *out = session;
            return TRUE;
        });
    return process;
}

inline std::shared_ptr<Tessel::Message> messageNamed(const std::wstring& name, const std::wstring& payload = L"{}")
{
    std::shared_ptr<Tessel::Message> message;
    Tessel::makeMessage(message, name, L"aux", payload);
    return message;
}

}  // namespace QuillonTest
