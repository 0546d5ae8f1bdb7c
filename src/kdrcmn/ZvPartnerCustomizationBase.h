#pragma once

#include "kdrcmn/ZvProductRegistry.h"
#include "kdrcmn/ZvRegistryOverride.h"
#include "kdrcmn/ZvResDllCache.h"
#include "wrappers/CriticalSection.h"

#include <windows.h>

#include <string>

// The product's settings trees in priority order: the base settings (0), the
// active package (1), the plug-ins and the partner overrides (each with its
// own "priority"), with the resource library name of each. Use: Initialize,
// OpenKey, ReadValue (any number of times), CloseKeys. Operations throw
// std::bad_alloc when memory runs out.
class ZvPartnerCustomizationBase {
public:
    // registry must outlive the object.
    explicit ZvPartnerCustomizationBase(const ZvProductRegistry& registry = ZvProductRegistry::Product());
    virtual ~ZvPartnerCustomizationBase() = default;
    ZvPartnerCustomizationBase(const ZvPartnerCustomizationBase&) = delete;
    ZvPartnerCustomizationBase& operator=(const ZvPartnerCustomizationBase&) = delete;

    // Rebuilds the hive list from the registry (the library names recorded
    // before stay). Missing parts of the layout are logged and skipped; only a
    // hive that cannot be added fails it, with the addition's code.
    HRESULT Initialize();

    HRESULT OpenKey(const std::wstring& subkey, REGSAM access) { return override_.OpenKey(subkey, access); }
    HRESULT ReadValue(const wchar_t* valueName, DWORD* type, void* data, DWORD* size, DWORD readFlags)
    {
        return override_.ReadValue(valueName, type, data, size, readFlags);
    }
    void CloseKeys() noexcept { override_.CloseKeys(); }

    const ZvRegistryOverride& Override() const noexcept { return override_; }
    const ZvResDllCache& ResDllCache() const noexcept { return cache_; }

private:
    ZvRegistryOverride override_;
    Tessel::CriticalSection lock_;
    ZvResDllCache cache_;
    const ZvProductRegistry& registry_;
};
