#pragma once

#include <string>
#include <string_view>

namespace ETWLogging {

// Turns the compiler's pretty function text into the qualified name that log
// records carry: no return type, no parameter list, no template bindings.
//   "DWORD Tessel::BaseModule::baseInitialize(const std::wstring&)"
//       -> "Tessel::BaseModule::baseInitialize"
//   "bool Tessel::{anonymous}::getIntMember(...)"
//       -> "Tessel::`anonymous-namespace'::getIntMember"
//   "Tessel::QuillonImpl::attachMessageHandlers()::<lambda(...)>"
//       -> "Tessel::QuillonImpl::attachMessageHandlers::<lambda>::operator ()"
std::wstring QualifiedFunctionName(std::string_view prettyFunction);

// The part of a source path after its last slash or backslash.
constexpr const wchar_t* SourceFileName(const wchar_t* path) noexcept
{
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'/' || *p == L'\\') {
            name = p + 1;
        }
    }
    return name;
}

// A log call site: the source file name and the qualified function name,
// worked out once per site.
class CallSite {
public:
    CallSite(const wchar_t* file, const char* prettyFunction)
        : file_(file), function_(QualifiedFunctionName(prettyFunction))
    {
    }
    const wchar_t* file() const noexcept { return file_; }
    const wchar_t* function() const noexcept { return function_.c_str(); }

private:
    const wchar_t* file_;
    std::wstring function_;
};

}  // namespace ETWLogging
