/*
 * Tests the utility library's logger: how CLogger accepts, refuses and removes a single registered
 * handler, how it formats messages and tags levels, and how a log instance and the
 * CBasaltLogHandler bridge pass utility messages on to the process's logger and to trace events.
 * The fixture saves the process's registration, clears it for each test and puts it back
 * afterwards, so tests that register their own handlers do not leak into the rest of the program.
 * Recording and probing handlers and loggers capture what CLogger hands out, so the tests can
 * check the exact text, level and call order.
 */
#include "FakeTraceSession.h"
#include "Logging/CBasaltLogHandler.h"
#include "Logging/CETWLogging.h"
#include "Logging/CLogInstance.h"
#include "Logging/LogCall.h"
#include "Logging/internal_logging.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Basalt::CLogger;
using Basalt::ILoggingHandler;

// One call to Handle, with the texts copied so that they can be checked after the call has
// returned.
struct Message {
    DWORD level;
    std::wstring file;
    std::wstring function;
    DWORD line;
    std::wstring text;
};

// Keeps every message it is given, in arrival order, so that a test can count how many it received
// and look at each one.
class RecordingHandler : public ILoggingHandler {
public:
    void Handle(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* text) override
    {
        messages.push_back({level, file, function, line, text});
    }
    std::vector<Message> messages;
};

// The tests compare only the tail of a message, so whatever CLogger puts in front of the text is
// not pinned down.
bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Writes an address the way the expected messages show handlers: for example 0x1A2B becomes
// "0x00001A2B".
std::wstring Hex(const void* address)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

// Each test starts with nothing registered; the process's registration (the
// log instance's bridge) comes back afterwards.
class BasaltHandlers : public ::testing::Test {
protected:
    // ASSERT so that a test never runs with a handler it did not expect still registered.
    void SetUp() override
    {
        saved_ = CLogger::RegisteredHandler();
        if (saved_ != nullptr) {
            ASSERT_EQ(CLogger::UnregisterHandler(saved_), 0u);
        }
    }
    // Whatever a test left registered is removed first, because the saved handler can only be
    // registered when nothing else is.
    void TearDown() override
    {
        if (ILoggingHandler* current = CLogger::RegisteredHandler()) {
            CLogger::UnregisterHandler(current);
        }
        if (saved_ != nullptr) {
            CLogger::RegisterHandler(saved_);
        }
    }

private:
    // Null when nothing was registered at SetUp, in which case TearDown restores nothing.
    ILoggingHandler* saved_ = nullptr;
};

TEST_F(BasaltHandlers, RegistrationKeepsTheFirstHandlerAndReplacesOnlyTheDefault)
{
    RecordingHandler first;
    RecordingHandler second;
    // Logging this refusal with nothing registered installs the default handler, which the next
    // registration is then allowed to replace.
    EXPECT_EQ(CLogger::RegisterHandler(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CLogger::RegisteredHandler(), &CLogger::DefaultHandler()) << "the failure was logged through it";

    EXPECT_EQ(CLogger::RegisterHandler(&first), 0u) << "replaces the default handler";
    // Registering the handler that is already registered succeeds again and logs nothing.
    EXPECT_EQ(CLogger::RegisterHandler(&first), 0u);
    EXPECT_EQ(CLogger::RegisterHandler(&second), static_cast<DWORD>(ERROR_INVALID_STATE));
    EXPECT_EQ(CLogger::RegisteredHandler(), &first);
    // Exactly one message: the refusal of the second handler, logged at level 2 through the first;
    // the successful registrations logged nothing.
    ASSERT_EQ(first.messages.size(), 1u);
    EXPECT_EQ(first.messages[0].level, 2u);
    EXPECT_EQ(first.messages[0].file, L"Logging\\internal_logging");
    EXPECT_EQ(first.messages[0].function, L"Basalt::CLogger::RegisterHandler");
    EXPECT_TRUE(EndsWith(first.messages[0].text, L": Registered Logging Handler " + Hex(&first) +
                                                     L" cannot be replaced with " + Hex(&second)))
        << first.messages[0].text;
    EXPECT_TRUE(second.messages.empty());
}

// Every unregister call, matched or not, ends with RegisteredHandler() returning null; a refusal
// is told to the requested handler, and on a mismatch to the registered one as well.
TEST_F(BasaltHandlers, UnregistrationAlwaysLeavesNothingRegistered)
{
    RecordingHandler registered;
    RecordingHandler requested;
    EXPECT_EQ(CLogger::UnregisterHandler(&requested), static_cast<DWORD>(ERROR_INVALID_STATE));
    ASSERT_EQ(requested.messages.size(), 1u) << "told through the requested handler";
    EXPECT_TRUE(EndsWith(requested.messages[0].text,
                         L": Request to Unregister Logging handler " + Hex(&requested) + L", but none are registered"));
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);

    ASSERT_EQ(CLogger::RegisterHandler(&registered), 0u);
    // Cleared so that the count below holds only the mismatch message.
    requested.messages.clear();
    EXPECT_EQ(CLogger::UnregisterHandler(&requested), static_cast<DWORD>(ERROR_INVALID_STATE));
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
    const std::wstring mismatch = L": Failed to Unregister Logging handler (requested handler " + Hex(&requested) +
                                  L" != registered handler " + Hex(&registered) + L")";
    // Each of the two handlers gets the same mismatch text exactly once.
    for (RecordingHandler* told : {&registered, &requested}) {
        ASSERT_EQ(told->messages.size(), 1u);
        EXPECT_TRUE(EndsWith(told->messages[0].text, mismatch)) << told->messages[0].text;
        EXPECT_EQ(told->messages[0].function, L"Basalt::CLogger::UnregisterHandler");
    }

    ASSERT_EQ(CLogger::RegisterHandler(&registered), 0u);
    EXPECT_EQ(CLogger::UnregisterHandler(&registered), 0u);
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
    // Null is refused with ERROR_INVALID_PARAMETER, not ERROR_INVALID_STATE.
    EXPECT_EQ(CLogger::UnregisterHandler(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(BasaltHandlers, MessagesAreFormattedForTheHandler)
{
    RecordingHandler handler;
    ASSERT_EQ(CLogger::RegisterHandler(&handler), 0u);
    // A printf-style format: %s takes a wide string, %lu an unsigned long and %hs a narrow string,
    // giving "name=7, narrow".
    CLogger::Log(1, L"Reg.cpp", L"Basalt::Fn", 12, L"%s=%lu, %hs", L"name", 7UL, "narrow");
    ASSERT_EQ(handler.messages.size(), 1u);
    EXPECT_EQ(handler.messages[0].level, 1u);
    EXPECT_EQ(handler.messages[0].file, L"Reg.cpp");
    EXPECT_EQ(handler.messages[0].function, L"Basalt::Fn");
    EXPECT_EQ(handler.messages[0].line, 12u);
    EXPECT_EQ(handler.messages[0].text, L"name=7, narrow");
}

// Level 0 formats to an empty line, 1 to INFO, 2 to ERROR and any other value, such as 7, to
// UNKNOWN, each as "file(line): [TAG]: [function]: text" and a newline.
TEST(DefaultLoggingHandler, TagsEachLevel)
{
    using Basalt::CDefaultLoggingHandler;
    struct Case {
        DWORD level;
        const wchar_t* line;
    } cases[] = {
        {0, L""},
        {1, L"f.cpp(3): [INFO]: [Fn]: text\n"},
        {2, L"f.cpp(3): [ERROR]: [Fn]: text\n"},
        {7, L"f.cpp(3): [UNKNOWN]: [Fn]: text\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDefaultLoggingHandler::FormatLine(c.level, L"f.cpp", L"Fn", 3, L"text"), c.line) << c.level;
    }
}

// A logger that notes, as it is destroyed, which handler the utility library
// would hand a message to.
class ProbeLogger : public QuillonTest::CapturingLogger {
public:
    // seen_ points to a variable of the test, which outlives the logger.
    explicit ProbeLogger(ILoggingHandler** seen) : seen_(seen) {}
    ~ProbeLogger() override { *seen_ = CLogger::RegisteredHandler(); }

private:
    ILoggingHandler** seen_;
};

// The instance's destructor must remove the handler before it deletes the logger, so the probe
// sees nothing registered while it is destroyed.
TEST_F(BasaltHandlers, AnInstanceRegistersAfterItsLoggerAndUnregistersBeforeIt)
{
    RecordingHandler handler;
    // Starts non-null so that the check after the block fails if the probe's destructor never ran.
    ILoggingHandler* seenByLogger = &handler;
    {
        ETWLogging::CLogInstance instance;
        // The instance deletes this logger when it goes out of scope at the end of the block; that
        // deletion is what writes seenByLogger.
        instance.SetLogger(new ProbeLogger(&seenByLogger));
        EXPECT_EQ(instance.AttachHandler(&handler), 0u);
        EXPECT_EQ(instance.Handler(), &handler);
        EXPECT_EQ(CLogger::RegisteredHandler(), &handler);
    }
    EXPECT_EQ(seenByLogger, nullptr) << "the handler was still registered while the logger went";
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
    // Attaching and detaching logged nothing through the handler itself.
    EXPECT_TRUE(handler.messages.empty());
}

// When another handler holds the registration, AttachHandler fails and the instance keeps no
// handler, so its destructor has nothing of its own to unregister.
TEST_F(BasaltHandlers, AnInstanceKeepsOnlyAHandlerItCouldRegister)
{
    RecordingHandler other;
    RecordingHandler mine;
    ASSERT_EQ(CLogger::RegisterHandler(&other), 0u);
    {
        ETWLogging::CLogInstance instance;
        EXPECT_EQ(instance.AttachHandler(&mine), static_cast<DWORD>(ERROR_INVALID_STATE));
        EXPECT_EQ(instance.Handler(), nullptr);
    }
    EXPECT_EQ(CLogger::RegisteredHandler(), &other) << "the instance left another's registration alone";
}

// Keeps what it is given although it claims to pass no level.
class FilteringLogger : public QuillonTest::CapturingLogger {
public:
    // Answering FALSE for every level shows whether the bridge consults this filter: any record
    // that arrives went past it.
    BOOL IsLevelEnabled(ETWLogging::LogLevel) override { return FALSE; }
};

// Utility levels map as the table shows: 0 and 1 to 1, 2 to 4, 3 and any higher value, such as 9,
// to 2.
TEST(BasaltLogHandler, MapsLevelsAndSkipsTheSeverityFilter)
{
    // The test program's first log call made the process's instance.
    ASSERT_EQ(CLogger::RegisteredHandler(), &ETWLogging::CBasaltLogHandler::Instance())
        << "the instance registered its bridge when it was made";
    EXPECT_EQ(ETWLogging::ExistingLogInstance()->Handler(), &ETWLogging::CBasaltLogHandler::Instance());
    FilteringLogger logger;
    // Makes the filtering logger the process's logger for the rest of the test.
    QuillonTest::ScopedProcessLogger installed(&logger);
    struct Case {
        DWORD basaltLevel;
        DWORD level;
    } cases[] = {{0, 1}, {1, 1}, {2, 4}, {3, 2}, {9, 2}};
    for (const Case& c : cases) {
        CLogger::Log(c.basaltLevel, L"Reg.cpp", L"Basalt::Fn", 5, L"level %lu", c.basaltLevel);
    }
    const auto records = logger.records();
    // One record per call: none was dropped, although the logger claims to accept no level.
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, cases[i].level) << "utility level " << cases[i].basaltLevel;
        EXPECT_EQ(records[i].file, L"Reg.cpp");
        EXPECT_EQ(records[i].function, L"Basalt::Fn");
        EXPECT_EQ(records[i].line, 5u);
    }
}

// With a session at level 4, the front end's error and the utility's error are traced, while
// QLOG_NORMAL and the utility's information are filtered, leaving two events.
TEST(BasaltLogHandler, UtilityErrorsAndLogCallsBecomeTraceEvents)
{
    auto trace = std::make_shared<QuillonTest::FakeTraceSession>();
    auto* etw = new ETWLogging::CETWLogging(trace);
    ASSERT_EQ(etw->InitializeEx(0, L"EtwTests", nullptr, nullptr, nullptr), 0u);
    {
        QuillonTest::ScopedProcessLogger installed(etw);
        // Logged before any session is enabled: this call only registers the provider and traces
        // nothing.
        QLOG_INFO(L"registers %d", 0);
        ASSERT_EQ(trace->registrations, 1) << "the first log call registers the provider";
        ASSERT_EQ(trace->enable(0xA1, 4), 0u);

        QLOG_ERROR(L"front end %d", 1);
        QLOG_NORMAL(L"filtered %d", 2);
        CLogger::Log(Basalt::kBasaltLevelError, L"Reg.cpp", L"Basalt::Fn", 5, L"utility %s", L"error");
        CLogger::Log(Basalt::kBasaltLevelInfo, L"Reg.cpp", L"Basalt::Fn", 6, L"utility information");
    }
    // Deleted only after the scope has restored the previous process logger, so nothing can log
    // through it once it is gone.
    delete etw;
    const auto events = trace->events();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        EXPECT_EQ(event.header.Class.Level, 4u);
    }
    const std::vector<std::uint8_t>& last = events[1].payload;
    const std::wstring message = L"utility error";
    // Each UTF-16 character takes two bytes, so the message occupies the last message.size() * 2
    // bytes of the payload.
    ASSERT_GE(last.size(), message.size() * 2);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(last.data() + last.size() - message.size() * 2),
                           message.size()),
              message)
        << "the message is the last field";
}

}  // namespace
