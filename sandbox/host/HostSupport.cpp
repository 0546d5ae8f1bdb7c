/*
 * Shared helpers for the host's commands. StatusText turns a module status into its constant's
 * name by a linear table search, and Report prints one aligned step line with that name and
 * returns whether the step succeeded. LoadLibraryReporting and RunProgramBeside print their own
 * failure reasons, so callers only need to test the result. RunProgramBeside builds the child's
 * path from HostFolder and quotes each argument with Quoted. NameHostRecords edits the current log
 * context so that the host's own records are filed apart from the module's.
 */
#include "HostSupport.h"

#include "Logging/LogContext.h"

#include <cstdio>

namespace SandboxHost {

namespace {

// Pairs a status value with the printable name of its constant.
struct StatusName {
    ModuleStatus status;
    const char* name;
};

// StatusText searches this table front to back. A status that has no entry here prints as
// MODULE_STATUS_UNKNOWN, so a new status code must be added here to be shown by name.
const StatusName kStatusNames[] = {
    {MODULE_STATUS_SUCCESS, "MODULE_STATUS_SUCCESS"},
    {MODULE_STATUS_NOT_SUPPORTED, "MODULE_STATUS_NOT_SUPPORTED"},
    {MODULE_STATUS_UNSUCCESSFUL, "MODULE_STATUS_UNSUCCESSFUL"},
    {MODULE_STATUS_BUFFER_TOO_SMALL, "MODULE_STATUS_BUFFER_TOO_SMALL"},
    {MODULE_STATUS_NOT_IMPLEMENTED, "MODULE_STATUS_NOT_IMPLEMENTED"},
    {MODULE_STATUS_INVALID_BUFFER_SIZE, "MODULE_STATUS_INVALID_BUFFER_SIZE"},
    {MODULE_STATUS_DATA_ERROR, "MODULE_STATUS_DATA_ERROR"},
    {MODULE_STATUS_INVALID_HANDLE, "MODULE_STATUS_INVALID_HANDLE"},
    {MODULE_STATUS_INVALID_PARAMETER, "MODULE_STATUS_INVALID_PARAMETER"},
    {MODULE_STATUS_NO_MEMORY, "MODULE_STATUS_NO_MEMORY"},
    {MODULE_STATUS_NOT_FOUND, "MODULE_STATUS_NOT_FOUND"},
    {MODULE_STATUS_ON_DEMAND_ENABLED, "MODULE_STATUS_ON_DEMAND_ENABLED"},
    {MODULE_STATUS_PROPERTY_NOT_FOUND, "MODULE_STATUS_PROPERTY_NOT_FOUND"},
    {MODULE_STATUS_TIMEOUT, "MODULE_STATUS_TIMEOUT"},
    {MODULE_STATUS_NO_SUBSCRIBERS, "MODULE_STATUS_NO_SUBSCRIBERS"},
    {MODULE_STATUS_UNKNOWN_EXCEPTION, "MODULE_STATUS_UNKNOWN_EXCEPTION"},
    {MODULE_STATUS_DUPLICATE_MODULE, "MODULE_STATUS_DUPLICATE_MODULE"},
    {MODULE_STATUS_INVALID_STATE, "MODULE_STATUS_INVALID_STATE"},
};

// Quotes an argument for CommandLineToArgvW-style parsing.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring result = L"\"";
    // Counts a run of backslashes not yet written, because how many to emit depends on the
    // character that follows the run.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more backslash escapes the quote; before any
        // other character the run is kept as it is. For example, a\"b becomes "a\\\"b".
        result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, L'\\');
    return result + L"\"";
}

}  // namespace

const char* StatusText(ModuleStatus status)
{
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == status) {
            return entry.name;
        }
    }
    return "MODULE_STATUS_UNKNOWN";
}

bool Report(const char* step, ModuleStatus status)
{
    // The step name is left-aligned in 20 columns and the status is shown as 8 hex digits. The
    // line is flushed at once so that it is not held in the stdio buffer behind later output.
    std::printf("%-20s 0x%08lX %s\n", step, static_cast<unsigned long>(status), StatusText(status));
    std::fflush(stdout);
    return status == MODULE_STATUS_SUCCESS;
}

Sandbox::UniqueLibrary LoadLibraryReporting(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size it needs, terminator
    // included, so one resize and a second call are enough.
    if (length >= full.size()) {
        full.resize(length);
        length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    }
    // A result of 0 is an error, and a result that is still too large means the second call did
    // not fit either. In both cases nothing is loaded.
    if (length == 0 || length >= full.size()) {
        std::printf("cannot load \"%ls\": not a usable path (error %lu)\n", path.c_str(), ::GetLastError());
        return Sandbox::UniqueLibrary();
    }
    full.resize(length);
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    // Missing paths and directories are turned away before LoadLibraryW, so the message says there
    // is no file instead of giving a loader error code.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        std::printf("cannot load %ls: there is no such file\n", full.c_str());
        return Sandbox::UniqueLibrary();
    }
    Sandbox::UniqueLibrary library(::LoadLibraryW(full.c_str()));
    if (!library) {
        std::printf("cannot load %ls: error %lu\n", full.c_str(), ::GetLastError());
    }
    return library;
}

std::wstring HostFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A truncated result equals the buffer size, so the buffer doubles until the length is
        // strictly smaller.
        const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps everything up to and including the last separator. If there is no separator, npos + 1
    // wraps to 0 and the result is empty.
    path.erase(path.find_last_of(L"\\/") + 1);
    return path;
}

int RunProgramBeside(const wchar_t* fileName, const std::vector<std::wstring>& arguments)
{
    const std::wstring program = HostFolder() + fileName;
    std::wstring commandLine = Quoted(program);
    for (const std::wstring& argument : arguments) {
        commandLine += L" " + Quoted(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The application name is given explicitly, the command line is passed as a writable buffer,
    // and handles are inherited with no creation flags, so the child shares the host's console.
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::printf("cannot start %ls: error %lu\n", program.c_str(), ::GetLastError());
        return 1;
    }
    const Sandbox::UniqueHandle processHandle(process.hProcess);
    const Sandbox::UniqueHandle threadHandle(process.hThread);
    ::WaitForSingleObject(processHandle.get(), INFINITE);
    // Stays 1 if GetExitCodeProcess fails. Both process and thread handles are closed by their
    // owners on return.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(processHandle.get(), &exitCode);
    return static_cast<int>(exitCode);
}

void NameHostRecords()
{
    ETWLogging::LogContext& context = ETWLogging::CurrentLogContext();
    // Only the current log context is changed, so this must run before the host writes any records
    // of its own.
    context.applicationName = L"QuillonSandboxHostTools";
    context.componentName = nullptr;
}

}  // namespace SandboxHost
