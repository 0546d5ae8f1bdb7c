/*
 * Decides whether ExecuteUrl may open a path, and records the result in GatedFile as either a
 * trust-checked program or a document path. Names of programs or scripts go straight to the trust
 * check. Other paths must be full, non-device paths to a disk file that is not a folder. The file
 * is opened for its attributes, and the path that the system resolves from the handle is checked
 * again, because a link can lead to a program or to a place without a drive or share.
 */
#include "kdrcmn/FileGate.h"

#include "Logging/LogCall.h"
#include "kdrcmn/ProgramTypes.h"
#include "trust/FinalPath.h"
#include "trust/LocalPath.h"
#include "wrappers/UniqueHandle.h"

namespace {

// On success, gated becomes Program with the held file and an empty document; on failure, gated is
// left untouched and the trust check's code is returned.
DWORD CheckProgram(const std::wstring& path, GatedFile& gated)
{
    Tessel::TrustedFile held;
    if (const DWORD trusted = Tessel::ZvCheckModuleTrust(path.c_str(), held); trusted != ERROR_SUCCESS) {
        QLOG_ERROR(L"ExecuteUrl - Refused to start %s: a program or script must pass the trust check (0x%08X)",
                   path.c_str(), trusted);
        return trusted;
    }
    gated.kind = GatedFile::Kind::Program;
    gated.program = std::move(held);
    gated.document.clear();
    return ERROR_SUCCESS;
}

DWORD Refuse(const std::wstring& path, const wchar_t* reason, DWORD code)
{
    QLOG_ERROR(L"ExecuteUrl - Refused to open %s: %s", path.c_str(), reason);
    return code;
}

// Opened for its attributes only, without letting a pipe server act as us,
// following links to what they name; a folder opens too.
Tessel::UniqueFile OpenForInspection(const std::wstring& path)
{
    return Tessel::UniqueFile(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                            nullptr));
}

}  // namespace

DWORD PassFileGate(const FileTarget& target, GatedFile& gated)
{
    const std::wstring& path = target.path;
    if (Tessel::NamesStream(path.c_str())) {
        return Refuse(path, L"a link names a file, not a stream of one", ERROR_INVALID_NAME);
    }
    // Program names skip the full-path and device tests because the trust check judges them.
    if (IsProgramOrScriptName(path)) {
        return CheckProgram(path, gated);
    }
    if (Tessel::ClassifyPath(path.c_str()) == Tessel::PathPlace::Relative) {
        return Refuse(path, L"not a full path", ERROR_INVALID_PARAMETER);
    }
    if (Tessel::IsDevicePath(path.c_str())) {
        return Refuse(path, L"a device path", ERROR_BAD_PATHNAME);
    }
    const Tessel::UniqueFile file = OpenForInspection(path);
    if (!file) {
        const DWORD error = ::GetLastError();
        QLOG_ERROR(L"ExecuteUrl - Cannot open %s: %lu", path.c_str(), error);
        return error;
    }
    // Refuses handles that open but are not disk files, such as pipes or character devices.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return Refuse(path, L"not a disk file", ERROR_BAD_PATHNAME);
    }
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof(basic))) {
        const DWORD error = ::GetLastError();
        QLOG_ERROR(L"ExecuteUrl - Cannot read the attributes of %s: %lu", path.c_str(), error);
        return error;
    }
    // The resolved path is what any links actually name, so the program-name test is repeated on
    // it below.
    const std::wstring opened = Tessel::WithoutLongPrefix(Tessel::FinalPathOf(file.get()));
    if (opened.empty() || Tessel::ClassifyPath(opened.c_str()) == Tessel::PathPlace::Relative ||
        Tessel::IsDevicePath(opened.c_str())) {
        return Refuse(path, L"the system gives it no drive or share path", ERROR_BAD_PATHNAME);
    }
    if (IsProgramOrScriptName(opened)) {
        return CheckProgram(path, gated);
    }
    // Backup semantics let a folder open, so folders are refused here instead.
    if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Refuse(path, L"a folder is neither a web page nor a document", ERROR_DIRECTORY);
    }
    gated.kind = GatedFile::Kind::Document;
    gated.program = Tessel::TrustedFile();
    // The document keeps the resolved path, not the one given, and any earlier program is
    // released.
    gated.document = opened;
    return ERROR_SUCCESS;
}
