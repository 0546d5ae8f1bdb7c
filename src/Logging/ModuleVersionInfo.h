#pragma once

#include <windows.h>

#include <string>

namespace ETWLogging {

// A version resource's "FileVersion" text, "1,2,3,4" written as "1.2.3.4";
// any other text unchanged.
std::wstring DottedFileVersion(const std::wstring& text);

// The module that holds the logging code: its file and its version. Built once
// per process; fields the system cannot give stay empty.
struct ModuleVersionInfo {
    std::wstring path;
    std::wstring fileName;
    std::wstring version;

    static const ModuleVersionInfo& Get();
};

}  // namespace ETWLogging
