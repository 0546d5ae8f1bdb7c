#include "Commands.h"
#include "Console.h"
#include "registry/CObfuscatedIniReader.h"

#include <windows.h>

#include <string>

namespace QuillonConfig {

namespace {

using Reader = Basalt::CObfuscatedIniReader;
using State = Reader::EntryState;

// Loads the file for reading; 0, or the system's reason.
DWORD Load(Reader& reader, const std::wstring& file)
{
    // GetLastError is read straight after LoadFile fails, before any other call can change it.
    return reader.LoadFile(file) ? 0 : ::GetLastError();
}

// Only a Scrambled entry is shown as key = value; corrupt and plain entries are described instead,
// plain ones with their text.
std::wstring Described(const std::wstring& key, const Reader::Entry& entry)
{
    switch (entry.state) {
    case State::Scrambled:
        return key + L" = " + entry.value;
    case State::Corrupt:
        return key + L" is a corrupted scrambled value";
    case State::Plain:
    default:
        return key + L" is stored in plain text (\"" + entry.value + L"\"), not scrambled";
    }
}

}  // namespace

int IniGet(const Arguments& arguments)
{
    // Expects file, section and key in that order; arguments is indexed without a size check, so
    // the caller must pass at least three words.
    const std::wstring& file = arguments[0];
    const std::wstring& section = arguments[1];
    const std::wstring& key = arguments[2];
    Reader reader(false);
    if (const DWORD error = Load(reader, file); error != 0) {
        return Failure(L"cannot read " + file, error);
    }
    const auto& sections = reader.Entries();
    const auto held = sections.find(section);
    // With no such section a default iterator stands in; the check below tests held first, so
    // entry is only compared when the section exists.
    const auto entry = held != sections.end() ? held->second.find(key) : Reader::Section::const_iterator();
    const std::wstring what = L"\"" + key + L"\" in [" + section + L"] of " + file;
    if (held == sections.end() || entry == held->second.end()) {
        return Failure(L"no entry " + what, ERROR_NOT_FOUND);
    }
    // Plain and corrupt entries are reported on standard error and exit with ERROR_INVALID_DATA,
    // the 13 the message shows.
    if (entry->second.state != State::Scrambled) {
        PrintErrorLine(Described(what, entry->second) + L" (13)");
        return ERROR_INVALID_DATA;
    }
    PrintLine(entry->second.value);
    return 0;
}

int IniSet(const Arguments& arguments)
{
    const std::wstring& file = arguments[0];
    const std::wstring& section = arguments[1];
    const std::wstring& key = arguments[2];
    const std::wstring& kind = arguments[3];
    const std::wstring& data = arguments[4];
    unsigned long long number = 0;
    // The type is checked before the number, so an unknown type is reported even when data would
    // not parse.
    if (kind != L"number" && kind != L"string") {
        return UsageError(L"unknown value type \"" + kind + L"\" (number or string)");
    }
    // Negative numbers are allowed: "-1" is stored as 4294967295 and "-2147483648" as 2147483648;
    // anything past MAXDWORD is a usage error.
    if (kind == L"number" && !ParseNumber(data, MAXDWORD, true, number)) {
        return UsageError(L"not a 32-bit number: \"" + data + L"\"");
    }
    Reader reader(false);
    // A missing file is created by the write.
    if (const DWORD error = Load(reader, file); error != 0 && error != ERROR_FILE_NOT_FOUND) {
        return Failure(L"cannot read " + file, error);
    }
    ::SetLastError(ERROR_SUCCESS);
    const bool stored = kind == L"number" ? reader.SetDWORD(section, key, static_cast<DWORD>(number))
                                          : reader.SetString(section, key, data);
    if (!stored) {
        const DWORD error = ::GetLastError();
        // ERROR_SUCCESS or ERROR_NO_UNICODE_TRANSLATION means the name or text was refused, not
        // that the file failed; that case exits with ERROR_INVALID_PARAMETER (87).
        if (error != ERROR_SUCCESS && error != ERROR_NO_UNICODE_TRANSLATION) {
            return Failure(L"cannot write " + file, error);
        }
        return Failure(L"cannot store \"" + key + L"\" in [" + section +
                           L"]: names must be ANSI text without surrounding spaces, \"=\", \"]\" or a leading \";\" "
                           L"or \"[\", and the text must fit the ANSI code page and one line",
                       ERROR_INVALID_PARAMETER);
    }
    PrintLine(L"Stored \"" + key + L"\" in [" + section + L"] of " + file + L", scrambled.");
    return 0;
}

int IniList(const Arguments& arguments)
{
    const std::wstring& file = arguments[0];
    Reader reader(false);
    if (const DWORD error = Load(reader, file); error != 0) {
        return Failure(L"cannot read " + file, error);
    }
    // Prints each section in the order Entries yields it, then each of its entries; plain or
    // corrupt entries are described but the command still exits 0.
    for (const auto& [section, entries] : reader.Entries()) {
        PrintLine(L"[" + section + L"]");
        for (const auto& [key, entry] : entries) {
            PrintLine(Described(key, entry));
        }
    }
    return 0;
}

}  // namespace QuillonConfig
