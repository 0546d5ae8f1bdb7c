#include "Logging/CDefaultLogBuilder.h"
#include "Logging/CLogInstance.h"
#include "Logging/LogCall.h"
#include "Logging/LogContext.h"
#include "Logging/LogFormat.h"
#include "kdrcmn/SandboxFixture.h"
#include "registry/CObfuscatedRegKey.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QuillonTest::CapturingLogger;
using QuillonTest::LogCapture;

constexpr const wchar_t* kFile = L"LogFrontEndTest.cpp";
constexpr const wchar_t* kFunction = L"Test::function";

// An extended logger that passes levels from 3 up and keeps what LogEx gets.
class ExtendedLogger : public ETWLogging::CLoggingIf_ex {
public:
    std::vector<std::pair<DWORD, std::wstring>> entries;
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
        ADD_FAILURE() << "an extended logger receives LogEx";
        return 0;
    }
    BOOL IsLevelEnabled(DWORD level) override { return level >= 3; }
    void SetMaxEntries(DWORD) override {}
    DWORD GetMaxEntries() override { return 0; }
    void SetMaxSize(DWORD) override {}
    DWORD GetMaxSize() override { return 0; }
    void SetSeverity(DWORD) override {}
    DWORD GetSeverity() override { return 3; }
};

ETWLogging::CLogInstance* Instance()
{
    return ETWLogging::GetLogInstanceFromContext();
}

TEST(LogFormat, FollowsTheWindowsRuleForStrings)
{
    EXPECT_EQ(ETWLogging::Format(L"%s|%hs|%ls|%lu|%ld", L"wide", "narrow", L"ls", 4294967295UL, -5L),
              L"wide|narrow|ls|4294967295|-5");
}

TEST(LogPrintf, CutsTextsLongerThan4160To2080)
{
    struct Case {
        size_t length;
        size_t logged;
    } cases[] = {{5000, 2080}, {4161, 2080}, {4160, 4160}, {10, 10}};
    for (const Case& c : cases) {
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
    EXPECT_EQ(ETWLogging::LogPrintf(&empty, 4, kFile, kFunction, 1, L"x"), 1627u);
    EXPECT_EQ(ETWLogging::LogText(&empty, 4, kFile, kFunction, 1, L"x"), 1627u);

    auto* logger = new ExtendedLogger;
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
    ETWLogging::LogExText(&logger, 4, kFile, kFunction, 1, L"payload %s %n %%");
    ETWLogging::LogExText(&logger, 4, kFile, kFunction, 1, std::wstring(3000, L'z').c_str());
    ETWLogging::LogExText(&logger, 2, kFile, kFunction, 1, L"filtered");
    ASSERT_EQ(logger.entries.size(), 2u);
    EXPECT_EQ(logger.entries[0].second, L"payload %s %n %%");
    EXPECT_EQ(logger.entries[1].second.size(), 2079u);
}

TEST(LogCall, FiltersBeforeFormattingAndFormatsForExtendedLoggers)
{
    auto* logger = new ExtendedLogger;
    {
        QuillonTest::ScopedProcessLogger scoped(logger);
        QLOG_NORMAL(L"dropped %s", L"x");
        QLOG_ERROR(L"kept %s %lu", L"wide", 42UL);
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
    const DWORD line = __LINE__ + 1;
    QLOG_WARNING(L"warned %d", 3);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 2u);
    EXPECT_EQ(records[0].file, L"LogFrontEndTest.cpp");
    EXPECT_NE(records[0].function.find(L"LogCall_RecordsCarryFileFunctionAndLine_Test::TestBody"), std::wstring::npos);
    EXPECT_EQ(records[0].line, line);
    EXPECT_EQ(records[0].text, L"warned 3");
}

TEST(LogInstance, FirstCallWins)
{
    ETWLogging::CLogInstance* first = Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ETWLogging::GetLogInstance(99, L"Other", nullptr, L"component", 1), first);
    EXPECT_EQ(first->Logger(), &QuillonTest::capturedLog());
}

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
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(1, nullptr), ETWLogging::kMechanismFile);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, &file), ETWLogging::kMechanismFile);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, &absent), ETWLogging::kMechanismEventTracing);
    // The test prefix holds no mechanism value: event tracing.
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(7, nullptr), ETWLogging::kMechanismEventTracing);
}

TEST(DefaultLogBuilder, ReadsOnlyAScrambledMechanismFromTheRegistry)
{
    QuillonTest::ScopedRegistryValue mechanism(ETWLogging::kLoggingKeyPath, ETWLogging::kLoggingMechanismValue);
    mechanism.setNumber(1);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, nullptr), ETWLogging::kMechanismEventTracing);

    Basalt::CObfuscatedRegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ETWLogging::kLoggingKeyPath, KEY_WRITE | KEY_WOW64_64KEY), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORDValue(ETWLogging::kLoggingMechanismValue, 1), ERROR_SUCCESS);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, nullptr), ETWLogging::kMechanismFile);
    ASSERT_EQ(key.SetDWORDValue(ETWLogging::kLoggingMechanismValue, 0), ERROR_SUCCESS);
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, nullptr), ETWLogging::kMechanismEventTracing);
}

TEST(DefaultLogBuilder, RefusesBadArgumentsAndMakesNoLoggerYet)
{
    ETWLogging::CDefaultLogBuilder builder;
    ExtendedLogger held;
    ETWLogging::CLoggingIf* out = &held;
    EXPECT_FALSE(builder.CreateLogger(L"app", nullptr, nullptr, 1, &out, nullptr));
    EXPECT_EQ(out, &held);
    out = nullptr;
    EXPECT_FALSE(builder.CreateLogger(L"", nullptr, nullptr, 1, &out, nullptr));
    EXPECT_FALSE(builder.CreateLogger(L"app", nullptr, L"", 1, &out, nullptr));
    // The file logger is not part of the build yet.
    EXPECT_FALSE(builder.CreateLogger(L"app", nullptr, nullptr, 1, &out, nullptr));
    EXPECT_EQ(out, nullptr);
}

}  // namespace
