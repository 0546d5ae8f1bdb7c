#pragma once

#include "Logging/LogCall.h"

// The utility classes report their own failures through this one macro, as
// the utility library's error messages (the format follows the log call's
// rules: %s is a wide string). For now the records go straight to the
// module's log front end at level Error.
#define BASALT_LOG_ERROR(...) QLOG_ERROR(__VA_ARGS__)

namespace Basalt {
namespace internal {

// A registry value's name as records show it.
inline const wchar_t* ShownName(const wchar_t* name)
{
    return name == nullptr || name[0] == L'\0' ? L"(default)" : name;
}

}  // namespace internal
}  // namespace Basalt
