#include "registry/ScrambledValue.h"

namespace Basalt {

bool ReadScrambledDword(HKEY key, const wchar_t* valueName, DWORD& out)
{
    // The scrambled-value format comes with the registry key wrapper; until it
    // is built no stored value qualifies, which keeps the documented default.
    (void)key;
    (void)valueName;
    (void)out;
    return false;
}

}  // namespace Basalt
