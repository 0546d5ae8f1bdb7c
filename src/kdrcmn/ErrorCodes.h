#pragma once

#include <windows.h>

namespace Tessel {

// ERROR_UNHANDLED_EXCEPTION: what a UI operation answers when an exception
// ended it. MinGW's headers lack the name.
constexpr DWORD kErrorUnhandledException = 574;

}  // namespace Tessel
