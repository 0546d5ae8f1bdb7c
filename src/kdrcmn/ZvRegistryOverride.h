#pragma once

#include "kdrcmn/ZvHive.h"
#include "kdrcmn/ZvRegAPI.h"
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Opens a key and reads values across an ordered list of hives, taking each
// value from the hive of highest priority that has it. Hives of equal priority
// are consulted in the reverse of the order they were added: the later one
// wins. One object is used by one thread at a time.
class ZvRegistryOverride {
public:
    // Values are read through reader, which must outlive the object.
    explicit ZvRegistryOverride(Tessel::ZvRegAPI& reader);
    virtual ~ZvRegistryOverride() = default;
    ZvRegistryOverride(const ZvRegistryOverride&) = delete;
    ZvRegistryOverride& operator=(const ZvRegistryOverride&) = delete;

    // Appends a hive (the path normalised). 0, or E_FAIL when it cannot be
    // stored.
    HRESULT AddHive(HKEY root, const std::wstring& path, DWORD priority, DWORD readable);

    // Closes the keys opened before, then opens subkey in every hive where it
    // exists. 0 when it opened in at least one hive, else E_FAIL.
    HRESULT OpenKey(const std::wstring& subkey, REGSAM access);

    // Reads one value from the open key of the highest readable hive that
    // delivers it; size is in bytes, in and out, and every hive is asked with
    // the caller's size. 0x80070006 when no key is open; E_FAIL when no hive
    // has the value. A value that exists but does not fit the buffer ends the
    // walk with 0x800700EA (ERROR_MORE_DATA) and the needed size: a
    // lower-priority value is never handed out in its place. type may be null.
    HRESULT ReadValue(const wchar_t* valueName, DWORD* type, void* data, DWORD* size, DWORD readFlags);

    // Closes every key opened by OpenKey.
    void CloseKeys() noexcept { openKeys_.clear(); }

    // Closes the keys and forgets every hive.
    void Clear() noexcept;

    // The hives in their current order (insertion order until OpenKey sorts).
    const std::vector<ZvHive>& Hives() const noexcept { return hives_; }
    // The hive of the last read attempt, if any.
    const std::optional<ZvHive>& ActiveHive() const noexcept { return activeHive_; }
    // The hives in which OpenKey opened its key.
    std::vector<ZvHive> OpenedHives() const;

private:
    std::map<ZvHive, Tessel::UniqueKey> openKeys_;
    std::vector<ZvHive> hives_;
    bool needsSort_ = false;
    std::optional<ZvHive> activeHive_;
    Tessel::ZvRegAPI& reader_;
};
