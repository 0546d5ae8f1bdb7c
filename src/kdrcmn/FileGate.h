#pragma once

#include "kdrcmn/LinkTarget.h"
#include "trust/ModuleTrust.h"

#include <windows.h>

#include <string>

// The one gate between a link that names a file and the shell. A program or
// a script (by the name in the link or by the name of the file it opens) must
// pass the module trust check and stays held, writers and deleters denied,
// for as long as the GatedFile lives: start it from program.path() before
// letting go. Anything else must be an existing file on a drive or a share;
// it is handed on by the name the file system gives it.
struct GatedFile {
    enum class Kind { Program, Document };
    Kind kind = Kind::Document;
    Tessel::TrustedFile program;  // Program: held since the check
    std::wstring document;        // Document: "C:\dir\name" or "\\server\share\name"
};

// 0 with the decision, or the refusal with an Error record naming the path:
// the trust check's result for a program or script (87 relative,
// TRUST_E_NOSIGNATURE for UNC and device paths or an unlisted digest, the
// error of opening it); 123 for a name of a stream ("x.exe:s"); 87 for a
// relative document path; 161 for a device path or anything that is not a
// disk file; 267 for a folder; the error of opening a document. gated is
// written only on success.
DWORD PassFileGate(const FileTarget& target, GatedFile& gated);
