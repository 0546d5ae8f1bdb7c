#pragma once

#include "kdrcmn/ZvHive.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>

// Something a cache entry may own beside the library name. Nothing in this
// module sets one.
class ZvResDllObject {
public:
    virtual ~ZvResDllObject() = default;
};

// The name of each hive's resource library. Only names are recorded: no
// library is loaded here.
class ZvResDllCache {
public:
    struct Entry {
        std::wstring dll;
        std::unique_ptr<ZvResDllObject> object;
    };

    ZvResDllCache() = default;
    virtual ~ZvResDllCache() = default;
    ZvResDllCache(const ZvResDllCache&) = delete;
    ZvResDllCache& operator=(const ZvResDllCache&) = delete;

    // Records (or replaces) the name for the hive. 0, or E_OUTOFMEMORY.
    HRESULT SetDll(const ZvHive& hive, const std::wstring& dll) noexcept;

    // The name recorded for the hive, or null.
    const std::wstring* FindDll(const ZvHive& hive) const;
    size_t Size() const noexcept { return entries_.size(); }

private:
    std::map<ZvHive, Entry> entries_;
};
