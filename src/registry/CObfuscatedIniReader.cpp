/*
 * Keeps every INI entry in memory by section and key and turns scrambled pairs back into plain
 * values once a file is loaded. While the base class reads the file, AddValue puts entries that
 * look like headers into headers_ and holds all others in sections_ as plain text. DecodePairs
 * then matches each header to the entry with the same key. Decode replaces that entry with its
 * unscrambled value, or the entry is marked Corrupt. headers_ holds data only during LoadFile.
 * Lookups go through Find, which in strict mode hides every entry not decoded from a sound pair,
 * and writes store a header and payload pair in the file before updating sections_.
 */
#include "registry/CObfuscatedIniReader.h"

#include "registry/ProfileStructText.h"
#include "registry/ScrambledIniValue.h"
#include "wrappers/TextConversion.h"

#include <cstring>
#include <vector>

namespace Basalt {

namespace {

// A header entry: "_" + key, and the header's text, which begins with the magic.
constexpr wchar_t kHeaderKeyPrefix = L'_';
constexpr const wchar_t* kHeaderTextStart = L"5A564B51";

bool IsHeaderEntry(const std::wstring& key, const std::wstring& value)
{
    // A header is a key starting with '_' whose value has exactly a header text's length and whose
    // first eight characters match kHeaderTextStart without regard to case. Any other '_' key
    // stays an ordinary entry.
    return !key.empty() && key[0] == kHeaderKeyPrefix && value.size() == ProfileStructTextChars(kIniHeaderBytes) &&
           ::CompareStringOrdinal(value.c_str(), 8, kHeaderTextStart, 8, TRUE) == CSTR_EQUAL;
}

}  // namespace

CObfuscatedIniReader::CObfuscatedIniReader(bool strict) : strict_(strict) {}

bool CObfuscatedIniReader::LoadFile(const std::wstring& path)
{
    sections_.clear();
    headers_.clear();
    const bool loaded = CBaseIniReader::LoadFile(path);
    // Decoding waits until the whole file is in, so a header may come before or after its entry in
    // the file.
    if (loaded) {
        DecodePairs();
    } else {
        // Nothing of a file that could not be read is kept.
        sections_.clear();
    }
    // Headers are needed only for decoding and are dropped whether or not the load succeeded.
    headers_.clear();
    return loaded;
}

bool CObfuscatedIniReader::AddValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                                    bool overwrite)
{
    const auto held = sections_.find(section);
    // Without overwrite, an entry already held under the same key in the section wins, so a key
    // repeated in the file keeps its first value.
    if (!overwrite && held != sections_.end() && held->second.count(key) != 0) {
        return false;
    }
    if (IsHeaderEntry(key, value)) {
        auto& headers = headers_[section];
        // The header is filed under the key it belongs to: "_Port" is filed under "Port".
        const std::wstring payloadKey = key.substr(1);
        if (!overwrite && headers.count(payloadKey) != 0) {
            return false;
        }
        headers[payloadKey] = value;
        return true;
    }
    sections_[section][key] = Entry{value, EntryState::Plain, kIniValueText};
    return true;
}

void CObfuscatedIniReader::DecodePairs()
{
    for (const auto& [sectionName, headers] : headers_) {
        const auto section = sections_.find(sectionName);
        // Headers without a matching section or entry are ignored, and entries without a header
        // stay Plain.
        if (section == sections_.end()) {
            continue;
        }
        for (const auto& [key, headerText] : headers) {
            const auto entry = section->second.find(key);
            // A failed decode keeps the stored text but marks it Corrupt, which strict lookups
            // treat as absent.
            if (entry != section->second.end() && !Decode(headerText, entry->second)) {
                entry->second.state = EntryState::Corrupt;
            }
        }
    }
}

bool CObfuscatedIniReader::Decode(const std::wstring& headerText, Entry& entry) const
{
    std::vector<std::uint8_t> header;
    DWORD type = 0;
    // The header must parse to kIniHeaderBytes bytes and name a text or number type; any other
    // type fails.
    if (!ParseProfileStructText(headerText, kIniHeaderBytes, header) || !ReadIniHeader(header.data(), type) ||
        (type != kIniValueText && type != kIniValueNumber)) {
        return false;
    }
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> plain;
    // A number unscrambles to at most a DWORD's bytes, a text to at most one line's bytes.
    const size_t capacity = type == kIniValueNumber ? sizeof(DWORD) : kMaxIniLineBytes;
    // The payload's byte count is derived from the text length at two characters per byte beyond
    // the fixed ProfileStructTextChars(0) part; a text shorter than that fixed part fails.
    if (entry.value.size() < ProfileStructTextChars(0) ||
        !ParseProfileStructText(entry.value, (entry.value.size() - ProfileStructTextChars(0)) / 2, payload) ||
        UnscrambleIniPayload(header.data(), payload, capacity, plain) != ERROR_SUCCESS) {
        return false;
    }
    std::wstring value;
    if (type == kIniValueNumber) {
        // A number must be exactly four bytes. It is kept as signed decimal text so that
        // ParseSignedDecimal reads it back in the DWORD lookups.
        if (plain.size() != sizeof(DWORD)) {
            return false;
        }
        DWORD number = 0;
        std::memcpy(&number, plain.data(), sizeof number);
        value = SignedDecimal(number);
    } else {
        // A text ends at its first zero byte, should a writer have stored one.
        const size_t length = strnlen(reinterpret_cast<const char*>(plain.data()), plain.size());
        if (Tessel::NarrowToWide(CP_ACP, reinterpret_cast<const char*>(plain.data()), length, value) != 0) {
            return false;
        }
    }
    // Only a full success replaces the entry; every failure path returns before this point and
    // leaves the entry for DecodePairs to mark.
    entry = Entry{value, EntryState::Scrambled, type};
    return true;
}

const CObfuscatedIniReader::Entry* CObfuscatedIniReader::Find(const std::wstring& section,
                                                              const std::wstring& key) const
{
    const auto held = sections_.find(section);
    if (held == sections_.end()) {
        return nullptr;
    }
    const auto entry = held->second.find(key);
    if (entry == held->second.end() || (strict_ && entry->second.state != EntryState::Scrambled)) {
        return nullptr;
    }
    return &entry->second;
}

const CObfuscatedIniReader::Entry* CObfuscatedIniReader::FindByPath(const std::wstring& path) const
{
    // Each dot is tried from the left: "a.b.c" first looks for key "b.c" in section "a", then for
    // key "c" in section "a.b". The first hit wins.
    for (size_t dot = path.find(L'.'); dot != std::wstring::npos; dot = path.find(L'.', dot + 1)) {
        if (const Entry* entry = Find(path.substr(0, dot), path.substr(dot + 1))) {
            return entry;
        }
    }
    return nullptr;
}

bool CObfuscatedIniReader::GetSectionString(const std::wstring& section, const std::wstring& key,
                                            std::wstring& value)
{
    const Entry* entry = Find(section, key);
    if (entry == nullptr) {
        return false;
    }
    value = entry->value;
    return true;
}

bool CObfuscatedIniReader::GetSectionDWORD(const std::wstring& section, const std::wstring& key, DWORD& value)
{
    const Entry* entry = Find(section, key);
    // Returns false both for an absent entry and for a value that is not a 32-bit signed decimal.
    return entry != nullptr && ParseSignedDecimal(entry->value, value);
}

bool CObfuscatedIniReader::GetStringByPath(const std::wstring& path, std::wstring& value)
{
    const Entry* entry = FindByPath(path);
    if (entry == nullptr) {
        return false;
    }
    value = entry->value;
    return true;
}

bool CObfuscatedIniReader::GetDWORDByPath(const std::wstring& path, DWORD& value)
{
    const Entry* entry = FindByPath(path);
    return entry != nullptr && ParseSignedDecimal(entry->value, value);
}

bool CObfuscatedIniReader::GetSectionValues(const std::wstring& section, std::map<std::wstring, std::wstring>& values)
{
    const auto held = sections_.find(section);
    if (held == sections_.end()) {
        return false;
    }
    // Keys already in values are overwritten. The result is true for an existing section even when
    // strict filtering leaves nothing to add.
    for (const auto& [key, entry] : held->second) {
        if (!strict_ || entry.state == EntryState::Scrambled) {
            values[key] = entry.value;
        }
    }
    return true;
}

bool CObfuscatedIniReader::SetDWORD(const std::wstring& section, const std::wstring& key, DWORD value)
{
    // The number's bytes in memory order form the plain payload, and its signed decimal text is
    // the value kept in memory.
    std::uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    return WritePair(section, key, kIniValueNumber, std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes),
                     SignedDecimal(value));
}

bool CObfuscatedIniReader::SetString(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    std::string ansi;
    return Tessel::WideToNarrow(CP_ACP, value, ansi) == 0 && WritePair(section, key, kIniValueText, ansi, value);
}

bool CObfuscatedIniReader::WritePair(const std::wstring& section, const std::wstring& key, DWORD type,
                                     std::string_view plain, const std::wstring& shown)
{
    // The header goes under "_" + key in the same section, which is how AddValue recognises it on
    // the next load.
    const std::wstring headerKey = kHeaderKeyPrefix + key;
    ScrambledIniPair pair;
    if (FilePath().empty() || !IsWritableName(section, key) ||
        !FitsOneLine(key, ProfileStructTextChars(plain.size())) || !ScrambleIniValue(type, plain, pair)) {
        return false;
    }
    const wchar_t* file = FilePath().c_str();
    // The header is written before the payload.
    if (!::WritePrivateProfileStructW(section.c_str(), headerKey.c_str(), pair.header.data(),
                                      static_cast<UINT>(pair.header.size()), file) ||
        !::WritePrivateProfileStructW(section.c_str(), key.c_str(), pair.payload.data(),
                                      static_cast<UINT>(pair.payload.size()), file)) {
        return false;
    }
    // The in-memory entry changes only after both writes succeed, so lookups return the new value
    // without a reload.
    sections_[section][key] = Entry{shown, EntryState::Scrambled, type};
    return true;
}

}  // namespace Basalt
