/*
 * Forwards the known-folder lookup to the shell function of the same name, with every argument
 * unchanged.
 */
#include "registry/ShlObjAPI.h"

namespace Basalt {

HRESULT ShlObjAPI::SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path)
{
    return ::SHGetKnownFolderPath(folder, flags, token, path);
}

}  // namespace Basalt
