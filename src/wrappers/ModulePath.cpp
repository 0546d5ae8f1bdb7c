#include "wrappers/ModulePath.h"

#include <vector>

namespace Tessel {

DWORD ModuleFilePath(HMODULE module, std::wstring& path)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    // The longest path the system knows, with its terminator.
    constexpr size_t kLongestPath = 32768;
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return ::GetLastError();
        }
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return ERROR_SUCCESS;
        }
        if (buffer.size() >= kLongestPath) {
            return ERROR_INSUFFICIENT_BUFFER;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring FileNamePart(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace Tessel
