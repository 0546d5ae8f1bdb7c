/*
 * Routes the library's diagnostic messages to one process-wide handler held in an atomic slot.
 * RegisterHandler claims the slot when it is empty or holds the default, and UnregisterHandler
 * empties it. Log formats a message and passes it to whichever handler holds the slot, installing
 * the default debugger-output handler when none does. Registration errors go through the same
 * path, with the system's text for the error code in front of them.
 */
#include "Logging/internal_logging.h"

#include "Logging/LogFormat.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <new>

namespace Basalt {

namespace {

constexpr const wchar_t* kSourceFile = L"Logging\\internal_logging";
constexpr const wchar_t* kRegisterFunction = L"Basalt::CLogger::RegisterHandler";
constexpr const wchar_t* kUnregisterFunction = L"Basalt::CLogger::UnregisterHandler";
constexpr DWORD kMessageChars = 1024;

// Both are trivially destructible: messages logged while the process ends
// still find them.
std::atomic<ILoggingHandler*> g_registered{nullptr};
CDefaultLoggingHandler g_defaultHandler;

// The system's text for code, without the line break it ends with.
std::wstring SystemMessage(DWORD code)
{
    wchar_t text[kMessageChars] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                    text, kMessageChars, nullptr);
    // FormatMessageW returns 0 on failure, which gives an empty string; otherwise the trailing
    // line break and spaces of the system text are removed.
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
        --length;
    }
    return std::wstring(text, length);
}

// A handler as messages show it: the low 32 bits of its address.
unsigned ShownHandler(const ILoggingHandler* handler)
{
    // Only the low 32 bits are kept to match the %08X format, so in a 64-bit process two handlers
    // can show the same value.
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handler));
}

void VLogTo(ILoggingHandler& handler, DWORD level, const wchar_t* file, const wchar_t* function, DWORD line,
            const wchar_t* format, va_list args)
{
    std::wstring text;
    // Formatting can throw bad_alloc; the handler then gets a fixed error-level message instead of
    // the caller's text.
    try {
        text = ETWLogging::FormatV(format, args);
    } catch (const std::bad_alloc&) {
        handler.Handle(kBasaltLevelError, file, function, line, L"General memory-allocation failure in Basalt logger.");
        return;
    }
    handler.Handle(level, file, function, line, text.c_str());
}

void LogTo(ILoggingHandler& handler, DWORD level, const wchar_t* file, const wchar_t* function, DWORD line,
           const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    VLogTo(handler, level, file, function, line, format, args);
    va_end(args);
}

}  // namespace

void CDefaultLoggingHandler::Handle(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line,
                                    const wchar_t* text)
{
    try {
        const std::wstring shown = FormatLine(level, file, function, line, text);
        // FormatLine returns an empty string for the silent level, so nothing is written for it.
        if (!shown.empty()) {
            ::OutputDebugStringW(shown.c_str());
        }
    } catch (...) {
        // Debugger output is best effort.
    }
}

std::wstring CDefaultLoggingHandler::FormatLine(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line,
                                                const wchar_t* text)
{
    if (level == kBasaltLevelSilent) {
        return std::wstring();
    }
    // Any level other than info and error, silent aside, is shown as UNKNOWN.
    const wchar_t* format = level == kBasaltLevelInfo    ? L"%s(%d): [INFO]: [%s]: %s\n"
                            : level == kBasaltLevelError ? L"%s(%d): [ERROR]: [%s]: %s\n"
                                                         : L"%s(%d): [UNKNOWN]: [%s]: %s\n";
    return ETWLogging::Format(format, file != nullptr ? file : L"", static_cast<int>(line),
                              function != nullptr ? function : L"", text != nullptr ? text : L"");
}

DWORD CLogger::RegisterHandler(ILoggingHandler* handler)
{
    // A null handler is reported through whatever handler holds the slot, or through the default
    // one when the slot is empty.
    if (handler == nullptr) {
        Log(kBasaltLevelError, kSourceFile, kRegisterFunction, __LINE__, L"%s: Cannot Register (NULL) handler",
            SystemMessage(ERROR_INVALID_PARAMETER).c_str());
        return ERROR_INVALID_PARAMETER;
    }
    ILoggingHandler* current = g_registered.load();
    // Free, already this handler, or the default one: this handler takes it.
    while (current == nullptr || current == handler || current == &g_defaultHandler) {
        if (g_registered.compare_exchange_weak(current, handler)) {
            return ERROR_SUCCESS;
        }
    }
    // The error goes through Log to the handler that keeps the slot, not to the one refused.
    Log(kBasaltLevelError, kSourceFile, kRegisterFunction, __LINE__,
        L"%s: Registered Logging Handler 0x%08X cannot be replaced with 0x%08X",
        SystemMessage(ERROR_INVALID_STATE).c_str(), ShownHandler(current), ShownHandler(handler));
    return ERROR_INVALID_STATE;
}

DWORD CLogger::UnregisterHandler(ILoggingHandler* handler)
{
    if (handler == nullptr) {
        Log(kBasaltLevelError, kSourceFile, kUnregisterFunction, __LINE__, L"%s: Cannot Unregister (NULL) handler",
            SystemMessage(ERROR_INVALID_PARAMETER).c_str());
        return ERROR_INVALID_PARAMETER;
    }
    // The slot is emptied before the comparison, so after a mismatch no handler stays registered
    // and the next Log installs the default handler.
    ILoggingHandler* const registered = g_registered.exchange(nullptr);
    if (registered == handler) {
        return ERROR_SUCCESS;
    }
    const std::wstring reason = SystemMessage(ERROR_INVALID_STATE);
    if (registered == nullptr) {
        // With nothing registered, the message goes straight to the caller's handler.
        LogTo(*handler, kBasaltLevelError, kSourceFile, kUnregisterFunction, __LINE__,
              L"%s: Request to Unregister Logging handler 0x%08X, but none are registered", reason.c_str(),
              ShownHandler(handler));
        return ERROR_INVALID_STATE;
    }
    // Both sides hear of the mismatch.
    for (ILoggingHandler* told : {registered, handler}) {
        LogTo(*told, kBasaltLevelError, kSourceFile, kUnregisterFunction, __LINE__,
              L"%s: Failed to Unregister Logging handler (requested handler 0x%08X != registered handler 0x%08X)",
              reason.c_str(), ShownHandler(handler), ShownHandler(registered));
    }
    return ERROR_INVALID_STATE;
}

void CLogger::Log(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format, ...)
{
    ILoggingHandler* handler = g_registered.load();
    if (handler == nullptr) {
        ILoggingHandler* none = nullptr;
        // If another thread filled the slot first, the failed exchange leaves that thread's
        // handler in none, and it is used instead.
        handler = g_registered.compare_exchange_strong(none, &g_defaultHandler) ? &g_defaultHandler : none;
        if (handler == nullptr) {
            return;
        }
    }
    va_list args;
    va_start(args, format);
    VLogTo(*handler, level, file, function, line, format, args);
    va_end(args);
}

ILoggingHandler* CLogger::RegisteredHandler() noexcept
{
    return g_registered.load();
}

CDefaultLoggingHandler& CLogger::DefaultHandler() noexcept
{
    return g_defaultHandler;
}

}  // namespace Basalt
