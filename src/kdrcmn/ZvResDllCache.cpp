/*
 * Maps each hive to the name of its resource library.
 */
#include "kdrcmn/ZvResDllCache.h"

#include <new>

HRESULT ZvResDllCache::SetDll(const ZvHive& hive, const std::wstring& dll) noexcept
{
    try {
        // operator[] creates the entry for a new hive; replacing a name keeps the entry's object.
        entries_[hive].dll = dll;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

const std::wstring* ZvResDllCache::FindDll(const ZvHive& hive) const
{
    const auto entry = entries_.find(hive);
    return entry != entries_.end() ? &entry->second.dll : nullptr;
}
