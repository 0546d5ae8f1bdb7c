#pragma once

#include "registry/CBaseIniReader.h"

#include <map>
#include <string>
#include <string_view>

namespace Basalt {

// An INI reader whose values are stored scrambled (ScrambledIniValue.h):
// loading turns each sound pair of entries back into its plain value, and
// writes store new pairs. A strict reader answers only values that were
// stored scrambled; a plain entry, or a pair that does not check out, counts
// as absent to it.
class CObfuscatedIniReader : public CBaseIniReader {
public:
    enum class EntryState {
        Plain,      // stored as plain text
        Scrambled,  // decoded from a sound scrambled pair
        Corrupt,    // a scrambled pair that does not check out; value holds the stored text
    };
    struct Entry {
        std::wstring value;
        EntryState state = EntryState::Plain;
        DWORD type = 1;  // kIniValueText or kIniValueNumber
    };
    using Section = std::map<std::wstring, Entry, NoCaseLess>;
    using Sections = std::map<std::wstring, Section, NoCaseLess>;

    explicit CObfuscatedIniReader(bool strict);

    // Starts from empty, reads the file and decodes its scrambled pairs.
    bool LoadFile(const std::wstring& path) override;
    bool GetSectionDWORD(const std::wstring& section, const std::wstring& key, DWORD& value) override;
    bool GetSectionString(const std::wstring& section, const std::wstring& key, std::wstring& value) override;
    // A path whose section or key holds dots is found by trying each dot, from
    // the left, as the separator.
    bool GetDWORDByPath(const std::wstring& path, DWORD& value) override;
    bool GetStringByPath(const std::wstring& path, std::wstring& value) override;
    bool GetSectionValues(const std::wstring& section, std::map<std::wstring, std::wstring>& values) override;
    // Write a scrambled pair into the file (header first) and keep the plain
    // value. False without a file path, for names the file cannot hold (see
    // IsWritableName), for a text the ANSI code page cannot hold, for a value
    // too long for one line, and when a write fails.
    bool SetDWORD(const std::wstring& section, const std::wstring& key, DWORD value) override;
    bool SetString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override;
    bool AddValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                  bool overwrite) override;

    // Every entry as loaded and written, for tools that list a file.
    const Sections& Entries() const noexcept { return sections_; }

private:
    const Entry* Find(const std::wstring& section, const std::wstring& key) const;
    const Entry* FindByPath(const std::wstring& path) const;
    void DecodePairs();
    bool Decode(const std::wstring& headerText, Entry& entry) const;
    bool WritePair(const std::wstring& section, const std::wstring& key, DWORD type, std::string_view plain,
                   const std::wstring& shown);

    bool strict_;
    Sections sections_;
    // Header texts by section and key (without the "_"), while loading.
    std::map<std::wstring, std::map<std::wstring, std::wstring, NoCaseLess>, NoCaseLess> headers_;
};

}  // namespace Basalt
