/*
 * Builds the normalised form that Assign stores and that Join appends to an already normalised
 * path.
 */
#include "kdrcmn/ZvRegistryPath.h"

namespace {

std::wstring Normalised(const std::wstring& text)
{
    std::wstring path;
    path.reserve(text.size() + 1);
    for (wchar_t c : text) {
        // A backslash is dropped at the start or after another one: "\\A\\\\B" becomes "A\B\".
        if (c == L'\\' && (path.empty() || path.back() == L'\\')) {
            continue;
        }
        path += c;
    }
    if (!path.empty() && path.back() != L'\\') {
        path += L'\\';
    }
    return path;
}

}  // namespace

void ZvRegistryPath::Assign(const std::wstring& text)
{
    if (!text.empty()) {
        path_ = Normalised(text);
    }
}

ZvRegistryPath ZvRegistryPath::Join(const std::wstring& other) const
{
    ZvRegistryPath joined;
    // For example "A\" joined with "\B" gives "A\B\"; an empty or all-backslash other leaves the
    // path as it is.
    joined.path_ = path_ + Normalised(other);
    return joined;
}
