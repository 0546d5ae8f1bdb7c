// quillon-host logs --follow: a log folder of its own under the prefix's
// program-data folder, written the way the file logger writes it.

#include "Logging/LogPaths.h"
#include "kdrcmn/SandboxFixture.h"
#include "registry/CObfuscatedIniReader.h"
#include "wrappers/MutexWait.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

namespace {

using Tessel::UniqueFile;
using Tessel::UniqueKernelHandle;

// Writes as the file logger does: shared with readers, a new file with the
// byte-order mark.
void AppendText(const std::wstring& path, const std::wstring& text, bool created)
{
    // CREATE_ALWAYS starts a new file from empty, while later appends open the existing one, and
    // FILE_APPEND_DATA puts every write at the end. Sharing both read and write lets the host read
    // while this function writes.
    UniqueFile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  created ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    // FF FE is the UTF-16 little-endian byte-order mark, and the text follows as the raw bytes of
    // its wchar_t units.
    std::string bytes = created ? "\xFF\xFE" : "";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// Waits until the file holds the text (as UTF-8), up to timeoutMs.
bool WaitForOutput(const std::wstring& path, const std::string& text, DWORD timeoutMs = 20000)
{
    // Polls every 100 ms and re-reads the whole file each time, so the default timeout allows 200
    // polls.
    for (DWORD waited = 0; waited < timeoutMs; waited += 100) {
        if (QuillonTest::ReadFileBytes(path).find(text) != std::string::npos) {
            return true;
        }
        ::Sleep(100);
    }
    return false;
}

TEST(HostLogs, FollowPrintsNewRecordsAndMovesOnWithTheLogger)
{
    // The process id makes the application name unique to this run; its folder tree is removed at
    // the end.
    const std::wstring application = L"FollowTest" + std::to_wstring(::GetCurrentProcessId());
    Basalt::ShlObjAPI shell;
    wchar_t dataFolder[MAX_PATH];
    ASSERT_EQ(ETWLogging::GetProgramDataFolder(shell, dataFolder, MAX_PATH), 0u);
    ETWLogging::LogPaths paths;
    ASSERT_EQ(ETWLogging::DeriveLogPaths(dataFolder, application.c_str(), L"follow-probe", nullptr, paths), 0u);
    ASSERT_EQ(::SHCreateDirectoryExW(nullptr, paths.folder.c_str(), nullptr), ERROR_SUCCESS);
    AppendText(paths.FileName(0), L"one \u00e9\r\n", true);

    QuillonTest::TempFolder temp;
    const std::wstring output = temp.path() + L"follow.txt";
    // The output handle is inheritable, and process creation passes TRUE for inheritance, so the
    // host writes its stdout and stderr straight into this file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueFile out(::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(out.valid());
    const std::wstring host = QuillonTest::BinFolder() + L"quillon-host.exe";
    std::wstring commandLine = L"\"" + host + L"\" logs --app " + application + L" --process follow-probe --follow 120";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = out.get();
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessW(host.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &started));
    UniqueKernelHandle process(started.hProcess);
    UniqueKernelHandle thread(started.hThread);

    // The host prints the UTF-16 log text as UTF-8, so é appears as the two bytes C3 A9.
    EXPECT_TRUE(WaitForOutput(output, "one \xC3\xA9\r\n"));
    AppendText(paths.FileName(0), L"two\r\n", false);
    EXPECT_TRUE(WaitForOutput(output, "two\r\n"));
    // The logger moves on to the next file.
    AppendText(paths.FileName(1), L"three\r\n", true);
    {
        // The named mutex derived from the process name is held while the last-log index in the
        // app config is set to 1. After that the host prints the second file.
        UniqueKernelHandle mutex(::CreateMutexW(nullptr, FALSE, ETWLogging::LogMutexName(L"follow-probe").c_str()));
        Tessel::MutexWait lock(mutex.get(), 7000);
        Basalt::CObfuscatedIniReader config(true);
        config.LoadFile(paths.appConfig);
        ASSERT_TRUE(config.SetDWORD(ETWLogging::kLogConfigSection, ETWLogging::kLastLogIndexKey, 1));
    }
    EXPECT_TRUE(WaitForOutput(output, "three\r\n"));

    ::TerminateProcess(process.get(), 0);
    ::WaitForSingleObject(process.get(), 10000);
    // The host is stopped before the comparison, so no further output can arrive.
    const std::string printed = QuillonTest::ReadFileBytes(output);
    const std::wstring firstFile = paths.FileName(0);
    const std::wstring secondFile = paths.FileName(1);
    // Each wide character is narrowed one by one, which matches the host's text for paths made of
    // ASCII characters.
    const std::string first(firstFile.begin(), firstFile.end());
    const std::string second(secondFile.begin(), secondFile.end());
    // Each file is announced on a line of its own: "-- " before the first and "-- now " when the
    // host moves on.
    EXPECT_EQ(printed, "-- " + first + "\r\none \xC3\xA9\r\ntwo\r\n-- now " + second + "\r\nthree\r\n");

    QuillonTest::RemoveFolderTree(paths.root + application);
}

}  // namespace
