/*
 * Forwards messages from the Basalt utility library to the process's existing logger after
 * translating Basalt levels into front-end levels. A message is sent only when the logger's
 * provider registration reports success.
 */
#include "Logging/CBasaltLogHandler.h"

#include "Logging/CLogInstance.h"
#include "Logging/LogCall.h"

namespace ETWLogging {

namespace {

// Silent and info both become Normal. Any unknown level falls to Warning rather than being
// dropped.
LogLevel FrontEndLevel(DWORD basaltLevel)
{
    switch (basaltLevel) {
    case Basalt::kBasaltLevelSilent:
    case Basalt::kBasaltLevelInfo:
        return kLevelNormal;
    case Basalt::kBasaltLevelError:
        return kLevelError;
    default:
        return kLevelWarning;
    }
}

// Trivially destructible: found also while the process ends.
CBasaltLogHandler g_handler;

}  // namespace

void CBasaltLogHandler::Handle(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line,
                               const wchar_t* text)
{
    CLogInstance* instance = ExistingLogInstance();
    CLoggingIf* logger = instance != nullptr ? instance->Logger() : nullptr;
    // Any non-success answer drops this message, for example the busy answer given to a call made
    // from inside the registration.
    if (logger == nullptr || logger->RegisterProvider() != ERROR_SUCCESS) {
        return;
    }
    detail::SendText(*logger, FrontEndLevel(level), file, function, line, text);
}

CBasaltLogHandler& CBasaltLogHandler::Instance() noexcept
{
    return g_handler;
}

}  // namespace ETWLogging
