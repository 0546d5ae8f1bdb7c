#pragma once

#include "Logging/FunctionName.h"
#include "Logging/internal_logging.h"

// The utility classes report their own failures through this one macro, as
// the utility library's error messages: they go to Basalt::CLogger and its
// registered handler (the format follows the Windows rule: %s is a wide
// string).
#define BASALT_LOG_ERROR(...)                                                                                  \
    do {                                                                                                       \
        static const ::ETWLogging::CallSite basaltLogSite_(::ETWLogging::SourceFileName(L"" __FILE__),          \
                                                           __PRETTY_FUNCTION__);                               \
        ::Basalt::CLogger::Log(::Basalt::kBasaltLevelError, basaltLogSite_.file(), basaltLogSite_.function(),  \
                               __LINE__, __VA_ARGS__);                                                         \
    } while (0)

namespace Basalt {
namespace internal {

// A registry value's name as records show it.
inline const wchar_t* ShownName(const wchar_t* name)
{
    return name == nullptr || name[0] == L'\0' ? L"(default)" : name;
}

}  // namespace internal
}  // namespace Basalt
