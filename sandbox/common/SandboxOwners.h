#pragma once

// The owners of the Windows resources the sandbox opens: the module's own
// owner template (src/wrappers), under the names the sandbox uses. Code that
// only borrows a resource takes the raw value from get() and never closes it.

#include "wrappers/BCryptHandles.h"
#include "wrappers/UniqueHandle.h"

namespace Sandbox {

using UniqueKey = Tessel::UniqueKey;
// A handle from CreateFileW, whose empty value is INVALID_HANDLE_VALUE.
using UniqueFile = Tessel::UniqueFile;
// A handle whose empty value is null: processes, threads, events, mutexes.
using UniqueHandle = Tessel::UniqueKernelHandle;
using UniqueLibrary = Tessel::UniqueLibrary;
// Needs bcrypt at link time.
using UniqueAlgorithm = Tessel::UniqueBCryptAlgorithm;
// Needs bcrypt at link time.
using UniqueHash = Tessel::UniqueBCryptHash;

}  // namespace Sandbox
