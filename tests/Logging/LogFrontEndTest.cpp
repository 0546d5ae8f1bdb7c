/*
 * Exercises the logging front end: printf-style formatting, the length cuts applied by LogPrintf,
 * the level methods and LogExText, the QLOG_* macros, the process-wide log instance, and
 * CDefaultLogBuilder's choice of mechanism and its logger construction. Most tests read their
 * output back through LogCapture records or through ExtendedLogger's entries. The builder tests
 * inject a StrictMock logger through a factory lambda, so every call the builder makes on it is
 * checked, in order where a test asks for it. Registry-dependent tests use ScopedRegistryValue to
 * set or remove the mechanism value.
 */
#include "Logging/CDefaultLogBuilder.h"
#include "Logging/CETWLogging.h"
#include "Logging/CLogInstance.h"
#include "Logging/CLogging.h"
#include "Logging/LogCall.h"
#include "Logging/LogContext.h"
#include "Logging/LogFormat.h"
#include "kdrcmn/SandboxFixture.h"
#include "registry/CObfuscatedRegKey.h"
#include "support/CapturingLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QuillonTest::CapturingLogger;
using QuillonTest::LogCapture;

// File and function passed to direct log calls; RecordsCarryFileFunctionAndLine uses the macro
// instead and checks the real ones.
constexpr const wchar_t* kFile = L"LogFrontEndTest.cpp";
constexpr const wchar_t* kFunction = L"Test::function";

// An extended logger that passes levels from 3 up and keeps what LogEx gets.
class ExtendedLogger : public ETWLogging::CLoggingIf_ex {
public:
    // Each LogEx call appends its level and text in call order, so tests can index into what
    // passed filtering.
    std::vector<std::pair<DWORD, std::wstring>> entries;
    // Returned by RegisterProvider; setting it non-zero makes LogPrintf return that code and log
    // nothing.
    DWORD registerResult = 0;

    DWORD InitializeEx(ULONGLONG, const wchar_t*, HMODULE, const wchar_t*,
                       ETWLogging::LoggingConfigListenerIf*) override
    {
        return 0;
    }
    DWORD LogEx(DWORD level, const wchar_t*, const wchar_t*, DWORD, const wchar_t* text) override
    {
        entries.emplace_back(level, text);
        return 0;
    }
    DWORD Initialize(const wchar_t*, HMODULE, const wchar_t*, ETWLogging::LoggingConfigListenerIf*) override
    {
        return 0;
    }
    DWORD RegisterProvider() override { return registerResult; }
    DWORD Uninitialize() override { return 0; }
    bool EnableLogging(bool) override { return true; }
    bool IsLoggingEnabled() override { return true; }
    void LogFormat(DWORD, const wchar_t*, const wchar_t*, DWORD, const wchar_t*, ...) override {}
    DWORD Log(const wchar_t*, const wchar_t*, DWORD, DWORD, const wchar_t*) override
    {
        // Any call to the plain Log fails the test, proving that the front end sends extended
        // loggers through LogEx.
        ADD_FAILURE() << "an extended logger receives LogEx";
        return 0;
    }
    // Levels 3 and above pass; the tests use 4 for entries that are kept and 2 for ones that are
    // filtered.
    BOOL IsLevelEnabled(DWORD level) override { return level >= 3; }
    void SetMaxEntries(DWORD) override {}
    DWORD GetMaxEntries() override { return 0; }
    void SetMaxSize(DWORD) override {}
    DWORD GetMaxSize() override { return 0; }
    void SetSeverity(DWORD) override {}
    DWORD GetSeverity() override { return 3; }
};

// The instance reached from the current context; FirstCallWins checks that its logger is
// capturedLog.
ETWLogging::CLogInstance* Instance()
{
    return ETWLogging::GetLogInstanceFromContext();
}

TEST(LogFormat, FollowsTheWindowsRuleForStrings)
{
    // %s and %ls take wide strings and %hs a narrow one, as in the Windows printf family;
    // 4294967295 checks the full unsigned 32-bit range of %lu, and -5 checks a negative %ld.
    EXPECT_EQ(ETWLogging::Format(L"%s|%hs|%ls|%lu|%ld", L"wide", "narrow", L"ls", 4294967295UL, -5L),
              L"wide|narrow|ls|4294967295|-5");
}

// A text longer than 4160 characters is cut to 2080, while exactly 4160 is kept whole; the line
// and the function pass through unchanged.
TEST(LogPrintf, CutsTextsLongerThan4160To2080)
{
    struct Case {
        size_t length;
        size_t logged;
    } cases[] = {{5000, 2080}, {4161, 2080}, {4160, 4160}, {10, 10}};
    for (const Case& c : cases) {
        // A fresh capture for each case, so records holds only this call's output.
        LogCapture log;
        const std::wstring text(c.length, L'x');
        EXPECT_EQ(ETWLogging::LogPrintf(Instance(), 4, kFile, kFunction, 7, L"%s", text.c_str()), 0u);
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.length;
        EXPECT_EQ(records[0].text.size(), c.logged) << c.length;
        EXPECT_EQ(records[0].line, 7u);
        EXPECT_EQ(records[0].function, kFunction);
    }
}

TEST(LogPrintf, ReportsAMissingLoggerAndAnUnreadyOne)
{
    ETWLogging::CLogInstance empty;
    // Neither LogPrintf nor LogText can log through an instance that has no logger, and both
    // return the same error code.
    EXPECT_EQ(ETWLogging::LogPrintf(&empty, 4, kFile, kFunction, 1, L"x"), 1627u);
    EXPECT_EQ(ETWLogging::LogText(&empty, 4, kFile, kFunction, 1, L"x"), 1627u);

    auto* logger = new ExtendedLogger;
    // RegisterProvider fails with 5, LogPrintf returns exactly that code, and no entry reaches
    // LogEx.
    logger->registerResult = 5;
    ETWLogging::CLogInstance instance;
    instance.SetLogger(logger);
    EXPECT_EQ(ETWLogging::LogPrintf(&instance, 4, kFile, kFunction, 1, L"x"), 5u);
    EXPECT_TRUE(logger->entries.empty());
}

TEST(LoggingIf, LevelOperationsCutAt4159)
{
    LogCapture log;
    const std::wstring text(5000, L'y');
    // The level methods cut at 4159 characters rather than LogPrintf's rule: 5000 characters in,
    // 4159 out. LogError records at level 4 and LogNormal at level 1.
    QuillonTest::capturedLog().LogError(kFile, kFunction, 3, L"%s", text.c_str());
    QuillonTest::capturedLog().LogNormal(kFile, kFunction, 3, L"n%d", 1);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 4u);
    EXPECT_EQ(records[0].text.size(), 4159u);
    EXPECT_EQ(records[1].level, 1u);
    EXPECT_EQ(records[1].text, L"n1");
}

TEST(LogExText, TakesTheTextLiterallyAndCutsIt)
{
    ExtendedLogger logger;
    // The text goes through literally: %s, %n and %% are not read as format directives.
    ETWLogging::LogExText(&logger, 4, kFile, kFunction, 1, L"payload %s %n %%");
    // 3000 characters come back as 2079.
    ETWLogging::LogExText(&logger, 4, kFile, kFunction, 1, std::wstring(3000, L'z').c_str());
    // Level 2 is below ExtendedLogger's threshold, so this call adds no entry.
    ETWLogging::LogExText(&logger, 2, kFile, kFunction, 1, L"filtered");
    ASSERT_EQ(logger.entries.size(), 2u);
    EXPECT_EQ(logger.entries[0].second, L"payload %s %n %%");
    EXPECT_EQ(logger.entries[1].second.size(), 2079u);
}

TEST(LogCall, FiltersBeforeFormattingAndFormatsForExtendedLoggers)
{
    // Serves as the process logger only inside the inner scope and is deleted once that scope has
    // ended.
    auto* logger = new ExtendedLogger;
    {
        QuillonTest::ScopedProcessLogger scoped(logger);
        // Filtered out: only the two error calls below reach LogEx.
        QLOG_NORMAL(L"dropped %s", L"x");
        // The macro formats the arguments, then hands "kept wide 42" to LogEx at level 4.
        QLOG_ERROR(L"kept %s %lu", L"wide", 42UL);
        // With no arguments the text is passed as it stands, so the %s survives.
        QLOG_ERROR(L"fixed text keeps %s literally");
        ASSERT_EQ(logger->entries.size(), 2u);
        EXPECT_EQ(logger->entries[0], std::make_pair(DWORD{4}, std::wstring(L"kept wide 42")));
        EXPECT_EQ(logger->entries[1].second, L"fixed text keeps %s literally");
    }
    delete logger;
}

TEST(LogCall, RecordsCarryFileFunctionAndLine)
{
    LogCapture log;
    // __LINE__ + 1 is the line of the QLOG_WARNING call below, which the record must carry.
    const DWORD line = __LINE__ + 1;
    QLOG_WARNING(L"warned %d", 3);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    // QLOG_WARNING logs at level 2.
    EXPECT_EQ(records[0].level, 2u);
    EXPECT_EQ(records[0].file, L"LogFrontEndTest.cpp");
    // Only a substring check, since the recorded name also carries the scopes enclosing the
    // generated test class.
    EXPECT_NE(records[0].function.find(L"LogCall_RecordsCarryFileFunctionAndLine_Test::TestBody"), std::wstring::npos);
    EXPECT_EQ(records[0].line, line);
    EXPECT_EQ(records[0].text, L"warned 3");
}

TEST(LogInstance, FirstCallWins)
{
    ETWLogging::CLogInstance* first = Instance();
    ASSERT_NE(first, nullptr);
    // A later request with different arguments returns the existing instance rather than building
    // another.
    EXPECT_EQ(ETWLogging::GetLogInstance(99, L"Other", nullptr, L"component", 1), first);
    EXPECT_EQ(first->Logger(), &QuillonTest::capturedLog());
}

// A configuration reader that accepts only "Logging Mechanism": when present it yields 1, and when
// absent it leaves out untouched and returns false.
class FixedReader : public ETWLogging::LoggingConfigReaderIf {
public:
    explicit FixedReader(bool present) : present_(present) {}
    bool ReadDword(const wchar_t* name, DWORD& out) override
    {
        EXPECT_STREQ(name, L"Logging Mechanism");
        if (present_) {
            out = 1;
        }
        return present_;
    }

private:
    bool present_;
};

TEST(DefaultLogBuilder, ChoosesTheMechanism)
{
    FixedReader file(true);
    FixedReader absent(false);
    // The registry value is removed, so only the arguments and the reader decide.
    QuillonTest::ScopedRegistryValue mechanism(ETWLogging::kLoggingKeyPath, ETWLogging::kLoggingMechanismValue);
    mechanism.remove();
    // A first argument of 1 picks the file logger with no reader; 0 defers to the reader, whose 1
    // picks file and whose absence picks event tracing; 7 with no reader and no registry value
    // picks event tracing.
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(1, nullptr), ETWLogging::kMechanismFile);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, &file), ETWLogging::kMechanismFile);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, &absent), ETWLogging::kMechanismEventTracing);
    // No mechanism value: event tracing.
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(7, nullptr), ETWLogging::kMechanismEventTracing);
}

TEST(DefaultLogBuilder, ReadsOnlyAScrambledMechanismFromTheRegistry)
{
    QuillonTest::ScopedRegistryValue mechanism(ETWLogging::kLoggingKeyPath, ETWLogging::kLoggingMechanismValue);
    mechanism.setNumber(1);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, nullptr), ETWLogging::kMechanismEventTracing);

    Basalt::CObfuscatedRegKey key;
    // KEY_WOW64_64KEY makes the write land in the 64-bit registry view.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ETWLogging::kLoggingKeyPath, KEY_WRITE | KEY_WOW64_64KEY), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORDValue(ETWLogging::kLoggingMechanismValue, 1), ERROR_SUCCESS);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, nullptr), ETWLogging::kMechanismFile);
    ASSERT_EQ(key.SetDWORDValue(ETWLogging::kLoggingMechanismValue, 0), ERROR_SUCCESS);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, nullptr), ETWLogging::kMechanismEventTracing);
}

// A full gmock of the extended interface, with AddRef and Release included so reference handling
// can be expected.
class MockLogger : public ETWLogging::CLoggingIf_ex {
public:
    MOCK_METHOD(DWORD, InitializeEx,
                (ULONGLONG, const wchar_t*, HMODULE, const wchar_t*, ETWLogging::LoggingConfigListenerIf*), (override));
    MOCK_METHOD(DWORD, LogEx, (DWORD, const wchar_t*, const wchar_t*, DWORD, const wchar_t*), (override));
    MOCK_METHOD(DWORD, Initialize, (const wchar_t*, HMODULE, const wchar_t*, ETWLogging::LoggingConfigListenerIf*),
                (override));
    MOCK_METHOD(DWORD, RegisterProvider, (), (override));
    MOCK_METHOD(DWORD, Uninitialize, (), (override));
    MOCK_METHOD(bool, EnableLogging, (bool), (override));
    MOCK_METHOD(bool, IsLoggingEnabled, (), (override));
    void LogFormat(DWORD, const wchar_t*, const wchar_t*, DWORD, const wchar_t*, ...) override {}
    MOCK_METHOD(DWORD, Log, (const wchar_t*, const wchar_t*, DWORD, DWORD, const wchar_t*), (override));
    MOCK_METHOD(BOOL, IsLevelEnabled, (DWORD), (override));
    MOCK_METHOD(void, SetMaxEntries, (DWORD), (override));
    MOCK_METHOD(DWORD, GetMaxEntries, (), (override));
    MOCK_METHOD(void, SetMaxSize, (DWORD), (override));
    MOCK_METHOD(DWORD, GetMaxSize, (), (override));
    MOCK_METHOD(void, SetSeverity, (DWORD), (override));
    MOCK_METHOD(DWORD, GetSeverity, (), (override));
    MOCK_METHOD(LONG, AddRef, (), (override));
    MOCK_METHOD(LONG, Release, (), (override));
    MOCK_METHOD(void, Destroyed, ());
    // Lets a test expect Destroyed and so check when the logger is deleted.
    ~MockLogger() override { Destroyed(); }
};

// A builder whose factory hands out one prepared logger and counts its calls.
struct BuilderWithMock {
    // The one logger the factory hands out; a StrictMock, so any call the test did not expect
    // fails.
    std::unique_ptr<::testing::StrictMock<MockLogger>> logger = std::make_unique<::testing::StrictMock<MockLogger>>();
    int made = 0;
    // All bits set until the factory records the mechanism it was given.
    DWORD mechanism = 0xFFFFFFFF;
    // The factory moves the logger out, and made counts its calls so refused calls can be shown to
    // build nothing. If the factory never runs, the logger dies with BuilderWithMock, which is why
    // refused cases still expect Destroyed.
    ETWLogging::CDefaultLogBuilder builder{[this](DWORD chosen) -> std::unique_ptr<ETWLogging::CLoggingIf> {
        ++made;
        mechanism = chosen;
        return std::move(logger);
    }};
};

const HMODULE kModule = reinterpret_cast<HMODULE>(0x1000);

// With an extendedResult of 0, InitializeEx succeeds and Initialize is never called; with 5, the
// builder falls back to Initialize. In both cases AddRef is called once and the same logger is
// returned.
TEST(DefaultLogBuilder, AValidCallTriesTheExtendedInitialiseFirstAndTakesOneReference)
{
    using ::testing::Return;
    using ::testing::StrEq;
    const struct {
        DWORD extendedResult;
        bool plainCalled;
    } cases[] = {{0, false}, {5, true}};
    for (const auto& c : cases) {
        BuilderWithMock b;
        MockLogger* logger = b.logger.get();
        ::testing::InSequence order;
        // The InSequence above requires InitializeEx, then Initialize when expected, then AddRef,
        // then Destroyed.
        EXPECT_CALL(*logger, InitializeEx(7u, StrEq(L"app"), kModule, StrEq(L"part"), nullptr))
            .WillOnce(Return(c.extendedResult));
        if (c.plainCalled) {
            EXPECT_CALL(*logger, Initialize(StrEq(L"app"), kModule, StrEq(L"part"), nullptr)).WillOnce(Return(0));
        }
        EXPECT_CALL(*logger, AddRef()).WillOnce(Return(1));
        EXPECT_CALL(*logger, Destroyed());

        ETWLogging::CLoggingIf* out = nullptr;
        // Mechanism 1 with no reader leads to the file mechanism, which b.mechanism confirms.
        EXPECT_TRUE(b.builder.CreateLogger(7, L"app", kModule, L"part", 1, &out, nullptr)) << c.extendedResult;
        EXPECT_EQ(out, logger);
        EXPECT_EQ(b.mechanism, ETWLogging::kMechanismFile);
        // Deleting out triggers Destroyed, which must come last in the sequence.
        delete out;
    }
}

TEST(DefaultLogBuilder, TheShortFormPassesContextZero)
{
    using ::testing::_;
    using ::testing::Return;
    BuilderWithMock b;
    MockLogger* logger = b.logger.get();
    // The short overload gives InitializeEx a context of 0 alongside the null strings.
    EXPECT_CALL(*logger, InitializeEx(0u, nullptr, nullptr, nullptr, nullptr)).WillOnce(Return(0));
    EXPECT_CALL(*logger, AddRef()).WillOnce(Return(1));
    EXPECT_CALL(*logger, Destroyed());
    ETWLogging::CLoggingIf* out = nullptr;
    EXPECT_TRUE(b.builder.CreateLogger(nullptr, nullptr, nullptr, 1, &out, nullptr));
    delete out;
}

TEST(DefaultLogBuilder, ALoggerThatCannotBeInitialisedIsDestroyed)
{
    using ::testing::_;
    using ::testing::Return;
    BuilderWithMock b;
    MockLogger* logger = b.logger.get();
    // Both initialisers fail, so there is no AddRef, the logger is destroyed, CreateLogger returns
    // false and out stays null.
    EXPECT_CALL(*logger, InitializeEx(_, _, _, _, _)).WillOnce(Return(5));
    EXPECT_CALL(*logger, Initialize(_, _, _, _)).WillOnce(Return(87));
    EXPECT_CALL(*logger, Destroyed());
    ETWLogging::CLoggingIf* out = nullptr;
    EXPECT_FALSE(b.builder.CreateLogger(L"app", nullptr, nullptr, 1, &out, nullptr));
    EXPECT_EQ(out, nullptr);
}

TEST(DefaultLogBuilder, ARefusedCallBuildsNothing)
{
    ExtendedLogger held;
    const struct {
        const wchar_t* application;
        const wchar_t* component;
        bool outHeld;
    } cases[] = {{L"app", nullptr, true}, {L"", nullptr, false}, {L"app", L"", false}, {L"", L"", false}};
    for (const auto& c : cases) {
        BuilderWithMock b;
        EXPECT_CALL(*b.logger, Destroyed());
        ETWLogging::CLoggingIf* out = c.outHeld ? &held : nullptr;
        EXPECT_FALSE(b.builder.CreateLogger(3, c.application, nullptr, c.component, 1,
                                            &out, nullptr));
        EXPECT_EQ(b.made, 0);
        EXPECT_EQ(out, c.outHeld ? &held : nullptr);
    }
    BuilderWithMock b;
    EXPECT_CALL(*b.logger, Destroyed());
    // A null out pointer is refused as well.
    EXPECT_FALSE(b.builder.CreateLogger(L"app", nullptr, nullptr, 1, nullptr, nullptr));
    EXPECT_EQ(b.made, 0);
}

TEST(DefaultLogBuilder, MakesTheLoggerTheMechanismAsksFor)
{
    // A default builder uses its own factory: mechanism 1 yields a CLogging, and mechanism 0 with
    // a reader that has no value yields a CETWLogging.
    ETWLogging::CDefaultLogBuilder builder;
    ETWLogging::CLoggingIf* out = nullptr;
    ASSERT_TRUE(builder.CreateLogger(L"BuilderTest", nullptr, nullptr, 1, &out, nullptr));
    ASSERT_NE(dynamic_cast<ETWLogging::CLogging*>(out), nullptr);
    // The returned logger is already initialised, so a second Initialize reports
    // kErrorAlreadyInitialized.
    EXPECT_EQ(out->Initialize(L"BuilderTest", nullptr, nullptr, nullptr), ETWLogging::kErrorAlreadyInitialized);
    // The builder's reference is the only one.
    EXPECT_EQ(out->Release(), 0);

    FixedReader eventTracing(false);
    out = nullptr;
    ASSERT_TRUE(builder.CreateLogger(L"BuilderTest", nullptr, nullptr, 0, &out, &eventTracing));
    EXPECT_NE(dynamic_cast<ETWLogging::CETWLogging*>(out), nullptr);
    delete out;
}

}  // namespace
