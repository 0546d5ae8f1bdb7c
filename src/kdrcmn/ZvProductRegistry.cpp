/*
 * Derives every key path of the product layout from one vendor name, and keeps one process-wide
 * instance for the product itself.
 */
#include "kdrcmn/ZvProductRegistry.h"

#include "kdrcmn/KDRCommon.h"

// generalSettings, plugins and overrides end with a backslash, which AddExtensions relies on when
// it appends subkey names.
ZvProductRegistry::ZvProductRegistry(const std::wstring& vendor, Tessel::ZvRegAPI& valueReader)
    : vendorKey(L"SOFTWARE\\" + vendor),
      settings(vendorKey + L"\\KDR\\Settings"),
      generalSettings(L"Software\\" + vendor + L"\\KDR\\Settings\\generalSettings\\"),
      packages(vendorKey + L"\\KDR\\Packages"),
      plugins(L"Software\\" + vendor + L"\\KDR\\plugins\\"),
      overrides(L"Software\\" + vendor + L"\\KDR\\overrides\\"),
      substitute(vendorKey + L"\\KDR\\AppInfo\\Substitute"),
      volatileSubstitute(vendorKey + L"\\Volatile\\KDR\\Substitute"),
      reader(&valueReader)
{
}

const ZvProductRegistry& ZvProductRegistry::Product()
{
    // Both statics are initialized once on first call, even if first calls run concurrently.
    // reader is constructed first, so it is destroyed after product.
    static Tessel::ZvReg reader;
    static const ZvProductRegistry product(L"Zelvora", reader);
    return product;
}
