#pragma once

#include <string>

// A registry key path, always normalised: no leading backslash, runs of
// backslashes collapsed to one, exactly one trailing backslash ("A\B\"). A
// text made of backslashes alone names nothing and normalises to "".
class ZvRegistryPath {
public:
    ZvRegistryPath() = default;
    explicit ZvRegistryPath(const std::wstring& text) { Assign(text); }
    virtual ~ZvRegistryPath() = default;
    ZvRegistryPath(const ZvRegistryPath&) = default;
    ZvRegistryPath& operator=(const ZvRegistryPath&) = default;

    // Replaces the path with the normalised text; an empty text leaves the
    // path as it was.
    void Assign(const std::wstring& text);

    // This path followed by the normalised other path.
    ZvRegistryPath Join(const std::wstring& other) const;

    const std::wstring& Text() const noexcept { return path_; }

private:
    std::wstring path_;
};
