#pragma once

#include "registry/ShlObjAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Basalt {

// The version resource of one file and its named strings ("FileVersion",
// "ProductName", ...). An object loads once: a second load is refused and
// keeps the first file's data.
class FileVersionInfo {
public:
    FileVersionInfo() = default;
    FileVersionInfo(const FileVersionInfo&) = delete;
    FileVersionInfo& operator=(const FileVersionInfo&) = delete;
    virtual ~FileVersionInfo() = default;

    // False when already loaded, or when the file has no version resource or
    // cannot be read.
    virtual bool LoadVersionInfo(const std::wstring& path);
    // The string of the first translation, in the resource's order, that has
    // it; empty when none has it or nothing is loaded.
    virtual std::wstring GetVersionString(const std::wstring& name);

private:
    std::vector<std::uint8_t> resource_;
    bool loaded_ = false;
};

// The version resource of a file in the system folder.
class SystemFileVersionInfo : public FileVersionInfo {
public:
    // An empty pointer takes the shell's own lookup.
    explicit SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell = nullptr);

    // fileName is taken relative to the system folder.
    bool LoadVersionInfo(const std::wstring& fileName) override;

    // The system folder with a trailing backslash, asked for once and kept; "\"
    // alone (and asked for again next time) when the lookup fails.
    const std::wstring& SystemFolder();

private:
    std::shared_ptr<ShlObjAPI> shell_;
    std::wstring systemFolder_;
};

}  // namespace Basalt
