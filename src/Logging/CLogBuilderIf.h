#pragma once

#include "Logging/CLoggingIf.h"

#include <windows.h>

namespace ETWLogging {

// Optional source of logging settings handed to the factory in place of the
// registry. The front end never passes one.
class LoggingConfigReaderIf {
public:
    virtual ~LoggingConfigReaderIf() = default;
    // False when the value is absent; out is then untouched.
    virtual bool ReadDword(const wchar_t* name, DWORD& out) = 0;
};

// Makes the process's logger. Returns true and stores an initialised logger in
// *out (which must be null on entry) on success.
class CLogBuilderIf {
public:
    virtual ~CLogBuilderIf() = default;
    virtual bool CreateLogger(const wchar_t* applicationName, HMODULE module, const wchar_t* componentName,
                              DWORD mechanismFlag, CLoggingIf** out, LoggingConfigReaderIf* reader) = 0;
};

class CLogBuilderIf_ex : public CLogBuilderIf {
public:
    using CLogBuilderIf::CreateLogger;
    virtual bool CreateLogger(ULONGLONG context, const wchar_t* applicationName, HMODULE module,
                              const wchar_t* componentName, DWORD mechanismFlag, CLoggingIf** out,
                              LoggingConfigReaderIf* reader) = 0;
};

}  // namespace ETWLogging
