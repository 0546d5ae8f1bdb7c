#pragma once

#include "Logging/LogCall.h"
#include "kdrcmn/ZvCreateInstance.h"

#include <windows.h>

#include <initializer_list>

namespace Tessel::internal {

// One late-bound operation of the UI helper and its log texts. The enter text
// is formatted with all arguments in call order (null strings as "NULL").
struct KdrHelperOperation {
    const wchar_t* dispatchName;
    const wchar_t* invalidParameterText;
    const wchar_t* enterText;
    const wchar_t* createFailedText;
    const wchar_t* queryFailedText;
    const wchar_t* leaveText;
    // Logged before the leave text with the first argument and the result when
    // not null.
    const wchar_t* resultText;
    bool enterBeforeCheck;
};

// One argument: a string (VT_BSTR) or an unsigned 32-bit number (VT_UI4).
struct KdrHelperArgument {
    VARTYPE type;
    const wchar_t* text;
    ULONG number;
};

inline KdrHelperArgument HelperArgument(const wchar_t* text) noexcept { return {VT_BSTR, text, 0}; }
inline KdrHelperArgument HelperArgument(DWORD number) noexcept { return {VT_UI4, nullptr, number}; }

inline const wchar_t* LoggedArgument(const wchar_t* text) noexcept { return text != nullptr ? text : L"NULL"; }
inline DWORD LoggedArgument(DWORD number) noexcept { return number; }

// Steps after the argument check: create, query IDispatch, invoke, log the
// leave text. Records carry the operation's call site and line.
DWORD InvokeKdrHelper(const ETWLogging::CallSite& site, DWORD line, const KdrHelperOperation& operation,
                      std::initializer_list<KdrHelperArgument> arguments, ZvCreateInstanceFunction create);

// The whole call: null first argument check, enter record, invocation. line
// is the operation's own line (its call of this function), which every record
// of the call carries.
template <typename... Rest>
DWORD CallKdrHelper(const ETWLogging::CallSite& site, DWORD line, const KdrHelperOperation& operation,
                    ZvCreateInstanceFunction create, const wchar_t* first, Rest... rest)
{
    if (operation.enterBeforeCheck) {
        ETWLogging::LogCall(ETWLogging::kLevelNormal, site, line, operation.enterText, LoggedArgument(first),
                            LoggedArgument(rest)...);
    }
    if (first == nullptr) {
        ETWLogging::LogCall(ETWLogging::kLevelError, site, line, operation.invalidParameterText);
        return ERROR_INVALID_PARAMETER;
    }
    if (!operation.enterBeforeCheck) {
        ETWLogging::LogCall(ETWLogging::kLevelNormal, site, line, operation.enterText, LoggedArgument(first),
                            LoggedArgument(rest)...);
    }
    return InvokeKdrHelper(site, line, operation, {HelperArgument(first), HelperArgument(rest)...}, create);
}

}  // namespace Tessel::internal

// A call site named after the enclosing operation, for the records that the
// shared helper call writes on its behalf.
#define KDR_OPERATION_SITE(name)                                                                  \
    static const ::ETWLogging::CallSite name(::ETWLogging::SourceFileName(L"" __FILE__), __PRETTY_FUNCTION__)
