// quillon-host logs: the module's current log file, for support staff.
//
//   quillon-host logs [--app NAME] [--process NAME] [--follow [SECONDS]]
//
// The file is found as the module's file logger finds it: the program-data
// folder, "Zelvora\ZVLOGS", the application name (by default the name this
// host gives the module), the process name (by default this host's), and the
// index of the file in use from that folder's log.ini. --process reads the
// logs of the module in another host program. --follow keeps printing new
// records, moving on with the logger when it starts the next file, until
// interrupted or for SECONDS.
//
// Exit code 0 when the file was printed, 1 when there is none, 2 for a bad
// command line.

#include "HostCommands.h"
#include "ModuleSession.h"

#include "Logging/LogPaths.h"
#include "registry/ShlObjAPI.h"
#include "wrappers/ModulePath.h"
#include "wrappers/MutexWait.h"
#include "wrappers/UniqueHandle.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr int kBadCommandLine = 2;
constexpr DWORD kPollMilliseconds = 200;
// As long as a logger waits for its mutex.
constexpr DWORD kLoggerMutexWaitMs = 7000;

struct LogsOptions {
    std::wstring application = SandboxHost::kModuleName;
    std::wstring process;
    bool follow = false;
    DWORD followSeconds = 0;  // 0: until interrupted
};

bool ParseOptions(int argc, wchar_t** argv, LogsOptions& options)
{
    for (int i = 0; i < argc; ++i) {
        const std::wstring option = argv[i];
        if ((option == L"--app" || option == L"--process") && i + 1 < argc) {
            (option == L"--app" ? options.application : options.process) = argv[++i];
        } else if (option == L"--follow") {
            options.follow = true;
            if (i + 1 < argc && std::iswdigit(argv[i + 1][0])) {
                wchar_t* end = nullptr;
                options.followSeconds = std::wcstoul(argv[++i], &end, 10);
                if (*end != L'\0' || options.followSeconds == 0) {
                    return false;
                }
            }
        } else {
            return false;
        }
    }
    return true;
}

// UTF-16 text to stdout as UTF-8, line ends as they are.
void Print(const wchar_t* text, size_t chars)
{
    if (chars == 0) {
        return;
    }
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes > 0 ? static_cast<size_t>(bytes) : 0, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), &utf8[0], bytes, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void PrintLine(const std::wstring& line)
{
    const std::wstring text = line + L"\r\n";
    Print(text.c_str(), text.size());
}

// The log file in use and how far it has been printed.
class LogReader {
public:
    LogReader(ETWLogging::LogPaths paths, const std::wstring& processName)
        : paths_(std::move(paths)),
          mutex_(::CreateMutexW(nullptr, FALSE, ETWLogging::LogMutexName(processName).c_str()))
    {
    }

    // The file the logger writes now. Read under the loggers' mutex: a writer
    // that moves to the next file must be able to store its index.
    std::wstring CurrentFile() const
    {
        Tessel::MutexWait lock(mutex_.get(), kLoggerMutexWaitMs);
        return paths_.FileName(ETWLogging::ReadLastLogIndex(paths_.appConfig));
    }

    // Prints what was added to the file in use since the last call; from its
    // start when the logger moved to another file or started this one anew.
    // False when the file cannot be read.
    bool PrintNew()
    {
        const std::wstring path = CurrentFile();
        if (path != file_) {
            if (!file_.empty()) {
                PrintLine(L"-- now " + path);
            }
            file_ = path;
            printed_ = 0;
        }
        Tessel::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{};
        if (!file || !::GetFileSizeEx(file.get(), &size)) {
            return false;
        }
        if (static_cast<ULONGLONG>(size.QuadPart) < printed_) {
            printed_ = 0;  // started anew under the same index
        }
        // The byte-order mark is not text; a record is written whole, but
        // only whole characters are printed.
        ULONGLONG from = printed_ < 2 ? 2 : printed_;
        const ULONGLONG end = static_cast<ULONGLONG>(size.QuadPart) & ~1ULL;
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(from);
        if (end > from && ::SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN)) {
            std::vector<wchar_t> chunk(32768);
            while (from < end) {
                const DWORD want =
                    static_cast<DWORD>(std::min<ULONGLONG>(end - from, chunk.size() * sizeof(wchar_t)));
                DWORD read = 0;
                if (!::ReadFile(file.get(), chunk.data(), want, &read, nullptr) || read == 0) {
                    break;
                }
                read &= ~1UL;
                Print(chunk.data(), read / sizeof(wchar_t));
                from += read;
            }
        }
        printed_ = from;
        return true;
    }

private:
    ETWLogging::LogPaths paths_;
    Tessel::UniqueKernelHandle mutex_;
    std::wstring file_;
    ULONGLONG printed_ = 0;
};

}  // namespace

int RunLogsCommand(int argc, wchar_t** argv)
{
    SandboxHost::NameHostRecords();
    LogsOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::printf("usage: quillon-host logs [--app NAME] [--process NAME] [--follow [SECONDS]]\n");
        return kBadCommandLine;
    }
    if (options.process.empty()) {
        options.process = ETWLogging::ProcessNameOf(Tessel::ModuleFilePath(nullptr));
    }
    Basalt::ShlObjAPI shell;
    wchar_t dataFolder[MAX_PATH];
    ETWLogging::LogPaths paths;
    if (ETWLogging::GetProgramDataFolder(shell, dataFolder, MAX_PATH) != ERROR_SUCCESS ||
        ETWLogging::DeriveLogPaths(dataFolder, options.application.c_str(), options.process, nullptr, paths) !=
            ERROR_SUCCESS) {
        std::printf("no log folder for application \"%ls\" and process \"%ls\"\n", options.application.c_str(),
                    options.process.c_str());
        return 1;
    }
    // Records end in CR LF already.
    _setmode(_fileno(stdout), _O_BINARY);
    LogReader reader(paths, options.process);
    PrintLine(L"-- " + reader.CurrentFile());
    if (!reader.PrintNew()) {
        PrintLine(L"no log file yet: the module writes one once the file logger is chosen (quillon-config logging file) "
                  L"and it has logged");
        if (!options.follow) {
            return 1;
        }
    }
    const ULONGLONG stop = ::GetTickCount64() + options.followSeconds * 1000ULL;
    while (options.follow && (options.followSeconds == 0 || ::GetTickCount64() < stop)) {
        ::Sleep(kPollMilliseconds);
        reader.PrintNew();
    }
    return 0;
}
