/*
 * Expands text against a substitution key in up to three steps: it optionally ensures the volatile
 * copy exists, then substitutes the key's variables, and, when asked, appends its query
 * parameters. DeliverExpandedText then fills or sizes the caller's buffer.
 */
#include "kdrcmn/ZvExpandEnvironmentString.h"

#include "kdrcmn/ZvSubstitution.h"
#include "kdrcmn/ZvVolatileSubstitute.h"

#include <new>
#include <optional>
#include <string>

DWORD ZvExpandEnvironmentStringEx(const wchar_t* keyPath, const wchar_t* input, DWORD appendQuery, DWORD readFlags,
                                  wchar_t* buffer, DWORD* size, DWORD volatileCopy,
                                  const ZvProductRegistry& registry)
{
    if (keyPath == nullptr || input == nullptr || size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    try {
        // The volatile copy is made only on request. Any error from it, such as a vendor key that
        // will not open, ends the call before any substitution is tried.
        if (volatileCopy != 0) {
            if (const DWORD made = ZvMakeVolatileSubstitute(registry); made != ERROR_SUCCESS) {
                return made;
            }
        }
        std::optional<std::wstring> substituted;
        if (const DWORD result = SubstituteVariablesText(keyPath, input, readFlags, *registry.reader, substituted);
            result != ERROR_SUCCESS) {
            return result;
        }
        if (!substituted) {
            return ERROR_INVALID_PARAMETER;  // a substitution key without values
        }
        if (appendQuery == 0) {
            return DeliverExpandedText(*substituted, buffer, size);
        }
        std::wstring url;
        if (const DWORD result = AppendQueryParamsText(keyPath, *substituted, readFlags, *registry.reader, url);
            result != ERROR_SUCCESS) {
            return result;
        }
        return DeliverExpandedText(url, buffer, size);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
