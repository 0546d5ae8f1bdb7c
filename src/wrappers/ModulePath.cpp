/*
 * Reads a module's file path from the system, growing the buffer until the path fits, and takes
 * the file name from a path.
 */
#include "wrappers/ModulePath.h"

#include <vector>

namespace Tessel {

std::wstring ModuleFilePath(HMODULE module)
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        // A full buffer means the path was cut.
        if (length < path.size()) {
            return std::wstring(path.data(), length);
        }
        // Doubling from MAX_PATH (260) tries 520, then 1040, until the returned length is below
        // the buffer size.
        path.resize(path.size() * 2);
    }
}

std::wstring PathFileName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace Tessel
