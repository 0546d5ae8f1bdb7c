// Several processes of one executable, each with several threads, write into
// the same log files. The program runs itself a second time as a writer:
//   file_logger_writers_tests --writer DATAFOLDER TAG COUNT
#include "Logging/CLogging.h"
#include "Logging/FileLoggerSupport.h"
#include "Logging/LogFormat.h"
#include "kdrcmn/SandboxFixture.h"
#include "wrappers/ModulePath.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The application name given to Initialize, which also appears in the log folder path below.
constexpr const wchar_t* kApplication = L"Writers";
constexpr int kThreadsPerProcess = 2;
constexpr int kRecordsPerThread = 150;
constexpr size_t kPadding = 1000;
// 0x40000 bytes per file. Each record is about 2 KB, and 2 processes × 2 threads × 150 records
// make 600 of them, so several files fill.
constexpr DWORD kMaxSize = 0x40000;
// More entries than the run needs, so no file index is reused; LastLogIdx is checked against this.
constexpr DWORD kMaxEntries = 20;

// "<tag><thread> #<sequence> " and the padding: about 2 KB a line, so that
// the records fill several files.
std::wstring RecordText(const std::wstring& tag, int thread, int sequence)
{
    // For example, tag "A", thread 1 and sequence 7 give "A1 #00007 " followed by 1000 x's. The
    // five-digit sequence makes the first ten characters unique for each record.
    return ETWLogging::Format(L"%s%d #%05d ", tag.c_str(), thread, sequence) + std::wstring(kPadding, L'x');
}

// Writes the records of one process: each thread its numbered set.
int WriteRecords(const std::wstring& dataFolder, const std::wstring& tag, int count)
{
    // Both processes pass the same dataFolder, so they write into one set of files.
    ETWLogging::CLogging logger(std::make_shared<QuillonTest::FixedDataFolder>(dataFolder));
    // Exit codes: 3 if initialisation fails, 4 if any Log call fails, 0 otherwise; the parent
    // checks the child's code.
    if (logger.Initialize(kApplication, nullptr, nullptr, nullptr) != 0) {
        return 3;
    }
    std::vector<std::thread> threads;
    // One counter per thread, each written only by its own thread.
    std::vector<int> failures(kThreadsPerProcess, 0);
    for (int t = 0; t < kThreadsPerProcess; ++t) {
        // t is captured by value so each thread keeps its own index; everything else is captured
        // by reference.
        threads.emplace_back([&, t] {
            for (int n = 0; n < count; ++n) {
                const std::wstring text = RecordText(tag, t, n);
                // Level 4, which the line check later expects to see as "(Error)".
                if (logger.Log(L"ManyWritersTest.cpp", L"WriteRecords", 1, 4, text.c_str()) != 0) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int failed : failures) {
        if (failed != 0) {
            return 4;
        }
    }
    return 0;
}

std::wstring Quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

TEST(ManyWriters, TwoProcessesOfTwoThreadsLoseNothingAndRotateInOrder)
{
    QuillonTest::TempFolder temp;
    // Drops the last character of temp.path(); the data folder is joined below with its own
    // leading backslash.
    const std::wstring dataFolder = temp.path().substr(0, temp.path().size() - 1);
    // The folder the file logger is expected to use: the data folder, then Zelvora\ZVLOGS, the
    // application name and the executable's name.
    const std::wstring folder = dataFolder + L"\\Zelvora\\ZVLOGS\\Writers\\file_logger_writers_tests\\";
    // The limits are written to log.ini before either writer starts.
    QuillonTest::WriteLogSetting(folder + L"log.ini", L"MaxSize", kMaxSize);
    QuillonTest::WriteLogSetting(folder + L"log.ini", L"MaxEntries", kMaxEntries);

    const std::wstring self = Tessel::ModuleFilePath(nullptr);
    ASSERT_FALSE(self.empty());
    // Both paths are quoted so spaces survive; the child writes tag B while this process writes
    // tag A.
    std::wstring commandLine = Quoted(self) + L" --writer " + Quoted(dataFolder) + L" B " +
                               std::to_wstring(kRecordsPerThread);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW needs a writable command-line buffer, hence &commandLine[0].
    ASSERT_TRUE(::CreateProcessW(self.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &started));
    Tessel::UniqueKernelHandle process(started.hProcess);
    Tessel::UniqueKernelHandle thread(started.hThread);

    // The parent writes while the child runs, then waits up to two minutes for the child.
    EXPECT_EQ(WriteRecords(dataFolder, L"A", kRecordsPerThread), 0);
    ASSERT_EQ(::WaitForSingleObject(process.get(), 120000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &exitCode));
    EXPECT_EQ(exitCode, 0u);

    DWORD last = 0;
    // LastLogIdx is the index of the last file written. At least 3 means four files or more, and
    // below kMaxEntries means the indexes never wrapped.
    ASSERT_TRUE(QuillonTest::ReadLogSetting(folder + L"log.ini", L"LastLogIdx", last));
    ASSERT_GE(last, 3u) << "the records should fill several files";
    ASSERT_LT(last, kMaxEntries) << "no file may have been started over";

    // Each writer's records, in the order of the files and of the lines.
    std::map<std::wstring, std::vector<int>> sequences;
    std::set<std::wstring> seen;
    const std::wstring padding(kPadding, L'x');
    for (DWORD index = 0; index <= last; ++index) {
        const std::wstring path = folder + ETWLogging::Format(L"file_logger_writers_tests%03u.log", index);
        const QuillonTest::LogFileText file = QuillonTest::ReadLogFile(path);
        EXPECT_TRUE(file.byteOrderMark) << index;
        // Size on disk: 2 bytes for the byte order mark plus two bytes per character.
        const LONGLONG bytes = 2 + static_cast<LONGLONG>(file.text.size() * sizeof(wchar_t));
        if (index < last) {
            // Moved on only once full, and by no more than one record past full.
            EXPECT_GE(bytes, static_cast<LONGLONG>(kMaxSize)) << index;
            // The allowance 2 × (1000 + 100) is 2200 bytes, about one record.
            EXPECT_LT(bytes, static_cast<LONGLONG>(kMaxSize + 2 * (kPadding + 100))) << index;
        }
        size_t position = 0;
        while (position < file.text.size()) {
            const size_t end = file.text.find(L"\r\n", position);
            // Every line, the last included, must end in CRLF; a line without one is a partly
            // written record.
            ASSERT_NE(end, std::wstring::npos) << "a torn line at the end of file " << index;
            const std::wstring line = file.text.substr(position, end - position);
            position = end + 2;
            // "<time>$ -- (Error)$ [<module>]$ <tag><thread> #<sequence> <padding>"
            const std::wstring marker = L"$ -- (Error)$ [file_logger_wri]$ ";
            const size_t head = line.find(marker);
            ASSERT_EQ(head, 22u) << line.substr(0, 80);
            const std::wstring text = line.substr(head + marker.size());
            wchar_t tag[3] = {};
            int sequence = -1;
            // %2ls reads the tag letter and the thread digit, such as "A1", and %d reads the
            // sequence.
            ASSERT_EQ(std::swscanf(text.c_str(), L"%2ls #%d", tag, &sequence), 2) << text.substr(0, 20);
            // Rebuilding the text from its parsed parts checks that the padding arrived whole.
            EXPECT_EQ(text, RecordText(std::wstring(1, tag[0]), tag[1] - L'0', sequence)) << text.substr(0, 20);
            // A repeated ten-character prefix means a record was written twice.
            EXPECT_TRUE(seen.insert(text.substr(0, 10)).second) << "twice: " << text.substr(0, 10);
            // Sequences are kept per tag and thread, in file and line order; each must then read 0
            // to 149, proving order survived the moves from file to file.
            sequences[std::wstring(tag)].push_back(sequence);
        }
    }
    // No file exists past the last index.
    EXPECT_FALSE(QuillonTest::FileExists(folder + ETWLogging::Format(L"file_logger_writers_tests%03u.log", last + 1)));

    // Four writers: A0, A1, B0 and B1.
    ASSERT_EQ(sequences.size(), 4u);
    for (const auto& [writer, numbers] : sequences) {
        ASSERT_EQ(numbers.size(), static_cast<size_t>(kRecordsPerThread)) << writer;
        for (int n = 0; n < kRecordsPerThread; ++n) {
            EXPECT_EQ(numbers[n], n) << writer;
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Writer mode takes exactly four arguments after the program name, and the exit code is
    // WriteRecords' result.
    if (argc == 5 && std::wcscmp(argv[1], L"--writer") == 0) {
        return WriteRecords(argv[2], argv[3], std::stoi(argv[4]));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
