/*
 * Reads an ANSI INI file line by line into the hooks of a derived reader and writes single entries
 * back through the Windows profile functions. LoadFile streams the file in 4096-byte blocks,
 * collects bytes up to each newline and hands every line to EndLine. EndLine drops a carriage
 * return, skips over-long lines and converts the rest from the ANSI code page. ParseLine then
 * sorts each line into a section header or a key=value entry for AddValue. currentSection_ carries
 * the open section from line to line, so lines must be parsed in file order. Writes check names
 * and line length first so that a later load reads the same entry back.
 */
#include "registry/CBaseIniReader.h"

#include "registry/BasaltLog.h"
#include "wrappers/TextConversion.h"
#include "wrappers/UniqueHandle.h"

#include <cerrno>
#include <cstdint>
#include <cwchar>

namespace Basalt {

namespace {

constexpr const wchar_t* kWhiteSpace = L" \t\r\n\v\f";
// The code page of the file's text, as the profile functions write it.
constexpr UINT kIniCodePage = CP_ACP;

// A text made only of white space gives an empty string.
std::wstring Trimmed(const std::wstring& text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::wstring::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace

bool NoCaseLess::operator()(const std::wstring& left, const std::wstring& right) const noexcept
{
    // The comparison is ordinal and ignores case, so "Main" and "MAIN" name the same section or
    // key in maps using this order.
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
}

bool CBaseIniReader::LoadFile(const std::wstring& path)
{
    // An empty path fails with ERROR_INVALID_PARAMETER and leaves the earlier path and counters
    // untouched.
    if (path.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    path_ = path;
    currentSection_.clear();
    entries_ = 0;
    sections_ = 0;
    Tessel::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        // A missing file keeps path_ so that a write can create the file; any other error clears
        // path_, and the write methods then refuse.
        if (error != ERROR_FILE_NOT_FOUND) {
            path_.clear();
        }
        ::SetLastError(error);
        return false;
    }
    std::string line;
    bool tooLong = false;
    char buffer[4096];
    DWORD read = 0;
    // A line may span several blocks, so line and tooLong carry over from one read to the next.
    while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
        if (read == 0) {
            // A last line without a newline is still applied when the read reports end of file.
            if (!line.empty() || tooLong) {
                EndLine(line, tooLong);
            }
            return true;
        }
        for (DWORD n = 0; n < read; ++n) {
            if (buffer[n] == '\n') {
                EndLine(line, tooLong);
                line.clear();
                tooLong = false;
            } else if (line.size() <= kMaxIniLineBytes) {
                // One byte beyond the limit is kept for a carriage return.
                line.push_back(buffer[n]);
            } else {
                // Bytes past the limit are dropped but remembered, so EndLine skips the whole line
                // rather than applying a cut part.
                tooLong = true;
            }
        }
    }
    // The error is restored after logging so that GetLastError still reports the read failure.
    const DWORD error = ::GetLastError();
    BASALT_LOG_ERROR(L"Cannot read %s (%lu).", path.c_str(), error);
    ::SetLastError(error);
    return false;
}

void CBaseIniReader::EndLine(std::string& line, bool tooLong)
{
    // The carriage return is dropped before the length check, so 1024 bytes plus '\r' pass while
    // 1025 bytes of text do not.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::wstring wide;
    if (tooLong || line.size() > kMaxIniLineBytes) {
        BASALT_LOG_ERROR(L"A line of %s is longer than %u bytes; it is skipped.", path_.c_str(),
                         static_cast<unsigned>(kMaxIniLineBytes));
    } else if (Tessel::NarrowToWide(kIniCodePage, line.data(), line.size(), wide) == 0) {
        ParseLine(wide);
    }
}

void CBaseIniReader::ParseLine(const std::wstring& line)
{
    const std::wstring text = Trimmed(line);
    if (text.empty() || text[0] == L';') {
        return;
    }
    if (text.size() >= 2 && text.front() == L'[' && text.back() == L']') {
        // A section such as "[ a ]" opens section "a" for the lines that follow; a repeated header
        // is counted again in sections_.
        currentSection_ = Trimmed(text.substr(1, text.size() - 2));
        ++sections_;
        return;
    }
    // The line is split at the first '=', so "k = a=b" gives key "k" and value "a=b".
    const size_t equals = text.find(L'=');
    if (equals == std::wstring::npos) {
        return;
    }
    // overwrite is false, so the derived reader's rule for held entries decides what happens to a
    // repeated key; entries_ counts only entries actually added.
    if (AddValue(currentSection_, Trimmed(text.substr(0, equals)), Trimmed(text.substr(equals + 1)), false)) {
        ++entries_;
    }
}

bool CBaseIniReader::GetSectionDWORD(const std::wstring& section, const std::wstring& key, DWORD& value)
{
    return GetDWORDByPath(section + L"." + key, value);
}

bool CBaseIniReader::GetSectionString(const std::wstring& section, const std::wstring& key, std::wstring& value)
{
    return GetStringByPath(section + L"." + key, value);
}

bool CBaseIniReader::SetDWORD(const std::wstring& section, const std::wstring& key, DWORD value)
{
    // The value is stored as a signed decimal, so 4294967295 is written as "-1".
    return SetString(section, key, SignedDecimal(value));
}

bool CBaseIniReader::SetString(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    std::string narrow;
    // The checks run in order before the write: a path, writable names, text that converts to
    // ANSI, and a line within kMaxIniLineBytes counted in converted bytes.
    return !path_.empty() && IsWritableName(section, key) &&
           Tessel::WideToNarrow(kIniCodePage, value, narrow) == 0 && FitsOneLine(key, narrow.size()) &&
           ::WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str());
}

bool CBaseIniReader::IsWritableName(const std::wstring& section, const std::wstring& key)
{
    const auto plain = [](const std::wstring& name, const wchar_t* refused) {
        return !name.empty() && Trimmed(name) == name && name.find_first_of(refused) == std::wstring::npos &&
               Tessel::FitsCodePage(kIniCodePage, name);
    };
    // A section may not hold ']' and a key may not hold '=' or begin with ';' or '[', because
    // ParseLine would read such lines differently. key[0] is read only after plain has ruled out
    // an empty key.
    return plain(section, L"]\r\n") && plain(key, L"=\r\n") && key[0] != L';' && key[0] != L'[';
}

bool CBaseIniReader::FitsOneLine(const std::wstring& key, size_t valueBytes)
{
    std::string narrowKey;
    // The line is the key bytes, one '=' and the value bytes, so a 3-byte key allows a value of at
    // most 1020 bytes.
    return Tessel::WideToNarrow(kIniCodePage, key, narrowKey) == 0 &&
           narrowKey.size() + 1 + valueBytes <= kMaxIniLineBytes;
}

std::wstring SignedDecimal(DWORD value)
{
    wchar_t text[16];
    std::swprintf(text, sizeof text / sizeof text[0], L"%d", static_cast<int>(value));
    return text;
}

bool ParseSignedDecimal(const std::wstring& text, DWORD& value)
{
    // Only signs and digits pass here, which rules out the white space and prefixes that wcstoll
    // would accept; a misplaced sign such as "1-2" then fails the end check.
    if (text.empty() || text.find_first_not_of(L"+-0123456789") != std::wstring::npos) {
        return false;
    }
    wchar_t* end = nullptr;
    errno = 0;
    const long long parsed = std::wcstoll(text.c_str(), &end, 10);
    // Values outside the 32-bit signed range fail: "2147483648" is refused, while "-1" is stored
    // as 0xFFFFFFFF.
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    value = static_cast<DWORD>(static_cast<std::int32_t>(parsed));
    return true;
}

}  // namespace Basalt
