#pragma once

#include "message/MessageBus.h"

#include <gmock/gmock.h>

namespace QuillonTest {

class MockMessageBus : public Tessel::MessageBus {
public:
    MOCK_METHOD(DWORD, publish, (std::shared_ptr<Tessel::Message>), (override));
    // The two request overloads differ in their second parameter: a completion callback, or a
    // Reply pointer filled by reference. Both take the timeout by reference.
    MOCK_METHOD(DWORD, request, (std::shared_ptr<Tessel::Message>, Tessel::ReplyCompletion, uint64_t&), (override));
    MOCK_METHOD(DWORD, request, (std::shared_ptr<Tessel::Message>, std::shared_ptr<Tessel::Reply>&, uint64_t&),
                (override));
    MOCK_METHOD(DWORD, subscribe, (const std::wstring&, const std::wstring&, Tessel::MessageHandler), (override));
    MOCK_METHOD(DWORD, subscribe, (const std::wstring&, Tessel::MessageHandler), (override));
    MOCK_METHOD(DWORD, subscribeSession, (const std::wstring&, const std::wstring&, Tessel::MessageHandler),
                (override));
    MOCK_METHOD(DWORD, subscribeSession, (const std::wstring&, Tessel::MessageHandler), (override));
    MOCK_METHOD(DWORD, subscribeFilter, (const std::wstring&, const std::wstring&, Tessel::MessageHandler),
                (override));
    MOCK_METHOD(DWORD, subscribeFilter, (const std::wstring&, Tessel::MessageHandler), (override));
    MOCK_METHOD(DWORD, subscribeFilterSession, (const std::wstring&, const std::wstring&, Tessel::MessageHandler),
                (override));
    MOCK_METHOD(DWORD, subscribeFilterSession, (const std::wstring&, Tessel::MessageHandler), (override));
    MOCK_METHOD(DWORD, unsubscribe, (const std::wstring&), (override));
};

}  // namespace QuillonTest
