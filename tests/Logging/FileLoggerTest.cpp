/*
 * Checks the record-line builder on its own, then CLogging end to end in a temporary program-data
 * folder, with the clock, process and thread fixed by FixedEnvironment. The line tests change one
 * field of a fixed record and compare the whole text. The logger tests seed log.ini files through
 * WriteLogSetting, call Initialize before Log, and read back the log files, the settings the
 * logger wrote back and the debugger output.
 */
#include "Logging/CLogging.h"
#include "Logging/FileLoggerSupport.h"
#include "Logging/LogRecord.h"
#include "kdrcmn/SandboxFixture.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace {

using ETWLogging::CLogging;
using QuillonTest::FileExists;
using QuillonTest::ReadLogFile;
using QuillonTest::ReadLogSetting;
using QuillonTest::WriteLogSetting;

// The time piece and head of the fixed clock at level Error.
constexpr const wchar_t* kErrorHead = L"03/07/2024 01:05:09 PM$ -- (Error)$";

// Matches the fixed environment: level 4 prints as (Error), and the time is the one kErrorHead
// shows.
ETWLogging::RecordFields Fields(DWORD options)
{
    ETWLogging::RecordFields fields{};
    fields.time = SYSTEMTIME{2024, 3, 4, 7, 13, 5, 9, 0};
    fields.level = 4;
    fields.module = L"kernel32.dll";
    fields.processId = 1234;
    fields.threadId = 42;
    fields.file = L"C:\\src\\Logging\\FileLoggerTest.cpp";
    fields.line = 123;
    fields.function = L"Test::function";
    fields.text = L"message";
    fields.options = options;
    return fields;
}

// Starts from a placeholder, so a call that fails without writing gives a line that matches no
// expected case.
std::wstring Line(const ETWLogging::RecordFields& fields)
{
    std::wstring line = L"(not built)";
    EXPECT_EQ(ETWLogging::BuildRecordLine(fields, line), 0u);
    return line;
}

// Option bits seen here: 16 adds the module, 4 the process and thread, 8 the source file and line,
// 32 the function; 60 is all four, which appear in that order.
TEST(RecordLine, CarriesThePiecesItsOptionsAskFor)
{
    const std::wstring head = kErrorHead;
    const std::wstring module = L" [   kernel32.dll]$";
    const std::wstring process = L" [PID: 1234 TID:   42]$";
    const std::wstring source = L" [  FileLoggerTest.cpp:  123]$";
    const std::wstring function = L" [                          Test::function()]$";
    const struct {
        DWORD options;
        std::wstring line;
    } cases[] = {
        {0, head + L" message\r\n"},
        {16, head + module + L" message\r\n"},
        {4, head + process + L" message\r\n"},
        {8, head + source + L" message\r\n"},
        {32, head + function + L" message\r\n"},
        {60, head + module + process + source + function + L" message\r\n"},
        // The debugger output and unknown bits add nothing to the line.
        {1 | 2 | 64 | 0x80000000, head + L" message\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Line(Fields(c.options)), c.line) << "options " << c.options;
    }
}

TEST(RecordLine, PrintsTheClockOnTwelveHours)
{
    // Hour 0 shows as 12 AM and hour 12 as 12 PM; 12 is taken off only from hour 13 on.
    const struct {
        WORD hour;
        const wchar_t* shown;
    } cases[] = {
        {0, L"12:05:09 AM$"}, {1, L"01:05:09 AM$"}, {11, L"11:05:09 AM$"},
        {12, L"12:05:09 PM$"}, {13, L"01:05:09 PM$"}, {23, L"11:05:09 PM$"},
    };
    for (const auto& c : cases) {
        ETWLogging::RecordFields fields = Fields(0);
        fields.time.wHour = c.hour;
        // A three-digit year is printed as it is, with no padding to four digits.
        fields.time.wYear = 987;
        EXPECT_EQ(Line(fields), std::wstring(L"03/07/987 ") + c.shown + L" -- (Error)$ message\r\n") << c.hour;
    }
}

TEST(RecordLine, CutsAndPadsItsFields)
{
    // The module is cut to 15 characters, the source name to 20 and the function to 40; the line
    // number is not cut, so 1234567 widens its field past 5.
    ETWLogging::RecordFields fields = Fields(16 | 8 | 32);
    fields.module = L"averyveryverylongmodule.dll";
    fields.file = L"ThisIsAVeryLongSourceName.cpp";
    fields.line = 1234567;
    fields.function = L"Namespace::SomeClass::AVeryLongFunctionNameIndeed";
    EXPECT_EQ(Line(fields), std::wstring(kErrorHead) +
                                L" [averyveryverylo]$ [ThisIsAVeryLongSourc:1234567]$"
                                L" [Namespace::SomeClass::AVeryLongFunctionN()]$ message\r\n");

    // Shorter values are right-aligned in the same widths, and only the last path part of the file
    // is kept: a\b\c.cpp becomes c.cpp behind 15 spaces, and f gets 39.
    fields.module = L"exactly15chars.";
    fields.file = L"a\\b\\c.cpp";
    fields.line = 7;
    fields.function = L"f";
    EXPECT_EQ(Line(fields), std::wstring(kErrorHead) + L" [exactly15chars.]$ [               c.cpp:    7]$ [" +
                                std::wstring(39, L' ') + L"f()]$ message\r\n");
}

TEST(RecordLine, MissingTextsLeaveTheirPieceEmptyButKeepTheSpace)
{
    ETWLogging::RecordFields fields = Fields(16 | 8 | 32);
    fields.module = L"";
    fields.file = nullptr;
    fields.function = L"";
    // Three empty pieces leave three spaces, plus the one before the message, four in all.
    EXPECT_EQ(Line(fields), std::wstring(kErrorHead) + L"    message\r\n");
}

TEST(RecordLine, AMessageEndingInALineFeedGetsNoOtherLineEnd)
{
    ETWLogging::RecordFields fields = Fields(0);
    // A text ending in a bare line feed or in carriage return and line feed is kept as given.
    for (const wchar_t* text : {L"ends\n", L"ends\r\n"}) {
        fields.text = text;
        EXPECT_EQ(Line(fields), std::wstring(kErrorHead) + L" " + text);
    }
}

TEST(RecordLine, RefusesLevelsWithoutAName)
{
    // Each refusal returns 87 and leaves the output string as it was.
    for (DWORD level : {0u, 7u, 0xFFFFFFFFu}) {
        ETWLogging::RecordFields fields = Fields(16);
        fields.level = level;
        std::wstring line = L"untouched";
        EXPECT_EQ(ETWLogging::BuildRecordLine(fields, line), 87u) << level;
        EXPECT_EQ(line, L"untouched");
    }
    // Levels 3 and 6 share the name (Information).
    const struct {
        DWORD level;
        const wchar_t* name;
    } named[] = {{1, L"(Normal)"}, {2, L"(Warning)"}, {3, L"(Information)"},
                 {5, L"(Critical)"}, {6, L"(Information)"}};
    for (const auto& n : named) {
        ETWLogging::RecordFields fields = Fields(0);
        fields.level = n.level;
        EXPECT_NE(Line(fields).find(n.name), std::wstring::npos) << n.level;
    }
}

class FileLogger : public ::testing::Test {
protected:
    QuillonTest::TempFolder temp;
    // The temp path less its last character; LogRoot adds its own backslash after it.
    std::wstring dataFolder = temp.path().substr(0, temp.path().size() - 1);
    std::shared_ptr<QuillonTest::FixedEnvironment> environment = std::make_shared<QuillonTest::FixedEnvironment>();
    // The module whose file name fills the module piece of each line.
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");

    std::unique_ptr<CLogging> NewLogger(const std::wstring& folder)
    {
        return std::make_unique<CLogging>(std::make_shared<QuillonTest::FixedDataFolder>(folder), environment);
    }
    std::unique_ptr<CLogging> NewLogger() { return NewLogger(dataFolder); }

    std::wstring LogRoot() const { return dataFolder + L"\\Zelvora\\ZVLOGS\\"; }
    // The folder of this program's logs for an application.
    std::wstring AppFolder(const std::wstring& app) const { return LogRoot() + app + L"\\file_logger_tests\\"; }
    // The index follows "00", so index 2 gives file_logger_tests002.log.
    std::wstring LogFile(const std::wstring& app, int index) const
    {
        return AppFolder(app) + L"file_logger_tests00" + std::to_wstring(index) + L".log";
    }
    std::wstring AppConfig(const std::wstring& app) const { return AppFolder(app) + L"log.ini"; }
    std::wstring GlobalConfig() const { return LogRoot() + L"log.ini"; }
};

TEST_F(FileLogger, WritesUtf16LinesIntoTheApplicationFolder)
{
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", kernel32, nullptr, nullptr), 0u);
    EXPECT_EQ(logger->Log(L"C:\\src\\Module.cpp", L"Ns::Function", 12, 4, L"first"), 0u);
    // Changing the shared environment moves the clock for later records without a new logger.
    environment->time.wHour = 9;
    EXPECT_EQ(logger->Log(L"C:\\src\\Module.cpp", L"Ns::Function", 13, 3, L"second\n"), 0u);

    const auto file = ReadLogFile(LogFile(L"TestApp", 0));
    EXPECT_TRUE(file.byteOrderMark);
    EXPECT_EQ(file.text, L"03/07/2024 01:05:09 PM$ -- (Error)$ [   kernel32.dll]$ first\r\n"
                         L"03/07/2024 09:05:09 AM$ -- (Information)$ [   kernel32.dll]$ second\n");
    // Without option 1 nothing goes to the debugger output.
    EXPECT_TRUE(environment->debugOutput().empty());
}

TEST_F(FileLogger, NamesTheFileAfterTheComponentAndTheModuleAfterTheExecutable)
{
    auto logger = NewLogger();
    // With no application and no module, the files go directly under file_logger_tests, the
    // component joins the file name after an underscore, and the executable's name, cut to 15
    // characters, fills the module piece.
    ASSERT_EQ(logger->Initialize(nullptr, nullptr, L"Part", nullptr), 0u);
    EXPECT_EQ(logger->Log(nullptr, nullptr, 0, 5, L"text"), 0u);
    const auto file = ReadLogFile(LogRoot() + L"file_logger_tests\\file_logger_tests_Part000.log");
    EXPECT_TRUE(file.byteOrderMark);
    EXPECT_EQ(file.text, L"03/07/2024 01:05:09 PM$ -- (Critical)$ [file_logger_tes]$ text\r\n");
}

TEST_F(FileLogger, TakesItsOptionsFromTheConfiguration)
{
    WriteLogSetting(AppConfig(L"TestApp"), L"Options", 1 | 4 | 8 | 16 | 32);
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", kernel32, nullptr, nullptr), 0u);
    EXPECT_EQ(logger->Log(L"C:\\src\\Module.cpp", L"Ns::Function", 12, 4, L"all"), 0u);

    const std::wstring line = std::wstring(kErrorHead) +
                              L" [   kernel32.dll]$ [PID: 1234 TID:   42]$ [          Module.cpp:   12]$"
                              L" [                            Ns::Function()]$ all\r\n";
    EXPECT_EQ(ReadLogFile(LogFile(L"TestApp", 0)).text, line);
    // Option 1 sends the same line, line end included, to the debugger output.
    EXPECT_EQ(environment->debugOutput(), std::vector<std::wstring>{line});
}

TEST_F(FileLogger, FiltersLevelsBelowTheSeverity)
{
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", kernel32, nullptr, nullptr), 0u);
    const struct {
        DWORD level;
        BOOL enabled;
    } levels[] = {{1, FALSE}, {2, FALSE}, {3, TRUE}, {4, TRUE}, {6, TRUE}};
    // The default severity is 3 and levels at or above it pass, so 1 and 2 are off.
    for (const auto& l : levels) {
        EXPECT_EQ(logger->IsLevelEnabled(l.level), l.enabled) << l.level;
    }
    // LogFormat filters by level and by the enabled flag before formatting; %s takes a wide string
    // here.
    logger->LogFormat(2, L"f.cpp", L"f", 1, L"dropped %d", 1);
    logger->LogFormat(4, L"f.cpp", L"f", 1, L"kept %s %d", L"wide", 2);
    logger->EnableLogging(false);
    EXPECT_FALSE(logger->IsLoggingEnabled());
    // Dropped because logging is disabled, though level 4 passes the severity.
    logger->LogFormat(4, L"f.cpp", L"f", 1, L"disabled");
    // Log itself asks neither the severity nor the enabled flag.
    EXPECT_EQ(logger->Log(L"f.cpp", L"f", 1, 1, L"direct"), 0u);

    EXPECT_EQ(ReadLogFile(LogFile(L"TestApp", 0)).text,
              std::wstring(kErrorHead) + L" [   kernel32.dll]$ kept wide 2\r\n"
                                         L"03/07/2024 01:05:09 PM$ -- (Normal)$ [   kernel32.dll]$ direct\r\n");
}

TEST_F(FileLogger, SeverityZeroFromTheConfigurationPassesEveryLevel)
{
    WriteLogSetting(AppConfig(L"TestApp"), L"Severity", 0);
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    // A configured 0 is kept, although SetSeverity moves 0 up to 1.
    EXPECT_EQ(logger->GetSeverity(), 0u);
    EXPECT_TRUE(logger->IsLevelEnabled(1));
}

TEST_F(FileLogger, RefusesRecordsItCannotWriteWithoutTouchingTheFiles)
{
    auto logger = NewLogger();
    // Before Initialize every Log is refused with 87.
    EXPECT_EQ(logger->Log(L"f.cpp", L"f", 1, 4, L"not initialised"), 87u);
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(logger->Log(L"f.cpp", L"f", 1, 0, L"level 0"), 87u);
    EXPECT_EQ(logger->Log(L"f.cpp", L"f", 1, 7, L"level 7"), 87u);
    EXPECT_EQ(logger->Log(L"f.cpp", L"f", 1, 4, L""), 87u);
    EXPECT_EQ(logger->Log(L"f.cpp", L"f", 1, 4, nullptr), 87u);
    // None of the refused calls created the first log file.
    EXPECT_FALSE(FileExists(LogFile(L"TestApp", 0)));
}

// Makes a log file full: appends bytes until it holds at least the default
// largest size.
void Fill(const std::wstring& path)
{
    const std::string filler(0x40000, 'x');
    std::string bytes = QuillonTest::ReadFileBytes(path);
    QuillonTest::WriteFileBytes(path, bytes + filler);
}

TEST_F(FileLogger, RotatesThroughItsFilesAndStartsEachWithAByteOrderMark)
{
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    // With the default three files, indexes run 0, 1, 2 and back to 0.
    ASSERT_EQ(logger->GetMaxEntries(), 3u);
    const std::wstring config = AppConfig(L"TestApp");
    const auto recordIn = [&](int index, const std::wstring& text) {
        const auto file = ReadLogFile(LogFile(L"TestApp", index));
        EXPECT_TRUE(file.byteOrderMark) << index;
        return file.text.find(L" " + text + L"\r\n") != std::wstring::npos;
    };
    DWORD index = 99;

    ASSERT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"r0"), 0u);
    EXPECT_TRUE(recordIn(0, L"r0"));
    // LastLogIdx is not written until the first rotation.
    EXPECT_FALSE(ReadLogSetting(config, L"LastLogIdx", index));

    const struct {
        int next;
        const wchar_t* text;
    } steps[] = {{1, L"r1"}, {2, L"r2"}, {0, L"r3"}};
    int current = 0;
    for (const auto& step : steps) {
        // Filling the current file makes the next Log move on; when it comes back to file 0 the
        // file is started afresh, so it holds only its mark and r3.
        Fill(LogFile(L"TestApp", current));
        ASSERT_EQ(logger->Log(nullptr, nullptr, 0, 4, step.text), 0u) << step.text;
        // Each rotation stores the new index in the application's log.ini.
        EXPECT_TRUE(ReadLogSetting(config, L"LastLogIdx", index));
        EXPECT_EQ(index, static_cast<DWORD>(step.next)) << step.text;
        const auto file = ReadLogFile(LogFile(L"TestApp", step.next));
        EXPECT_TRUE(file.byteOrderMark) << step.text;
        EXPECT_EQ(file.text, std::wstring(kErrorHead) + L" [file_logger_tes]$ " + step.text + L"\r\n");
        current = step.next;
    }
    // A file below the largest size takes the next record as well.
    ASSERT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"r4"), 0u);
    EXPECT_TRUE(recordIn(0, L"r3") && recordIn(0, L"r4"));

    // An index beyond the number of files starts over at 0, with a new file.
    WriteLogSetting(config, L"LastLogIdx", 7);
    // The new logger reads LastLogIdx 7 at start; 7 is not below the 3 files, so it starts over at
    // 0, replaces r3 and r4 with r5 and writes 0 back.
    logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"r5"), 0u);
    EXPECT_EQ(ReadLogFile(LogFile(L"TestApp", 0)).text, std::wstring(kErrorHead) + L" [file_logger_tes]$ r5\r\n");
    EXPECT_TRUE(ReadLogSetting(config, L"LastLogIdx", index));
    EXPECT_EQ(index, 0u);
}

TEST_F(FileLogger, LoggersSharingTheFilesFollowEachOthersRotation)
{
    // Two loggers of the files, as two processes have them.
    auto first = NewLogger();
    // Both loggers start on file 0 with no stored index.
    auto second = NewLogger();
    ASSERT_EQ(first->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(second->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(first->Log(nullptr, nullptr, 0, 4, L"first"), 0u);
    Fill(LogFile(L"TestApp", 0));
    // second finds file 0 full, moves to file 1 and stores index 1.
    ASSERT_EQ(second->Log(nullptr, nullptr, 0, 4, L"second"), 0u);
    // first still had file 0 as its current file, but it takes the stored index and writes to file
    // 1 instead of rotating again, so file 2 is never made.
    ASSERT_EQ(first->Log(nullptr, nullptr, 0, 4, L"first again"), 0u);

    EXPECT_EQ(ReadLogFile(LogFile(L"TestApp", 1)).text,
              std::wstring(kErrorHead) + L" [file_logger_tes]$ second\r\n" + kErrorHead +
                  L" [file_logger_tes]$ first again\r\n");
    EXPECT_FALSE(FileExists(LogFile(L"TestApp", 2)));
}

TEST_F(FileLogger, FollowsAnIndexWrittenWhereThereWasNoConfiguration)
{
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"before"), 0u);
    // Writing the first record alone does not create log.ini.
    ASSERT_FALSE(FileExists(AppConfig(L"TestApp")));
    // Written from outside after the logger started; the next Log still picks it up.
    WriteLogSetting(AppConfig(L"TestApp"), L"LastLogIdx", 1);
    ASSERT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"after"), 0u);
    EXPECT_EQ(ReadLogFile(LogFile(L"TestApp", 1)).text, std::wstring(kErrorHead) + L" [file_logger_tes]$ after\r\n");
}

TEST_F(FileLogger, AnInvalidValueIsReplacedInTheFileThatHoldsIt)
{
    WriteLogSetting(AppConfig(L"TestApp"), L"MaxSize", 100);
    WriteLogSetting(GlobalConfig(), L"MaxSize", 0x80000);
    WriteLogSetting(GlobalConfig(), L"Severity", 9);
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    // The application's 100 is below the smallest size, so it becomes the default 0x40000 rather
    // than falling back to the global 0x80000.
    EXPECT_EQ(logger->GetMaxSize(), 0x40000u);
    // The global 9 is out of range and is replaced by the default 3.
    EXPECT_EQ(logger->GetSeverity(), 3u);

    DWORD value = 0;
    EXPECT_TRUE(ReadLogSetting(AppConfig(L"TestApp"), L"MaxSize", value));
    EXPECT_EQ(value, 0x40000u);
    EXPECT_TRUE(ReadLogSetting(GlobalConfig(), L"Severity", value));
    EXPECT_EQ(value, 3u);
    // Each file is repaired only where it was wrong.
    EXPECT_TRUE(ReadLogSetting(GlobalConfig(), L"MaxSize", value));
    EXPECT_EQ(value, 0x80000u);
    // Repairing the global file added no Severity to the application file.
    EXPECT_FALSE(ReadLogSetting(AppConfig(L"TestApp"), L"Severity", value));
}

TEST_F(FileLogger, TheApplicationFileHidesTheGlobalOne)
{
    WriteLogSetting(GlobalConfig(), L"MaxEntries", 50);
    WriteLogSetting(GlobalConfig(), L"Severity", 1);
    WriteLogSetting(GlobalConfig(), L"Enable", 0);
    WriteLogSetting(AppConfig(L"TestApp"), L"MaxEntries", 7);
    WriteLogSetting(AppConfig(L"TestApp"), L"MaxSize", 0xA00000);
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    // Each key comes from the application file when it has one and from the global file otherwise:
    // MaxEntries and MaxSize from the first, Severity and Enable from the second.
    EXPECT_EQ(logger->GetMaxEntries(), 7u);
    EXPECT_EQ(logger->GetMaxSize(), 0xA00000u);
    EXPECT_EQ(logger->GetSeverity(), 1u);
    EXPECT_FALSE(logger->IsLoggingEnabled());
}

TEST_F(FileLogger, PlainAndCorruptedValuesCountAsMissing)
{
    WriteLogSetting(GlobalConfig(), L"MaxEntries", 50);
    const std::wstring app = AppConfig(L"TestApp");
    WriteLogSetting(app, L"Severity", 5);
    // Its payload no longer matches the digest in its header.
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Config", L"Severity", L"0100000001", app.c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Config", L"MaxEntries", L"9", app.c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Config", L"MaxSize", L"100", app.c_str()));
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"TestApp", nullptr, nullptr, nullptr), 0u);
    // The plain MaxEntries counts as missing, so the global 50 applies; Severity falls back to the
    // default 3 and MaxSize to 0x40000.
    EXPECT_EQ(logger->GetMaxEntries(), 50u);
    EXPECT_EQ(logger->GetSeverity(), 3u);
    EXPECT_EQ(logger->GetMaxSize(), 0x40000u);
    // Nothing was written back over what could not be read.
    wchar_t plain[16] = {};
    ::GetPrivateProfileStringW(L"Config", L"MaxSize", L"", plain, 16, app.c_str());
    // Unlike a readable but out-of-range value, an unreadable one is left untouched.
    EXPECT_STREQ(plain, L"100");
}

TEST_F(FileLogger, AFolderThatCannotBeMadeSilencesTheLoggerForGood)
{
    // LogRoot must exist before the obstacle file can be written into it.
    ASSERT_EQ(::SHCreateDirectoryExW(nullptr, LogRoot().c_str(), nullptr), ERROR_SUCCESS);
    // A file where the application's folder should be.
    const std::wstring obstacle = LogRoot() + L"Blocked";
    QuillonTest::WriteFileBytes(obstacle, "x");
    auto logger = NewLogger();
    // Initialize does not create the folder, so the failure shows only on the first Log.
    ASSERT_EQ(logger->Initialize(L"Blocked", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"lost"), 87u);
    EXPECT_FALSE(logger->IsLoggingEnabled());
    // After that failure logging is off and the severity is 10000, above every level, so even
    // level 6 is refused.
    EXPECT_EQ(logger->GetSeverity(), 10000u);
    EXPECT_FALSE(logger->IsLevelEnabled(6));

    ASSERT_TRUE(::DeleteFileW(obstacle.c_str()));
    // The logger does not try again once the obstacle is gone.
    EXPECT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"still lost"), 87u);
    EXPECT_FALSE(FileExists(AppFolder(L"Blocked")));
}

TEST_F(FileLogger, InitializeTwiceKeepsTheFirstSetUp)
{
    WriteLogSetting(AppConfig(L"First"), L"MaxEntries", 7);
    WriteLogSetting(AppConfig(L"Second"), L"MaxEntries", 9);
    auto logger = NewLogger();
    ASSERT_EQ(logger->Initialize(L"First", nullptr, nullptr, nullptr), 0u);
    // The second Initialize is refused with 20001 and changes nothing.
    EXPECT_EQ(logger->Initialize(L"Second", nullptr, nullptr, nullptr), 20001u);
    EXPECT_EQ(logger->GetMaxEntries(), 7u);
    EXPECT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"where"), 0u);
    EXPECT_TRUE(FileExists(LogFile(L"First", 0)));
    EXPECT_FALSE(FileExists(LogFile(L"Second", 0)));

    EXPECT_EQ(logger->Uninitialize(), 0u);
    // Uninitialize brings the settings back to their defaults.
    EXPECT_EQ(logger->GetMaxEntries(), 3u);
    EXPECT_EQ(logger->Log(nullptr, nullptr, 0, 4, L"after"), 87u);
    // Uninitialize on a logger that is not initialised gives 20002.
    EXPECT_EQ(logger->Uninitialize(), 20002u);
    // After Uninitialize, a new Initialize takes the other application's settings.
    EXPECT_EQ(logger->Initialize(L"Second", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(logger->GetMaxEntries(), 9u);
}

TEST_F(FileLogger, RefusesNamesThatAreEmptyOrLeaveTheLogFolder)
{
    const struct {
        const wchar_t* application;
        const wchar_t* component;
    } cases[] = {{L"", nullptr}, {nullptr, L""}, {L"..", nullptr}, {L"a\\b", nullptr},
                 {L"..\\..\\x", nullptr}, {L"c:x", nullptr}, {L"App", L"x/y"}, {L"App", L"."}};
    // Each case is refused with 87, whether the bad name is the application or the component.
    for (const auto& c : cases) {
        auto logger = NewLogger();
        EXPECT_EQ(logger->Initialize(c.application, nullptr, c.component, nullptr), 87u)
            << (c.application ? c.application : L"(null)") << " " << (c.component ? c.component : L"(null)");
        // A refused Initialize leaves the logger uninitialised, so Uninitialize gives 20002.
        EXPECT_EQ(logger->Uninitialize(), 20002u);
    }
    // Without a data folder there is nowhere to log.
    EXPECT_EQ(NewLogger(L"")->Initialize(L"App", nullptr, nullptr, nullptr), 87u);
}

TEST_F(FileLogger, GetDataFolderCopiesAsMuchAsFits)
{
    auto logger = NewLogger(L"C:\\Data");
    EXPECT_EQ(logger->GetDataFolder(nullptr, 10), 87u);
    wchar_t buffer[8];
    // C:\Data has 7 characters, so a buffer of 8 holds it with its null.
    EXPECT_EQ(logger->GetDataFolder(buffer, 8), 0u);
    EXPECT_STREQ(buffer, L"C:\\Data");
    // A buffer of 4 gets the first 3 characters and a null, and the call returns 122.
    EXPECT_EQ(logger->GetDataFolder(buffer, 4), 122u);
    EXPECT_STREQ(buffer, L"C:\\");
    // An empty data folder gives 87.
    EXPECT_EQ(NewLogger(L"")->GetDataFolder(buffer, 8), 87u);
}

// Ranges seen here: MaxEntries 2 to 100, MaxSize 0x40000 to 0xA00000, Severity 1 to 6; a value
// outside its range is moved to the nearest end.
TEST_F(FileLogger, SettersClampToTheirRanges)
{
    auto logger = NewLogger();
    const struct {
        void (CLogging::*set)(DWORD);
        DWORD (CLogging::*get)();
        DWORD given;
        DWORD kept;
    } cases[] = {
        {&CLogging::SetMaxEntries, &CLogging::GetMaxEntries, 1, 2},
        {&CLogging::SetMaxEntries, &CLogging::GetMaxEntries, 100, 100},
        {&CLogging::SetMaxEntries, &CLogging::GetMaxEntries, 101, 100},
        {&CLogging::SetMaxSize, &CLogging::GetMaxSize, 100, 0x40000},
        {&CLogging::SetMaxSize, &CLogging::GetMaxSize, 0x50000, 0x50000},
        {&CLogging::SetMaxSize, &CLogging::GetMaxSize, 0xA00001, 0xA00000},
        {&CLogging::SetSeverity, &CLogging::GetSeverity, 0, 1},
        {&CLogging::SetSeverity, &CLogging::GetSeverity, 5, 5},
        {&CLogging::SetSeverity, &CLogging::GetSeverity, 7, 6},
    };
    // Each case calls its setter and getter through member pointers on the same logger, so the
    // cases of one setting run one after another on the same value.
    for (size_t i = 0; i < std::size(cases); ++i) {
        ((*logger).*cases[i].set)(cases[i].given);
        EXPECT_EQ(((*logger).*cases[i].get)(), cases[i].kept) << "case " << i;
    }
}

}  // namespace
