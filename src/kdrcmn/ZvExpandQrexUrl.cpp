#include "kdrcmn/ZvExpandQrexUrl.h"

// Link expansion is not built yet: every call fails with
// ERROR_CALL_NOT_IMPLEMENTED and leaves no result.
DWORD ZvExpandQrexUrl(const wchar_t*, wchar_t** expanded)
{
    if (expanded == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *expanded = nullptr;
    return ERROR_CALL_NOT_IMPLEMENTED;
}
