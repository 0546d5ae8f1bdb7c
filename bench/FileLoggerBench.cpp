// quillon-bench-filelog: records per second of the file logger against a
// plain loop that does the least any writer sharing the files must do, in one
// run.
//
// The file logger writes Error records of about 100 characters, with its
// default options, into a data folder of its own under %TEMP% (log.ini there
// lets a file grow to 10 MiB, so that no round rotates). The plain loop takes
// the same named mutex, opens a file beside the logger's, appends the same
// bytes and closes it again, for each record. Goal: at least half the plain
// loop's rate.

#include "Logging/CLogging.h"
#include "Logging/LogFile.h"
#include "Logging/LogRecord.h"
#include "Logging/LogSettings.h"
#include "bench/BenchRounds.h"
#include "registry/CObfuscatedIniReader.h"
#include "wrappers/ComOwners.h"
#include "wrappers/ModulePath.h"
#include "wrappers/MutexWait.h"
#include "wrappers/UniqueHandle.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kRounds = 15;
constexpr int kRecordsPerRound = 200;
constexpr double kGoal = 0.5;
constexpr const wchar_t* kApplication = L"QuillonBench";
constexpr const wchar_t* kText =
    L"Request RVX.UI.ShowScreen delivered: firewall.settings maps to firewall_settings, helper answered 0.";

// The program-data folder, moved to a folder of the run's own.
class BenchDataFolder : public Basalt::ShlObjAPI {
public:
    explicit BenchDataFolder(std::wstring folder) : folder_(std::move(folder)) {}
    HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path) override
    {
        const size_t bytes = (folder_.size() + 1) * sizeof(wchar_t);
        *path = static_cast<PWSTR>(::CoTaskMemAlloc(bytes));
        if (*path == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(*path, folder_.c_str(), bytes);
        return S_OK;
    }

private:
    std::wstring folder_;
};

// One record the plain way: mutex, open, append, close.
class PlainWriter {
public:
    PlainWriter(const std::wstring& mutexName, std::wstring path, std::wstring line)
        : mutex_(::CreateMutexW(nullptr, FALSE, mutexName.c_str())), path_(std::move(path)), line_(std::move(line))
    {
    }
    bool ready() const { return mutex_.valid(); }
    bool write() const
    {
        Tessel::MutexWait lock(mutex_.get(), ETWLogging::kLogMutexWaitMs);
        Tessel::UniqueFile file(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE, nullptr));
        return file && ::SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_END) &&
               ETWLogging::AppendRecordLine(file.get(), line_) == 0;
    }

private:
    Tessel::UniqueKernelHandle mutex_;
    std::wstring path_;
    std::wstring line_;
};

// Removes what a run leaves: the two log files, log.ini and their folders up
// to the data folder.
void CleanUp(const ETWLogging::LogPaths& paths, const std::wstring& dataFolder)
{
    for (const std::wstring& file : {paths.FileName(0), paths.folder + L"\\plain.log", paths.appConfig}) {
        ::DeleteFileW(file.c_str());
    }
    for (std::wstring folder = paths.folder; folder.size() > dataFolder.size();
         folder.resize(folder.find_last_of(L'\\'))) {
        ::RemoveDirectoryW(folder.c_str());
    }
    ::RemoveDirectoryW(dataFolder.c_str());
}

int Run(const std::wstring& dataFolder, ETWLogging::LogPaths& paths)
{
    ETWLogging::CLogging logger(std::make_shared<BenchDataFolder>(dataFolder));
    // First to learn the paths, then again with the log.ini written there.
    if (logger.Initialize(kApplication, nullptr, nullptr, nullptr) != 0) {
        std::printf("the file logger cannot be initialised\n");
        return 1;
    }
    paths = logger.Paths();
    ::SHCreateDirectoryExW(nullptr, paths.folder.c_str(), nullptr);
    Basalt::CObfuscatedIniReader config(true);
    config.LoadFile(paths.appConfig);
    if (!config.SetDWORD(ETWLogging::kLogConfigSection, L"MaxSize", ETWLogging::kLargestMaxSize) ||
        logger.Uninitialize() != 0 || logger.Initialize(kApplication, nullptr, nullptr, nullptr) != 0 ||
        logger.GetMaxSize() != ETWLogging::kLargestMaxSize) {
        std::printf("the benchmark's log.ini cannot be set up\n");
        return 1;
    }

    ETWLogging::RecordFields fields{};
    ::GetLocalTime(&fields.time);
    fields.level = ETWLogging::kLevelError;
    fields.module = L"quillon-bench-f";
    fields.text = kText;
    fields.options = ETWLogging::kDefaultOptions;
    std::wstring line;
    ETWLogging::BuildRecordLine(fields, line);
    const PlainWriter plain(ETWLogging::LogMutexName(ETWLogging::ProcessNameOf(Tessel::ModuleFilePath(nullptr))),
                            paths.folder + L"\\plain.log", line);
    if (!plain.ready()) {
        std::printf("the mutex cannot be made\n");
        return 1;
    }

    bool failed = false;
    const auto figures = QuillonBench::Alternate(
        kRounds, kRecordsPerRound,
        [&](int) { failed = logger.Log(L"FileLoggerBench.cpp", L"Bench::Record", 42, 4, kText) != 0 || failed; },
        [&](int) { failed = !plain.write() || failed; });
    if (failed) {
        std::printf("a record could not be written\n");
        return 1;
    }
    std::printf("file logger, %d rounds of %d records of %zu bytes each, median:\n", kRounds, kRecordsPerRound,
                line.size() * sizeof(wchar_t));
    std::printf("  file logger                             %8.0f records/s\n", 1 / figures.measured);
    std::printf("  mutex, open, append, close by hand      %8.0f records/s\n", 1 / figures.floor);
    // Rates: the floor's time over the logger's.
    return QuillonBench::Verdict(1 / figures.ratio, kGoal, false) ? 0 : 1;
}

}  // namespace

int main()
{
    wchar_t temp[MAX_PATH];
    if (::GetTempPathW(MAX_PATH, temp) == 0) {
        return 1;
    }
    const std::wstring dataFolder = std::wstring(temp) + L"quillon-bench-" + std::to_wstring(::GetCurrentProcessId());
    ETWLogging::LogPaths paths;
    const int result = Run(dataFolder, paths);
    if (!paths.folder.empty()) {
        CleanUp(paths, dataFolder);
    }
    return result;
}
