#pragma once

#include "registry/ShlObjAPI.h"
#include "wrappers/OSInfo.h"
#include "wrappers/RegistryAPI.h"

#include <memory>
#include <string>

namespace Tessel {

// The known-folder lookup is the one the version reader uses.
using ShlObjAPI = Basalt::ShlObjAPI;

// Replaces placeholders "$(Name)" in configured folder names with folders of
// the running machine:
//   $(OS.Platform)        "win32", "x64" or "PlatformUnknown" by platform class
//   $(App.Binary)         file name and extension of the host executable
//   $(App.Name)           its file name without extension
//   $(App.Folder)         its drive and folder, with a trailing backslash
//   $(App.Path)           its full path
//   $(Plexa.InstallDir)   HKLM\SOFTWARE\ZELVORA\PLEXA "Install Dir" (under
//                         WOW64 "Install Dir32")
//   $(FOLDERID_Profile), $(FOLDERID_Desktop), $(FOLDERID_Documents),
//   $(FOLDERID_LocalAppDataLow), $(FOLDERID_LocalAppData),
//   $(FOLDERID_RoamingAppData), $(FOLDERID_ProgramData),
//   $(FOLDERID_ProgramFiles), $(FOLDERID_ProgramFilesX64),
//   $(FOLDERID_ProgramFilesX86), $(FOLDERID_ProgramFilesCommon),
//   $(FOLDERID_ProgramFilesCommonX64), $(FOLDERID_ProgramFilesCommonX86)
//                         the known folder, without a trailing backslash
// Names compare exactly, case included.
class PathHelpers {
public:
    // Empty pointers take the shell, the process's OS information and the
    // registry themselves.
    explicit PathHelpers(std::shared_ptr<ShlObjAPI> shell = nullptr, std::shared_ptr<Basalt::OSInfo> osInfo = nullptr,
                         std::shared_ptr<RegistryAPI> registry = nullptr);
    PathHelpers(const PathHelpers&) = delete;
    PathHelpers& operator=(const PathHelpers&) = delete;
    virtual ~PathHelpers();

    // Replaces, left to right, every "$(" + one or more characters other than
    // '$', '(' and ')' + ")" whose name is known and whose value is not empty.
    // An unknown placeholder, or one whose value cannot be had (no registry
    // value, no such folder, no executable path), stays as it is. Inserted
    // values are not searched again. Always true.
    virtual bool expand(std::wstring& text);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace Tessel
