#pragma once

#include <windows.h>

#include <string>

namespace Tessel {

class TrustedFile;
struct FileIdentity;

// The Windows loader and the suite's trust check, passed through so that a
// caller can be given a substitute. Module handles returned through it belong
// to the caller.
class DllAPI {
public:
    virtual ~DllAPI() = default;

    // Loads with LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32:
    // the library's own imports come from its folder and the system folder
    // only. False (Error record with GetLastError) when the loader refuses.
    virtual bool loadLibrary(const wchar_t* path, HMODULE* module);
    // Null when the export is missing.
    virtual FARPROC getProcAddress(HMODULE module, const char* name);
    // False for an empty path; else whether the suite's trust check accepts
    // the file. Nothing is held afterwards.
    virtual bool isTrusted(const std::wstring& path);
    virtual bool freeLibrary(HMODULE module);

    // As isTrusted; on success held keeps the file open with writers and
    // deleters denied (see TrustedFile), and is left untouched on failure.
    virtual bool checkTrust(const std::wstring& path, TrustedFile& held);
    // Whether the loaded module was mapped from this file (same volume and
    // file index), whatever path either was reached by.
    virtual bool isModuleOfFile(HMODULE module, const FileIdentity& file);
};

}  // namespace Tessel
