#pragma once

#include <windows.h>

// Expands a product link into the final URL. 0 on success, with *expanded
// holding COM task memory that the caller frees; on every failure *expanded is
// null (87 when it cannot be written).
DWORD ZvExpandQrexUrl(const wchar_t* url, wchar_t** expanded);
