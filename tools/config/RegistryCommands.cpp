#include "Commands.h"
#include "Console.h"
#include "Logging/CDefaultLogBuilder.h"
#include "registry/CObfuscatedRegKey.h"
#include "registry/RegistryPath.h"
#include "registry/ScrambleFormat.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace QuillonConfig {

namespace {

// Every value the tool reads or writes is in the 64-bit view, where the
// module and the suite's 64-bit components look.
constexpr REGSAM kView = KEY_WOW64_64KEY;
constexpr DWORD kValueNameChars = 16384;  // the longest value name and its terminator
constexpr const wchar_t* kLoggingKeyShown = L"HKLM\\SOFTWARE\\Zelvora\\Logging";

// A parsed key path: shown keeps the text as typed, for messages; hive and subKey are what the
// registry calls take.
struct KeyPath {
    std::wstring shown;
    HKEY hive = HKEY_LOCAL_MACHINE;
    std::wstring subKey;
};

bool ParseKeyPath(const std::wstring& text, KeyPath& path)
{
    path.shown = text;
    // False for text SplitRegistryPath does not accept; shown is set either way.
    return Basalt::SplitRegistryPath(text, path.hive, path.subKey);
}

// Unlisted types are shown by number, e.g. "type 42".
std::wstring TypeName(DWORD type)
{
    switch (type) {
    case REG_NONE: return L"REG_NONE";
    case REG_SZ: return L"REG_SZ";
    case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
    case REG_BINARY: return L"REG_BINARY";
    case REG_DWORD: return L"REG_DWORD";
    case REG_MULTI_SZ: return L"REG_MULTI_SZ";
    case REG_QWORD: return L"REG_QWORD";
    default: return L"type " + std::to_wstring(type);
    }
}

std::wstring Quoted(const std::wstring& name)
{
    // An empty name is the key's default value, shown as (default).
    return name.empty() ? L"(default)" : L"\"" + name + L"\"";
}

std::wstring Hex(const std::vector<std::uint8_t>& bytes)
{
    std::wstring text;
    for (const std::uint8_t byte : bytes) {
        wchar_t digits[4];
        // Two upper-case hex digits and the terminator fit in four characters; bytes {0x0A, 0xFF}
        // become "0A FF".
        std::swprintf(digits, 4, L"%02X", byte);
        text += text.empty() ? L"" : L" ";
        text += digits;
    }
    return text;
}

// A scrambled value decoded: its own type and its data, a line per string.
struct Decoded {
    DWORD type = REG_NONE;
    std::vector<std::wstring> lines;
};

// Returns the first failing query's code; lines gets nothing unless both queries succeed.
LONG ReadMultiString(Basalt::CRegKey& key, const wchar_t* name, std::vector<std::wstring>& lines)
{
    ULONG chars = 0;
    // The first call asks only for the length in characters.
    LONG result = key.QueryMultiStringValue(name, nullptr, &chars);
    // At least two characters, room for the double terminator of an empty list.
    std::vector<wchar_t> buffer(chars < 2 ? 2 : chars);
    chars = static_cast<ULONG>(buffer.size());
    if (result == ERROR_SUCCESS) {
        result = key.QueryMultiStringValue(name, buffer.data(), &chars);
    }
    // Splits at each terminator and stops at the empty string that ends the list or at chars: a,
    // NUL, bc, NUL, NUL gives "a" and "bc".
    for (size_t position = 0; result == ERROR_SUCCESS && position < chars && buffer[position] != L'\0';) {
        lines.emplace_back(&buffer[position]);
        position += lines.back().size() + 1;
    }
    return result;
}

// Reads a value through the key's typed reads, which check its form.
LONG ReadDecoded(Basalt::CRegKey& key, const wchar_t* name, Decoded& decoded)
{
    DWORD bytes = 0;
    // A size-only query that also fills decoded.type, which picks the typed read below.
    LONG result = key.QueryValue(name, &decoded.type, nullptr, &bytes);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    switch (decoded.type) {
    case REG_DWORD: {
        DWORD value = 0;
        result = key.QueryDWORDValue(name, value);
        decoded.lines = {std::to_wstring(value)};
        return result;
    }
    case REG_QWORD: {
        ULONGLONG value = 0;
        result = key.QueryQWORDValue(name, value);
        decoded.lines = {std::to_wstring(value)};
        return result;
    }
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::wstring text;
        result = key.QueryStringValue(name, text);
        decoded.lines = {text};
        return result;
    }
    case REG_MULTI_SZ:
        return ReadMultiString(key, name, decoded.lines);
    default: {
        // Any other type is read as raw bytes and shown in hex; bytes is cut to what the second
        // query returned.
        std::vector<std::uint8_t> data(bytes);
        result = key.QueryValue(name, &decoded.type, data.data(), &bytes);
        data.resize(bytes);
        decoded.lines = {Hex(data)};
        return result;
    }
    }
}

// Why a value is not a sound scrambled value, from what is stored.
std::wstring DescribeStored(HKEY key, const std::wstring& name)
{
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
    // Reads through the raw handle rather than the key's typed reads, to see what is stored; only
    // binary data at least as long as the magic can be a scrambled value.
    if (type == REG_BINARY && bytes >= sizeof Basalt::kScrambleMagic) {
        std::vector<std::uint8_t> data(bytes);
        // The size is checked again because the value can change between the two queries.
        if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &bytes) == ERROR_SUCCESS &&
            bytes >= sizeof Basalt::kScrambleMagic && Basalt::HasScrambleMagic(data.data())) {
            return L"is a corrupted scrambled value";
        }
    }
    return L"is stored in plain form (" + TypeName(type) + L"), not scrambled";
}

// Reports a value that could not be read: 13 with what is stored, else the code.
int ReadFailure(const KeyPath& path, const std::wstring& name, HKEY key, LONG code)
{
    const std::wstring what = Quoted(name) + L" under " + path.shown;
    // ERROR_INVALID_DATA (13) is reported with a description of what is actually stored instead of
    // the system's text.
    if (code == ERROR_INVALID_DATA) {
        PrintErrorLine(what + L" " + DescribeStored(key, name) + L" (13)");
        return ERROR_INVALID_DATA;
    }
    return Failure(L"cannot read " + what, static_cast<DWORD>(code));
}

// Any mechanism other than the file one is named as event tracing.
std::wstring LoggerName(DWORD mechanism)
{
    return mechanism == ETWLogging::kMechanismFile ? L"(file logger)" : L"(event tracing)";
}

std::wstring Joined(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines) {
        // Multi-string lines are joined with " | " so a listed value stays on one line.
        text += (text.empty() ? L"" : L" | ") + line;
    }
    return text;
}

// Creates the key when needed and stores one value through write, scrambled.
template <typename Write>
int Store(const KeyPath& path, const std::wstring& name, Write write)
{
    Basalt::CObfuscatedRegKey key;
    // Create opens an existing key or makes it, in the same 64-bit view every read uses.
    LONG result = key.Create(path.hive, path.subKey.c_str(), REG_NONE, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE | kView);
    if (result != ERROR_SUCCESS) {
        return Failure(L"cannot open or create " + path.shown, static_cast<DWORD>(result));
    }
    // write returns the LONG of one of the key's Set calls; a nonzero code becomes the exit code.
    result = write(key);
    if (result != ERROR_SUCCESS) {
        return Failure(L"cannot store " + Quoted(name) + L" under " + path.shown, static_cast<DWORD>(result));
    }
    return 0;
}

LONG OpenForReading(const KeyPath& path, Basalt::CRegKey& key)
{
    // Reading asks only for KEY_READ and never creates the key.
    return key.Open(path.hive, path.subKey.c_str(), KEY_READ | kView);
}

}  // namespace

int RegGet(const Arguments& arguments)
{
    KeyPath path;
    // Expects a key path and a value name; an empty name reads the key's default value.
    if (!ParseKeyPath(arguments[0], path)) {
        return UsageError(L"not a registry key path: \"" + arguments[0] + L"\"");
    }
    Basalt::CObfuscatedRegKey key;
    const LONG opened = OpenForReading(path, key);
    if (opened != ERROR_SUCCESS) {
        return Failure(L"cannot open " + path.shown, static_cast<DWORD>(opened));
    }
    Decoded decoded;
    const LONG result = ReadDecoded(key, arguments[1].c_str(), decoded);
    if (result != ERROR_SUCCESS) {
        // The raw handle lets ReadFailure describe what is stored when the read was refused.
        return ReadFailure(path, arguments[1], key.GetHandle(), result);
    }
    // A multi-string gives one output line per string; every other type gives one line.
    for (const std::wstring& line : decoded.lines) {
        PrintLine(line);
    }
    return 0;
}

int RegSet(const Arguments& arguments)
{
    KeyPath path;
    if (!ParseKeyPath(arguments[0], path)) {
        return UsageError(L"not a registry key path: \"" + arguments[0] + L"\"");
    }
    const std::wstring& name = arguments[1];
    const std::wstring& kind = arguments[2];
    const std::wstring& data = arguments[3];
    unsigned long long number = 0;
    // Checked before the type, so only dword and qword data is parsed; a bad number exits with
    // kUsageError.
    if ((kind == L"dword" && !ParseNumber(data, MAXDWORD, false, number)) ||
        (kind == L"qword" && !ParseNumber(data, ~0ULL, false, number))) {
        return UsageError(L"not a " + kind + L" number: \"" + data + L"\"");
    }
    if (kind != L"dword" && kind != L"qword" && kind != L"string") {
        return UsageError(L"unknown value type \"" + kind + L"\" (dword, qword or string)");
    }
    // Each branch returns the LONG of a Set call, so the lambda has one return type for Store to
    // check.
    const int result = Store(path, name, [&](Basalt::CRegKey& key) {
        if (kind == L"dword") {
            return key.SetDWORDValue(name.c_str(), static_cast<DWORD>(number));
        }
        if (kind == L"qword") {
            return key.SetQWORDValue(name.c_str(), number);
        }
        return key.SetStringValue(name.c_str(), data.c_str());
    });
    if (result != 0) {
        return result;
    }
    PrintLine(L"Stored " + Quoted(name) + L" under " + path.shown + L", scrambled.");
    return 0;
}

int RegList(const Arguments& arguments)
{
    KeyPath path;
    if (!ParseKeyPath(arguments[0], path)) {
        return UsageError(L"not a registry key path: \"" + arguments[0] + L"\"");
    }
    Basalt::CObfuscatedRegKey key;
    LONG result = OpenForReading(path, key);
    if (result != ERROR_SUCCESS) {
        return Failure(L"cannot open " + path.shown, static_cast<DWORD>(result));
    }
    std::vector<wchar_t> nameBuffer(kValueNameChars);
    for (DWORD index = 0;; ++index) {
        // Reset on every pass because RegEnumValueW overwrites chars with the name's length.
        DWORD chars = kValueNameChars;
        // Only the name is fetched here; the data is read below through the key's typed reads.
        result = ::RegEnumValueW(key.GetHandle(), index, nameBuffer.data(), &chars, nullptr, nullptr, nullptr,
                                 nullptr);
        // Listing ends with exit code 0 once the index passes the last value.
        if (result == ERROR_NO_MORE_ITEMS) {
            return 0;
        }
        if (result != ERROR_SUCCESS) {
            return Failure(L"cannot list the values of " + path.shown, static_cast<DWORD>(result));
        }
        const std::wstring name(nameBuffer.data(), chars);
        Decoded decoded;
        result = ReadDecoded(key, name.c_str(), decoded);
        // A value that cannot be read gets its own line on standard output and the listing goes
        // on.
        if (result == ERROR_SUCCESS) {
            PrintLine(Quoted(name) + L" = " + TypeName(decoded.type) + L" " + Joined(decoded.lines));
        } else if (result == ERROR_INVALID_DATA) {
            PrintLine(Quoted(name) + L" " + DescribeStored(key.GetHandle(), name));
        } else {
            PrintLine(Quoted(name) + L" cannot be read: " + SystemMessage(static_cast<DWORD>(result)) + L" (" +
                      std::to_wstring(result) + L")");
        }
    }
}

int Logging(const Arguments& arguments)
{
    const std::wstring& choice = arguments[0];
    // The value name that the logging module reads.
    const std::wstring name = ETWLogging::kLoggingMechanismValue;
    KeyPath path;
    // Splits the fixed key path into hive and subkey just as for a path the user types.
    ParseKeyPath(kLoggingKeyShown, path);
    if (choice == L"file" || choice == L"etw") {
        const DWORD mechanism = choice == L"file" ? ETWLogging::kMechanismFile : ETWLogging::kMechanismEventTracing;
        const int result =
            Store(path, name, [&](Basalt::CRegKey& key) { return key.SetDWORDValue(name.c_str(), mechanism); });
        if (result != 0) {
            return result;
        }
        PrintLine(name + L" = " + std::to_wstring(mechanism) + L" " + LoggerName(mechanism) + L" under " +
                  path.shown + L". Processes choose their logger when they first log.");
        return 0;
    }
    if (choice != L"show") {
        return UsageError(L"usage: quillon-config logging file|etw|show");
    }
    // What the module's own factory reads, and why.
    const std::wstring logger = LoggerName(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0, nullptr));
    Basalt::CObfuscatedRegKey key;
    LONG result = OpenForReading(path, key);
    DWORD value = 0;
    if (result == ERROR_SUCCESS) {
        // A missing key and a missing value both come back as ERROR_FILE_NOT_FOUND and count as
        // not set below.
        result = key.QueryDWORDValue(name.c_str(), value);
    }
    if (result == ERROR_SUCCESS) {
        // The value read is printed beside the logger ChooseMechanism picked, which is worked out
        // separately.
        PrintLine(name + L": " + std::to_wstring(value) + L" " + logger);
        return 0;
    }
    if (result == ERROR_FILE_NOT_FOUND) {
        PrintLine(name + L": not set " + logger);
        return 0;
    }
    // Any other failure, such as 13 for a value not stored scrambled, is printed and becomes the
    // exit code through ReadFailure.
    PrintLine(name + L": not usable " + logger);
    return ReadFailure(path, name, key.GetHandle(), result);
}

}  // namespace QuillonConfig
