/*
 * Maps a level number to its shown name by indexing a table at level - 1, so both 3 and 6 read
 * "Information".
 */
#include "Logging/LogLevel.h"

namespace ETWLogging {

const wchar_t* LogLevelName(LogLevel level) noexcept
{
    static const wchar_t* const kNames[] = {
        L"Normal", L"Warning", L"Information", L"Error", L"Critical", L"Information",
    };
    if (level < kLevelNormal || level > kLevelInformationAlt) {
        return nullptr;
    }
    return kNames[level - 1];
}

}  // namespace ETWLogging
