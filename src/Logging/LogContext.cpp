/*
 * Keeps the process's one log context in a function-local static.
 */
#include "Logging/LogContext.h"

namespace ETWLogging {

LogContext& CurrentLogContext() noexcept
{
    // Built on first use; C++ makes this initialisation happen once, even across threads.
    static LogContext context;
    return context;
}

}  // namespace ETWLogging
