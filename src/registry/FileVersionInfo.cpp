/*
 * Loads a file's version resource into memory and looks up its named strings;
 * SystemFileVersionInfo does the same for files in the system folder. LoadVersionInfo must succeed
 * before GetVersionString returns anything. The system variant only puts the folder the shell
 * reports in front of the file name, and that folder is cached after the first successful lookup.
 */
#include "registry/FileVersionInfo.h"

#include "wrappers/ComOwners.h"

#include <cwchar>
#include <new>

namespace Basalt {

namespace {

// One entry of "\VarFileInfo\Translation".
struct Translation {
    WORD language;
    WORD codePage;
};

}  // namespace

bool FileVersionInfo::LoadVersionInfo(const std::wstring& path)
{
    if (loaded_) {
        return false;
    }
    // The second output of GetFileVersionInfoSizeW is not used.
    DWORD ignored = 0;
    const DWORD bytes = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (bytes == 0) {
        return false;
    }
    try {
        resource_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A failed read leaves loaded_ false, so a later call is not refused and may try again.
    loaded_ = ::GetFileVersionInfoW(path.c_str(), 0, bytes, resource_.data()) != FALSE;
    return loaded_;
}

std::wstring FileVersionInfo::GetVersionString(const std::wstring& name)
{
    if (!loaded_) {
        return {};
    }
    void* table = nullptr;
    UINT tableBytes = 0;
    // The translation table is a run of language/code page pairs. Its size in bytes gives the
    // count, e.g. 8 bytes means two 4-byte entries.
    if (!::VerQueryValueW(resource_.data(), L"\\VarFileInfo\\Translation", &table, &tableBytes) || table == nullptr) {
        return {};
    }
    const auto* translations = static_cast<const Translation*>(table);
    for (UINT n = 0; n < tableBytes / sizeof(Translation); ++n) {
        wchar_t block[32];
        std::swprintf(block, sizeof block / sizeof block[0], L"\\StringFileInfo\\%04X%04X\\",
                      translations[n].language, translations[n].codePage);
        void* text = nullptr;
        UINT chars = 0;
        if (::VerQueryValueW(resource_.data(), (block + name).c_str(), &text, &chars) && text != nullptr) {
            const auto* value = static_cast<const wchar_t*>(text);
            // chars may count a terminator; wcsnlen stops at it and never reads past chars.
            return std::wstring(value, wcsnlen(value, chars));
        }
    }
    return {};
}

SystemFileVersionInfo::SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell)
    : shell_(shell ? std::move(shell) : std::make_shared<ShlObjAPI>())
{
}

bool SystemFileVersionInfo::LoadVersionInfo(const std::wstring& fileName)
{
    return FileVersionInfo::LoadVersionInfo(SystemFolder() + fileName);
}

const std::wstring& SystemFileVersionInfo::SystemFolder()
{
    // Static, so the reference returned after a failed lookup stays valid.
    static const std::wstring kRootOnly = L"\\";
    if (!systemFolder_.empty()) {
        return systemFolder_;
    }
    Tessel::CoTaskMem<wchar_t> path;
    // path holds the COM task memory the lookup returns and releases it when the function ends.
    if (FAILED(shell_->SHGetKnownFolderPath(FOLDERID_System, 0, nullptr, path.put())) || path.get() == nullptr) {
        return kRootOnly;
    }
    systemFolder_ = std::wstring(path.get()) + L"\\";
    return systemFolder_;
}

}  // namespace Basalt
