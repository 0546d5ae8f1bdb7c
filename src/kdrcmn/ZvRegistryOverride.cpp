/*
 * Keeps a list of hives, opens one subkey under all of them and reads a value from the
 * highest-priority readable hive that has it. AddHive only appends and marks the list unsorted.
 * OpenKey sorts by priority, then opens the subkey under every hive and keeps the handles in a map
 * keyed by hive. ReadValue walks the hives from the back of the sorted list and asks reader_ for
 * the value through each open handle. OpenKey must come before ReadValue, and a hive added after
 * OpenKey is not read until the next OpenKey.
 */
#include "kdrcmn/ZvRegistryOverride.h"

#include "Logging/LogCall.h"

#include <algorithm>
#include <exception>

namespace {

// What ReadValue returns when no key is open, so callers can tell this apart from a value that is
// missing.
constexpr HRESULT kNoKeyOpen = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);  // 0x80070006

}  // namespace

ZvRegistryOverride::ZvRegistryOverride(Tessel::ZvRegAPI& reader) : reader_(reader) {}

HRESULT ZvRegistryOverride::AddHive(HKEY root, const std::wstring& path, DWORD priority, DWORD readable)
{
    try {
        // Any std::exception thrown while building the hive or growing the list is logged and
        // becomes E_FAIL.
        hives_.emplace_back(root, path, priority, readable);
        needsSort_ = true;
        return S_OK;
    } catch (const std::exception&) {
        QLOG_ERROR(L"Caught exception trying to add hive to hive list");
        return E_FAIL;
    }
}

HRESULT ZvRegistryOverride::OpenKey(const std::wstring& subkey, REGSAM access)
{
    // Closing first means a failed OpenKey leaves no key open, and ReadValue then answers
    // 0x80070006 instead of reading stale handles.
    CloseKeys();
    if (needsSort_) {
        // The sort is ascending and stable, so walking from the back visits the highest priority
        // first and, among equals, the later-added hive first: A(1), B(2), C(2) are walked as C,
        // B, A.
        std::stable_sort(hives_.begin(), hives_.end(),
                         [](const ZvHive& a, const ZvHive& b) { return a.Priority() < b.Priority(); });
        needsSort_ = false;
    }
    for (auto hive = hives_.rbegin(); hive != hives_.rend(); ++hive) {
        const std::wstring path = hive->Path().Join(subkey).Text();
        Tessel::UniqueKey key;
        // A hive where the subkey cannot be opened, whether it is missing or access is denied, is
        // left out without an error.
        if (::RegOpenKeyExW(hive->Root(), path.c_str(), 0, access, key.put()) == ERROR_SUCCESS) {
            // If an equal hive already holds a handle, try_emplace keeps the first one and key
            // closes the new handle when it goes out of scope.
            openKeys_.try_emplace(*hive, std::move(key));
        }
    }
    if (!openKeys_.empty()) {
        return S_OK;
    }
    QLOG_NORMAL(L"Couldn't open key '%s' in any hives", subkey.c_str());
    return E_FAIL;
}

HRESULT ZvRegistryOverride::ReadValue(const wchar_t* valueName, DWORD* type, void* data, DWORD* size,
                                      DWORD readFlags)
{
    if (openKeys_.empty()) {
        return kNoKeyOpen;
    }
    // A failed read may overwrite *size, so each hive is asked again with the caller's original
    // size.
    const DWORD callerSize = size != nullptr ? *size : 0;
    bool tried = false;
    DWORD lastCode = ERROR_SUCCESS;
    for (auto hive = hives_.rbegin(); hive != hives_.rend(); ++hive) {
        const auto opened = openKeys_.find(*hive);
        if (!hive->Readable() || opened == openKeys_.end()) {
            continue;
        }
        tried = true;
        // The hive is recorded even when its read fails, so after a failed walk ActiveHive names
        // the last hive tried.
        activeHive_ = *hive;
        if (size != nullptr) {
            *size = callerSize;
        }
        lastCode = reader_.ZvRegReadValue(opened->second.get(), nullptr, valueName, type, data, size, readFlags);
        if (lastCode == ERROR_SUCCESS) {
            return S_OK;
        }
        if (lastCode == ERROR_MORE_DATA) {
            break;  // this hive has the value: a lower one must not stand in for it
        }
    }
    // tried stays false when every hive with an open key is marked unreadable.
    if (!tried) {
        QLOG_ERROR(L"Couldn't find an active hive");
        return E_FAIL;
    }
    QLOG_NORMAL(L"Failed to read value '%s' from hive (%d)", valueName != nullptr ? valueName : L"",
                static_cast<int>(lastCode));
    // Only ERROR_MORE_DATA passes through, with *size holding the needed size; every other
    // failure, such as a value missing from all hives, collapses into E_FAIL.
    return lastCode == ERROR_MORE_DATA ? HRESULT_FROM_WIN32(ERROR_MORE_DATA) : E_FAIL;
}

void ZvRegistryOverride::Clear() noexcept
{
    CloseKeys();
    hives_.clear();
    needsSort_ = false;
    activeHive_.reset();
}

std::vector<ZvHive> ZvRegistryOverride::OpenedHives() const
{
    std::vector<ZvHive> opened;
    for (const auto& entry : openKeys_) {
        opened.push_back(entry.first);
    }
    return opened;
}
