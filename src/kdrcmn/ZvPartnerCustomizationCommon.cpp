/*
 * Builds the ordered list of settings hives below HKEY_LOCAL_MACHINE and records each hive's
 * resource library. Under the object's lock, Initialize clears the override and adds the base
 * settings. It also adds the active package's hive when the packages key names one whose key
 * opens. Next it reads the default library from generalSettings, and AddExtensions turns each
 * plug-in and override subkey into a hive at that subkey's own priority. ExtensionKind makes the
 * two enumerations differ only in log wording, log level, and whether a missing library falls back
 * to the default.
 */
#include "kdrcmn/ZvPartnerCustomizationBase.h"

#include "Logging/LogCall.h"
#include "wrappers/UniqueHandle.h"

#include <cwchar>
#include <mutex>
#include <optional>

namespace {

using ETWLogging::CallSite;
using ETWLogging::LogCall;
using ETWLogging::LogLevel;
using Tessel::UniqueKey;

// Every hive added here is passed 1 (readable). The base gets priority 0 and the package 1, so an
// extension whose "priority" exceeds 1 ranks above both.
constexpr DWORD kReadable = 1;
constexpr DWORD kBasePriority = 0;
constexpr DWORD kPackagePriority = 1;
// 520 bytes give 260 UTF-16 units for a package value. The 260 bytes for ResDll hold only 130
// units, terminator included.
constexpr DWORD kPackageValueBytes = 520;
constexpr DWORD kResDllBytes = 260;
constexpr DWORD kSubkeyNameChars = 260;
constexpr const wchar_t* kResDllValue = L"ResDll";
constexpr const wchar_t* kPriorityValue = L"priority";
constexpr const wchar_t* kGeneralSettings = L"generalSettings";
constexpr const wchar_t* kHiveSettings = L"Settings\\";

LSTATUS OpenMachineKey(const std::wstring& path, REGSAM access, UniqueKey& key)
{
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key.put());
}

// A REG_SZ of at most maxBytes, terminator included; other types are refused.
LSTATUS ReadText(HKEY key, const wchar_t* name, DWORD maxBytes, std::wstring& text)
{
    // c_str() stops at the first null, so only the text before it is kept in text.
    std::wstring buffer(maxBytes / sizeof(wchar_t), L'\0');
    DWORD size = maxBytes;
    const LSTATUS status = ::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, &buffer[0], &size);
    if (status == ERROR_SUCCESS) {
        text.assign(buffer.c_str());
    }
    return status;
}

LSTATUS ReadNumber(HKEY key, const wchar_t* name, DWORD& number)
{
    DWORD size = sizeof(number);
    return ::RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &number, &size);
}

// The number a package value names: a text value that fits 520 bytes, ends
// with its null and holds no list (";"), read as a signed decimal. 0 for
// anything else.
long PackageNumber(HKEY packages, const wchar_t* name)
{
    wchar_t text[kPackageValueBytes / sizeof(wchar_t)];
    DWORD type = REG_NONE;
    DWORD size = sizeof(text);
    // These checks ensure wcschr and wcstol get a terminated string: the read must succeed, the
    // value must be text, and it must hold whole units ending in a null. E.g. "3" stored in 4
    // bytes passes, while "2;5" is refused and gives 0.
    if (::RegQueryValueExW(packages, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(wchar_t) || size % sizeof(wchar_t) != 0 ||
        text[size / sizeof(wchar_t) - 1] != L'\0' || std::wcschr(text, L';') != nullptr) {
        return 0;
    }
    // wcstol reads an optional sign and leading digits and stops at the first other character, so
    // text with no number gives 0, just as a failure does.
    return std::wcstol(text, nullptr, 10);
}

// The active package as text ("3"); empty when there is none.
std::wstring ActivePackage(const ZvProductRegistry& registry)
{
    UniqueKey packages;
    if (OpenMachineKey(registry.packages, KEY_QUERY_VALUE, packages) != ERROR_SUCCESS) {
        return std::wstring();
    }
    // activepackages is read only when activeuipackages gives 0, which covers a missing value, a
    // stored "0" and a non-number alike.
    long number = PackageNumber(packages.get(), L"activeuipackages");
    if (number == 0) {
        number = PackageNumber(packages.get(), L"activepackages");
    }
    // 0 means no package and yields empty text. A negative number becomes text such as "-2".
    return number != 0 ? std::to_wstring(number) : std::wstring();
}

// How plug-ins and overrides differ: their log texts and levels, and what
// happens when a hive names no resource library of its own.
struct ExtensionKind {
    const wchar_t* openFailedText;
    const wchar_t* priorityFailedText;
    LogLevel priorityFailedLevel;
    const wchar_t* setDllFailedText;
    bool fallBackToDefaultDll;
};

const ExtensionKind kPlugins = {
    L"Couldn't open key '%s' (%d) - skipping",
    L"Couldn't get value '%s' (%d) - skipping",
    ETWLogging::kLevelError,
    L"Couldn't set dll for hive '%s' (%d)",
    false,
};

const ExtensionKind kOverrides = {
    L"Couldn't open key '%s' (%d)",
    L"Couldn't query value '%s' (%d)",
    ETWLogging::kLevelNormal,
    L"Couldn't set DLL for hive '%s' (%d)",
    true,
};

// The resource library of an extension's hive: "ResDll" of its
// generalSettings, or, where the kind allows it, the default.
std::optional<std::wstring> ExtensionDll(const CallSite& site, const ExtensionKind& kind,
                                         const std::wstring& hivePath, const std::wstring& defaultDll)
{
    const std::wstring generalPath = ZvRegistryPath(hivePath).Join(kGeneralSettings).Text();
    UniqueKey general;
    const LSTATUS opened = OpenMachineKey(generalPath, KEY_QUERY_VALUE, general);
    std::wstring dll;
    // A failed open is carried into read, so one test covers both failures, while opened still
    // tells which of the two happened.
    const LSTATUS read = opened == ERROR_SUCCESS ? ReadText(general.get(), kResDllValue, kResDllBytes, dll) : opened;
    if (read == ERROR_SUCCESS) {
        return dll;
    }
    // Overrides get the default library even when Initialize left it empty. Plug-ins get no
    // library, and the failure is logged.
    if (kind.fallBackToDefaultDll) {
        LogCall(ETWLogging::kLevelWarning, site, __LINE__, L"Couldn't get DLL for hive '%s' using default '%s'",
                hivePath.c_str(), defaultDll.c_str());
        return defaultDll;
    }
    if (opened != ERROR_SUCCESS) {
        LogCall(ETWLogging::kLevelError, site, __LINE__, L"Couldn't open key '%s' (%d)", generalPath.c_str(),
                static_cast<int>(opened));
    } else {
        LogCall(ETWLogging::kLevelError, site, __LINE__, L"Couldn't query value '%s' (%d)", kResDllValue,
                static_cast<int>(read));
    }
    return std::nullopt;
}

// Adds a hive for each subkey of rootPath (plug-ins or overrides) and records
// its resource library. Fails only when a hive cannot be added.
HRESULT AddExtensions(const CallSite& site, ZvRegistryOverride& hives, ZvResDllCache& cache,
                      const std::wstring& rootPath, const ExtensionKind& kind, const std::wstring& defaultDll)
{
    UniqueKey root;
    // A missing plug-ins or overrides root is not an error; the list simply gets no extensions of
    // that kind.
    if (OpenMachineKey(rootPath, KEY_ENUMERATE_SUB_KEYS, root) != ERROR_SUCCESS) {
        return S_OK;
    }
    // The loop ends at the first RegEnumKeyExW failure, whether ERROR_NO_MORE_ITEMS or a subkey
    // name longer than 259 characters.
    for (DWORD index = 0;; ++index) {
        wchar_t name[kSubkeyNameChars];
        DWORD nameChars = kSubkeyNameChars;
        if (::RegEnumKeyExW(root.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        const std::wstring keyPath = rootPath + name + L"\\";
        DWORD priority = 0;
        {
            UniqueKey extension;
            if (const LSTATUS opened = OpenMachineKey(keyPath, KEY_QUERY_VALUE, extension); opened != ERROR_SUCCESS) {
                LogCall(ETWLogging::kLevelError, site, __LINE__, kind.openFailedText, keyPath.c_str(),
                        static_cast<int>(opened));
                continue;
            }
            if (const LSTATUS read = ReadNumber(extension.get(), kPriorityValue, priority); read != ERROR_SUCCESS) {
                extension.reset();
                LogCall(kind.priorityFailedLevel, site, __LINE__, kind.priorityFailedText, kPriorityValue,
                        static_cast<int>(read));
                continue;
            }
        }
        const std::wstring hivePath = keyPath + kHiveSettings;
        // A hive that cannot be added stops the enumeration, and Initialize returns its code.
        // Hives added before it stay in the list.
        if (const HRESULT added = hives.AddHive(HKEY_LOCAL_MACHINE, hivePath, priority, kReadable);
            FAILED(added)) {
            LogCall(ETWLogging::kLevelError, site, __LINE__, L"Couldn't add hive '%s' (%d)", hivePath.c_str(),
                    static_cast<int>(added));
            return added;
        }
        const std::optional<std::wstring> dll = ExtensionDll(site, kind, hivePath, defaultDll);
        if (!dll) {
            continue;
        }
        // The cache is keyed by a ZvHive with the same root and path as the added one, since hives
        // compare only by those. A failure here is only logged.
        if (const HRESULT set = cache.SetDll(ZvHive(HKEY_LOCAL_MACHINE, hivePath, priority, kReadable), *dll);
            FAILED(set)) {
            LogCall(ETWLogging::kLevelError, site, __LINE__, kind.setDllFailedText, hivePath.c_str(),
                    static_cast<int>(set));
        }
    }
    return S_OK;
}

}  // namespace

ZvPartnerCustomizationBase::ZvPartnerCustomizationBase(const ZvProductRegistry& registry)
    : override_(*registry.reader), registry_(registry)
{
}

HRESULT ZvPartnerCustomizationBase::Initialize()
{
    static const CallSite site(ETWLogging::SourceFileName(L"" __FILE__), __PRETTY_FUNCTION__);
    // The lock spans the whole rebuild, so two Initialize calls on one object do not interleave
    // their Clear and AddHive steps.
    std::lock_guard<Tessel::CriticalSection> hold(lock_);
    override_.Clear();

    const std::wstring package = ActivePackage(registry_);
    // added holds the result of the last addition made, either base or package, and the check
    // below tests that one.
    HRESULT added = override_.AddHive(HKEY_LOCAL_MACHINE, registry_.settings, kBasePriority, kReadable);
    if (!package.empty()) {
        const std::wstring packagePath = registry_.settings + package;
        UniqueKey packageKey;
        if (OpenMachineKey(packagePath, KEY_READ, packageKey) == ERROR_SUCCESS) {
            added = override_.AddHive(HKEY_LOCAL_MACHINE, packagePath, kPackagePriority, kReadable);
        }
    }
    if (FAILED(added)) {
        LogCall(ETWLogging::kLevelError, site, __LINE__, L"Couldn't add hive (%d)", static_cast<int>(added));
        return added;
    }

    // A default library that cannot be read is logged and left empty, and setup continues.
    // Overrides without a library of their own then receive that empty name.
    std::wstring defaultDll;
    UniqueKey general;
    if (const LSTATUS opened = OpenMachineKey(registry_.generalSettings, KEY_QUERY_VALUE, general);
        opened != ERROR_SUCCESS) {
        LogCall(ETWLogging::kLevelError, site, __LINE__, L"Couldn't open key '%s' (%d) - continuing",
                registry_.generalSettings.c_str(), static_cast<int>(opened));
    } else if (const LSTATUS read = ReadText(general.get(), kResDllValue, kResDllBytes, defaultDll);
               read != ERROR_SUCCESS) {
        LogCall(ETWLogging::kLevelError, site, __LINE__, L"Couldn't read value '%s' (%d) - continuing",
                kResDllValue, static_cast<int>(read));
    } else if (const HRESULT set = cache_.SetDll(ZvHive(HKEY_LOCAL_MACHINE, registry_.settings, kBasePriority,
                                                        kReadable),
                                                 defaultDll);
               FAILED(set)) {
        LogCall(ETWLogging::kLevelError, site, __LINE__, L"Couldn't set dll (%d)", static_cast<int>(set));
    }
    general.reset();

    // Plug-ins are added before overrides, and a failure adding a plug-in hive returns before any
    // override is looked at.
    if (const HRESULT plugins = AddExtensions(site, override_, cache_, registry_.plugins, kPlugins, defaultDll);
        FAILED(plugins)) {
        return plugins;
    }
    return AddExtensions(site, override_, cache_, registry_.overrides, kOverrides, defaultDll);
}
