#pragma once

#include "kdrcmn/ZvRegAPI.h"

#include <string>

// Where the product keeps its settings, override hives and link substitution
// below HKEY_LOCAL_MACHINE, and the reader of single values (ZvRegReadValue).
// The module always uses Product(); tests build a layout below a subtree of
// their own so that they never touch the product's keys.
struct ZvProductRegistry {
    // vendor: the key below SOFTWARE that holds the product ("Zelvora" for the
    // product, "Zelvora\QuillonTest\..." in tests).
    ZvProductRegistry(const std::wstring& vendor, Tessel::ZvRegAPI& reader);

    // The product's own keys, below SOFTWARE\Zelvora.
    static const ZvProductRegistry& Product();

    std::wstring vendorKey;           // SOFTWARE\Zelvora
    std::wstring settings;            // SOFTWARE\Zelvora\KDR\Settings: the base hive
    std::wstring generalSettings;     // Software\Zelvora\KDR\Settings\generalSettings\ (as logged)
    std::wstring packages;            // SOFTWARE\Zelvora\KDR\Packages
    std::wstring plugins;             // Software\Zelvora\KDR\plugins\ (one subkey per plug-in)
    std::wstring overrides;           // Software\Zelvora\KDR\overrides\ (one subkey per override)
    std::wstring substitute;          // SOFTWARE\Zelvora\KDR\AppInfo\Substitute
    std::wstring volatileSubstitute;  // SOFTWARE\Zelvora\Volatile\KDR\Substitute
    Tessel::ZvRegAPI* reader;         // never null
};
