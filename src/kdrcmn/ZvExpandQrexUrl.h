#pragma once

#include "kdrcmn/ZvProductRegistry.h"

#include <windows.h>

// Expands a product link into the final URL, in three stages: a
// "substlink:<name>" link (prefix in any case) becomes the REG_SZ value
// <name> of the "Links" key of the override hive of highest priority that has
// it; then the variables and query parameters of the substitution key are
// applied (ZvExpandEnvironmentString.h).
//
// 0 on success, with *expanded holding COM task memory that the caller frees
// with CoTaskMemFree. On every failure *expanded is null: 87 for a null
// argument, a "substlink:extURL::" link, and a substitution key that is
// missing or empty; the code of the hive set-up, of OpenKey (0x80004005 when
// no hive has "Links") or of ReadValue (0x80004005 for an unknown link,
// 0x800700EA for a link target longer than 259 characters); 0x8007065E for a
// link that is not REG_SZ; the error of opening SOFTWARE\Zelvora; 8 when
// memory runs out.
DWORD ZvExpandQrexUrl(const wchar_t* url, wchar_t** expanded,
                      const ZvProductRegistry& registry = ZvProductRegistry::Product());
