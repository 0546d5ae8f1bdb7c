#pragma once

#include <windows.h>

#include <string>

namespace Basalt {

// Levels of the utility library's messages. Its own messages are errors.
constexpr DWORD kBasaltLevelSilent = 0;
constexpr DWORD kBasaltLevelInfo = 1;
constexpr DWORD kBasaltLevelError = 2;

// Where the utility library's messages go. Handlers are never deleted through
// this interface.
class ILoggingHandler {
public:
    virtual void Handle(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line,
                        const wchar_t* text) = 0;

protected:
    ~ILoggingHandler() = default;
};

// Writes each message as one line to the debugger output.
class CDefaultLoggingHandler : public ILoggingHandler {
public:
    void Handle(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* text) override;

    // The line Handle sends for a message; empty for level 0, which is not sent.
    static std::wstring FormatLine(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line,
                                   const wchar_t* text);
};

// The utility library's logger: one registered handler per process (not
// owned), or the default handler once a message found none.
//
// The registration is set when the log front end makes its instance and
// cleared when the instance goes, each on one thread; messages may come from
// any thread.
class CLogger {
public:
    // 0 when handler is now the registered one (also when it was already, or
    // when it replaces the default handler); 87 for null; 5023 when another
    // handler holds the registration, which it keeps. Failures are logged.
    static DWORD RegisterHandler(ILoggingHandler* handler);
    // 0 when handler was the registered one; 87 for null; 5023 when none or
    // another one was registered (then both the registered and the requested
    // handler are told). Except for null, nothing is registered afterwards.
    static DWORD UnregisterHandler(ILoggingHandler* handler);

    // Formats (%s is a wide string) and hands the message to the registered
    // handler, registering the default handler when there is none.
    static void Log(DWORD level, const wchar_t* file, const wchar_t* function, DWORD line, const wchar_t* format,
                    ...);

    // The registered handler; null when none.
    static ILoggingHandler* RegisteredHandler() noexcept;
    static CDefaultLoggingHandler& DefaultHandler() noexcept;
};

}  // namespace Basalt
