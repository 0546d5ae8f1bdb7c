/*
 * Finds the module that contains this code and reads its path, file name and dotted file version.
 * Get keeps them in a function-local static, so they are built only once per process.
 */
#include "Logging/ModuleVersionInfo.h"

#include "registry/FileVersionInfo.h"
#include "wrappers/ModulePath.h"

#include <cwchar>

namespace ETWLogging {

std::wstring DottedFileVersion(const std::wstring& text)
{
    unsigned parts[4];
    if (std::swscanf(text.c_str(), L"%u,%u,%u,%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) {
        return text;
    }
    return std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." + std::to_wstring(parts[2]) + L"." +
           std::to_wstring(parts[3]);
}

namespace {

ModuleVersionInfo ReadOwnModule()
{
    ModuleVersionInfo info;
    HMODULE self = nullptr;
    // Looking up by this function's own address finds the module holding the logging code rather
    // than the process executable. The unchanged reference count means the handle needs no
    // release.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<const wchar_t*>(&ReadOwnModule), &self)) {
        return info;
    }
    info.path = Tessel::ModuleFilePath(self);
    if (info.path.empty()) {
        return info;
    }
    info.fileName = Tessel::PathFileName(info.path);
    Basalt::FileVersionInfo resource;
    if (resource.LoadVersionInfo(info.path)) {
        info.version = DottedFileVersion(resource.GetVersionString(L"FileVersion"));
    }
    return info;
}

}  // namespace

const ModuleVersionInfo& ModuleVersionInfo::Get()
{
    static const ModuleVersionInfo info = ReadOwnModule();
    return info;
}

}  // namespace ETWLogging
