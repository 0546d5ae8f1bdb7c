/*
 * Reads the file logger's settings key by key from two configuration files, the application's
 * before the global one, through the kKeys table. Each table entry names the key, its default, the
 * check its value must pass and the setter that stores it in LogSettings. An invalid value is
 * replaced by the default in the reader that held it.
 */
#include "Logging/LogSettings.h"

#include "registry/CObfuscatedIniReader.h"

namespace ETWLogging {

namespace {

bool AnyValue(DWORD)
{
    return true;
}

bool ValidMaxSize(DWORD value)
{
    return value >= kSmallestMaxSize && value <= kLargestMaxSize;
}

bool ValidMaxEntries(DWORD value)
{
    return value >= kFewestEntries && value <= kMostEntries;
}

bool ValidSeverity(DWORD value)
{
    const auto level = static_cast<LONG>(value);
    // The value is read as a signed number, so values with the top bit set fail the check as
    // negatives; only 0 through 6 pass.
    return level >= 0 && level <= 6;
}

struct SettingKey {
    const wchar_t* name;
    DWORD defaultValue;
    bool (*valid)(DWORD);
    void (*apply)(LogSettings&, DWORD);
};

// In the order they are read.
const SettingKey kKeys[] = {
    {L"Enable", 1, &AnyValue, [](LogSettings& s, DWORD v) { s.enabled = v != 0; }},
    {L"MaxSize", kDefaultMaxSize, &ValidMaxSize, [](LogSettings& s, DWORD v) { s.maxSize = v; }},
    {L"MaxEntries", kDefaultMaxEntries, &ValidMaxEntries, [](LogSettings& s, DWORD v) { s.maxEntries = v; }},
    {L"Severity", kDefaultSeverity, &ValidSeverity, [](LogSettings& s, DWORD v) { s.severity = v; }},
    {L"Options", kDefaultOptions, &AnyValue, [](LogSettings& s, DWORD v) { s.options = v; }},
};

// The key's value in one file: the value when it is valid; the default,
// written back into that file, when it is not; nothing when the file does
// not hold the key.
bool LookUp(Basalt::CObfuscatedIniReader& file, const SettingKey& key, DWORD& value)
{
    std::wstring text;
    if (!file.GetSectionString(kLogConfigSection, key.name, text)) {
        return false;
    }
    DWORD number = 0;
    // Text that does not parse as a number is treated like a value out of range and gets the
    // default.
    if (Basalt::ParseSignedDecimal(text, number) && key.valid(number)) {
        value = number;
        return true;
    }
    file.SetDWORD(kLogConfigSection, key.name, key.defaultValue);
    value = key.defaultValue;
    return true;
}

bool Exists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

void ReadLogSettings(const LogPaths& paths, LogSettings& settings)
{
    // Without either file the caller's settings are left exactly as passed in, even if they differ
    // from the defaults.
    if (!Exists(paths.appConfig) && !Exists(paths.globalConfig)) {
        return;
    }
    Basalt::CObfuscatedIniReader application(true);
    Basalt::CObfuscatedIniReader global(true);
    application.LoadFile(paths.appConfig);
    global.LoadFile(paths.globalConfig);
    for (const SettingKey& key : kKeys) {
        // Each key starts from its default, so a key found in neither file resets that field to
        // the default, whatever the caller's settings held.
        DWORD value = key.defaultValue;
        // The global file is consulted only when the application file lacks the key; a bad value
        // in the application file does not fall through to the global one.
        if (!LookUp(application, key, value)) {
            LookUp(global, key, value);
        }
        key.apply(settings, value);
    }
}

}  // namespace ETWLogging
