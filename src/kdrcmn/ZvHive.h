#pragma once

#include "kdrcmn/ZvRegistryPath.h"

#include <windows.h>

#include <string>

// One settings tree of the product: a root key and the path of the tree below
// it, with the priority that orders it against the other trees (higher wins)
// and whether values may be read from it. Hives compare by root key, then by
// path text; the priority and the readable flag take no part.
class ZvHive {
public:
    ZvHive(HKEY root, const std::wstring& path, DWORD priority, DWORD readable)
        : root_(root), path_(path), priority_(priority), readable_(readable)
    {
    }
    virtual ~ZvHive() = default;
    ZvHive(const ZvHive&) = default;
    ZvHive& operator=(const ZvHive&) = default;

    HKEY Root() const noexcept { return root_; }
    const ZvRegistryPath& Path() const noexcept { return path_; }
    DWORD Priority() const noexcept { return priority_; }
    bool Readable() const noexcept { return readable_ != 0; }

    bool operator<(const ZvHive& other) const;
    bool operator==(const ZvHive& other) const { return !(*this < other) && !(other < *this); }

private:
    HKEY root_;
    ZvRegistryPath path_;
    DWORD priority_;
    DWORD readable_;
};
