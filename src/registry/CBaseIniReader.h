#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace Basalt {

// Orders texts as the profile functions compare section and key names:
// ordinal, without regard to case.
struct NoCaseLess {
    bool operator()(const std::wstring& left, const std::wstring& right) const noexcept;
};

// Loads a Windows-style INI file (ANSI text, lines of at most
// kMaxIniLineBytes bytes) into memory and answers typed lookups by section
// and key; writes single values back into the file at once. Lookups report
// absence by false and leave their output untouched. An entry is addressed
// by a path: section + "." + key.
//
// The file: white space around lines, names and values is cut; empty lines,
// lines starting with ";" and lines without "=" add nothing; "[name]" opens a
// section; entries before the first section belong to the section "".
// Longer lines are skipped whole.
class CBaseIniReader {
public:
    static constexpr size_t kMaxIniLineBytes = 1024;

    CBaseIniReader() = default;
    CBaseIniReader(const CBaseIniReader&) = delete;
    CBaseIniReader& operator=(const CBaseIniReader&) = delete;
    virtual ~CBaseIniReader() = default;

    // True when the file was read. False for an empty path and for a file
    // that cannot be read (GetLastError tells why); the path is kept only
    // when the file does not exist, so that a write can create it.
    virtual bool LoadFile(const std::wstring& path);
    virtual bool GetSectionDWORD(const std::wstring& section, const std::wstring& key, DWORD& value);
    virtual bool GetSectionString(const std::wstring& section, const std::wstring& key, std::wstring& value);
    virtual bool GetDWORDByPath(const std::wstring& path, DWORD& value) = 0;
    virtual bool GetStringByPath(const std::wstring& path, std::wstring& value) = 0;
    // Adds the section's keys and values to values; false when there is no such section.
    virtual bool GetSectionValues(const std::wstring& section, std::map<std::wstring, std::wstring>& values) = 0;
    // The number as a signed decimal ("%d"), written with SetString.
    virtual bool SetDWORD(const std::wstring& section, const std::wstring& key, DWORD value);
    // Writes the text as it is (WritePrivateProfileStringW). False without a
    // path, for names IsWritableName refuses, for a text the ANSI code page
    // cannot hold and for an entry longer than one line.
    virtual bool SetString(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    // Adds one entry; without overwrite an entry already held wins. True when added.
    virtual bool AddValue(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                          bool overwrite) = 0;
    // Applies one line of the file.
    virtual void ParseLine(const std::wstring& line);

protected:
    const std::wstring& FilePath() const noexcept { return path_; }
    // True when section and key can be written into the file and read back
    // as they are: not empty, no surrounding white space, no line breaks,
    // nothing the file's syntax would read differently, and every character
    // in the ANSI code page.
    static bool IsWritableName(const std::wstring& section, const std::wstring& key);
    // True when an entry line "key=value" (value as its ANSI length) stays
    // within kMaxIniLineBytes.
    static bool FitsOneLine(const std::wstring& key, size_t valueBytes);

private:
    void EndLine(std::string& line, bool tooLong);

    std::wstring path_;
    std::wstring currentSection_;
    unsigned entries_ = 0;
    unsigned sections_ = 0;
};

// The text of value as a signed decimal number of 32 bits.
std::wstring SignedDecimal(DWORD value);
// Reads a whole signed decimal number of 32 bits; false for anything else.
bool ParseSignedDecimal(const std::wstring& text, DWORD& value);

}  // namespace Basalt
