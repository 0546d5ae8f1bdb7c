#include "kdrcmn/SandboxFixture.h"
#include "registry/CObfuscatedIniReader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Reader = Basalt::CObfuscatedIniReader;
using QuillonTest::ReadFileBytes;
using QuillonTest::WriteFileBytes;

// "LastLogIdx" = 2 and "LogPath" = "C:\Logs" in section "Config", as the
// suite's other components write them.
const std::string kScrambledPairs =
    "[Config]\r\n"
    "_LastLogIdx=5A564B51010000000400000004000000010000007B09278D97D2885A12AAF6CFDBC0B347EF\r\n"
    "LastLogIdx=6CB3003352\r\n"
    "_LogPath=5A564B51010000000700000001000000010000005541EC2D628A0DFBA82410E892DE8F1FDB\r\n"
    "LogPath=AD8E23880A9F29B8\r\n";

// Gives each test its own temporary folder. file() always overwrites the same log.ini, so a test
// that needs several contents rereads after each one.
class IniReader : public ::testing::Test {
protected:
    std::wstring file(const std::string& content)
    {
        const std::wstring path = folder_.path() + L"log.ini";
        WriteFileBytes(path, content);
        return path;
    }

    // The value a reader of the given strictness finds; "-" when none.
    std::wstring lookup(const std::wstring& path, bool strict, const std::wstring& section, const std::wstring& key)
    {
        // A new reader for each lookup, so nothing cached by an earlier load or write can answer.
        Reader reader(strict);
        EXPECT_TRUE(reader.LoadFile(path));
        // Seeded with "-" so that a key that is not found shows as "-" and cannot be mistaken for
        // an empty value, which the "empty =" line below must return.
        std::wstring value = L"-";
        reader.GetSectionString(section, key, value);
        return value;
    }

    QuillonTest::TempFolder folder_;
};

TEST_F(IniReader, DecodesScrambledPairsAndLeavesPlainValuesToNonStrictReaders)
{
    // MaxSize is a plain line without a header, so only a non-strict reader reports it.
    const std::wstring path = file(kScrambledPairs + "MaxSize=100\r\n");
    EXPECT_EQ(lookup(path, true, L"Config", L"LastLogIdx"), L"2");
    EXPECT_EQ(lookup(path, true, L"Config", L"LogPath"), L"C:\\Logs");
    EXPECT_EQ(lookup(path, true, L"Config", L"MaxSize"), L"-");
    EXPECT_EQ(lookup(path, false, L"Config", L"MaxSize"), L"100");
    // Headers are not values of their own.
    EXPECT_EQ(lookup(path, false, L"Config", L"_LastLogIdx"), L"-");

    Reader reader(true);
    ASSERT_TRUE(reader.LoadFile(path));
    DWORD number = 0;
    // Section and key names match regardless of case, and the decoded "2" parses as a DWORD.
    EXPECT_TRUE(reader.GetSectionDWORD(L"config", L"lastlogidx", number)) << "names ignore case";
    EXPECT_EQ(number, 2u);
    // A path joins section and key with a dot.
    EXPECT_TRUE(reader.GetDWORDByPath(L"Config.LastLogIdx", number));
    EXPECT_FALSE(reader.GetSectionDWORD(L"Config", L"LogPath", number)) << "not a number";
    std::map<std::wstring, std::wstring> values;
    // This reader is strict, so the listing holds only decoded pairs: MaxSize is absent, and
    // header lines are not keys of their own.
    EXPECT_TRUE(reader.GetSectionValues(L"Config", values));
    EXPECT_EQ(values, (std::map<std::wstring, std::wstring>{{L"LastLogIdx", L"2"}, {L"LogPath", L"C:\\Logs"}}));
}

TEST_F(IniReader, WritesPairsThatReadBack)
{
    // Starts with a plain value that the writes below must leave readable.
    const std::wstring path = file("[Config]\r\nMaxSize=100\r\n");
    Reader writer(false);
    ASSERT_TRUE(writer.LoadFile(path));
    ASSERT_TRUE(writer.SetDWORD(L"Config", L"LastLogIdx", 2));
    ASSERT_TRUE(writer.SetString(L"Config", L"LogPath", L"C:\\Logs"));
    // static_cast<DWORD>(-1) is 4294967295, yet it reads back below as "-1".
    ASSERT_TRUE(writer.SetDWORD(L"Config", L"Severity", static_cast<DWORD>(-1)));
    std::wstring value;
    EXPECT_TRUE(writer.GetSectionString(L"Config", L"LastLogIdx", value));
    EXPECT_EQ(value, L"2");

    const std::string written = ReadFileBytes(path);
    // Writing the same name and number must give the very header and payload found in
    // kScrambledPairs, so equal input always yields the same stored form.
    EXPECT_NE(written.find("_LastLogIdx=5A564B51010000000400000004000000010000007B09278D97D2885A12AAF6CFDBC0B347EF"),
              std::string::npos)
        << written;
    // The leading newline makes sure the payload starts its own line and is not matched inside the
    // header text.
    EXPECT_NE(written.find("\nLastLogIdx=6CB3003352"), std::string::npos) << written;
    EXPECT_NE(written.find("\nLogPath=AD8E23880A9F29B8"), std::string::npos) << written;

    EXPECT_EQ(lookup(path, true, L"Config", L"LastLogIdx"), L"2");
    EXPECT_EQ(lookup(path, true, L"Config", L"LogPath"), L"C:\\Logs");
    EXPECT_EQ(lookup(path, true, L"Config", L"Severity"), L"-1");
    // The plain MaxSize line survives the writes.
    EXPECT_EQ(lookup(path, false, L"Config", L"MaxSize"), L"100");
}

TEST_F(IniReader, AMissingFileIsCreatedByTheFirstWrite)
{
    const std::wstring path = folder_.path() + L"new.ini";
    Reader writer(true);
    // Loading a missing file fails with ERROR_FILE_NOT_FOUND but keeps the path, so the first
    // SetDWORD creates the file.
    EXPECT_FALSE(writer.LoadFile(path));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(writer.SetDWORD(L"Config", L"LastLogIdx", 1));
    EXPECT_EQ(lookup(path, true, L"Config", L"LastLogIdx"), L"1");

    // A path that cannot be read as a file is forgotten: nothing is written there.
    Reader elsewhere(false);
    // A folder path fails to load and, unlike a missing file, is not kept, so the following write
    // has nowhere to go.
    EXPECT_FALSE(elsewhere.LoadFile(folder_.path()));
    EXPECT_FALSE(elsewhere.SetDWORD(L"Config", L"LastLogIdx", 1));
    EXPECT_FALSE(Reader(false).LoadFile(L""));
}

TEST_F(IniReader, RefusesWritesItCouldNotReadBack)
{
    const std::wstring path = file("[Config]\r\n");
    Reader writer(false);
    ASSERT_TRUE(writer.LoadFile(path));
    // Each case is something that could not be read back. These are text outside the ANSI code
    // page, a value too long for one line, keys containing '=' or non-ANSI characters, and keys
    // starting with a space, ';' or '['. The rest are an empty key, an empty section and a section
    // holding ']'.
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        std::wstring text;
    } cases[] = {
        {L"Config", L"Key", L"\u65E5\u672C"},           // outside the ANSI code page
        {L"Config", L"Key", std::wstring(600, L'x')},   // one line cannot hold it
        {L"Config", L"a=b", L"x"},
        {L"Config", L" Key", L"x"},
        {L"Config", L";Key", L"x"},
        {L"Config", L"[Key", L"x"},
        {L"Config", L"", L"x"},
        {L"Con]fig", L"Key", L"x"},
        {L"", L"Key", L"x"},
        {L"Config", L"K\u0100y", L"x"},
    };
    // Every refused write must leave the file byte for byte unchanged.
    const std::string before = ReadFileBytes(path);
    for (const Case& c : cases) {
        EXPECT_FALSE(writer.SetString(c.section, c.key, c.text)) << c.section << L"/" << c.key;
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    // 500 characters still fit on one line, while the 600 above do not.
    EXPECT_TRUE(writer.SetString(L"Config", L"Key", std::wstring(500, L'x')));
    EXPECT_EQ(lookup(path, true, L"Config", L"Key"), std::wstring(500, L'x'));
}

TEST_F(IniReader, SkipsPairsThatDoNotCheckOut)
{
    // Each case spoils the LastLogIdx pair of kScrambledPairs in one way.
    const std::string header = "5A564B51010000000400000004000000010000007B09278D97D2885A12AAF6CFDBC0B347EF";
    // Each case spoils either the header or the payload and keeps the other as written, so each
    // trips exactly one check.
    struct Case {
        const char* what;
        std::string header;
        std::string payload;
    } cases[] = {
        {"payload byte changed (checksum kept right)", header, "6CB3003453"},
        {"payload checksum wrong", header, "6CB3003353"},
        {"payload of another length", header, "6CB300335200"},
        {"payload not hexadecimal", header, "6CB300335G"},
        {"header digest changed", "5A564B51010000000400000004000000010000007B09278D97D2885A12AAF6CFDBC0B346EE",
         "6CB3003352"},
        {"header not hexadecimal", "5A564B5101000000040000000400000001000000ZB09278D97D2885A12AAF6CFDBC0B347EF",
         "6CB3003352"},
        {"header version 2", "5A564B51020000000400000004000000010000007B09278D97D2885A12AAF6CFDBC0B347F0",
         "6CB3003352"},
        {"header field at 16 zero", "5A564B51010000000400000004000000000000007B09278D97D2885A12AAF6CFDBC0B347EE",
         "6CB3003352"},
        {"header of another type", "5A564B51010000000400000003000000010000007B09278D97D2885A12AAF6CFDBC0B347EE",
         "6CB3003352"},
    };
    for (const Case& c : cases) {
        const std::wstring path = file("[Config]\r\n_LastLogIdx=" + c.header + "\r\nLastLogIdx=" + c.payload + "\r\n");
        // A strict reader drops the spoiled pair entirely, while a non-strict one falls back to
        // the payload line as plain text.
        EXPECT_EQ(lookup(path, true, L"Config", L"LastLogIdx"), L"-") << c.what;
        EXPECT_EQ(lookup(path, false, L"Config", L"LastLogIdx"), std::wstring(c.payload.begin(), c.payload.end()))
            << c.what;
    }
    // A header text of another length is an ordinary value.
    const std::wstring path = file("[Config]\r\n_LastLogIdx=" + header + "00\r\nLastLogIdx=6CB3003352\r\n");
    // A header text of another length is not taken as a header, so it is readable under its own
    // name and the payload line no longer forms a pair.
    EXPECT_EQ(lookup(path, false, L"Config", L"_LastLogIdx"), std::wstring(header.begin(), header.end()) + L"00");
    EXPECT_EQ(lookup(path, true, L"Config", L"LastLogIdx"), L"-");
}

TEST_F(IniReader, ReadsTheFileFormat)
{
    // The line limit counts the bytes of "key=value" without the line end: "fits=" plus 1019 bytes
    // is 1024 and is read, while "long=" plus 1020 is 1025 and is dropped.
    const std::string longValue(1024 - 4, 'v');  // "key=" + value: 1024 bytes
    // The content covers keys before any section, comments, lines without '=', padding around
    // headers, keys and values, duplicate keys, empty values, overlong lines and a last line
    // without a line end.
    const std::wstring path = file(
        "top = before any section\n"
        "; comment = not an entry\n"
        "no equals sign\n"
        "  [ Config ]  \r\n"
        "  Key  =  first value  \r\n"
        "key = second value\r\n"
        "empty =\r\n"
        "long=" + std::string(1020, 'x') + "\r\n"
        "fits=" + longValue.substr(1) + "\r\n"
        "x=" + std::string(2000, 'y') + "=z\r\n"
        "after=read\r\n"
        "[Other.Section]\n"
        "dotted.key=1\n"
        "last=no line end");
    // Keys before any section belong to the empty section name, and surrounding spaces are trimmed
    // from the value.
    EXPECT_EQ(lookup(path, false, L"", L"top"), L"before any section");
    EXPECT_EQ(lookup(path, false, L"", L"; comment"), L"-");
    EXPECT_EQ(lookup(path, false, L"Config", L"Key"), L"first value") << "the first of duplicate keys wins";
    EXPECT_EQ(lookup(path, false, L"Config", L"empty"), L"");
    EXPECT_EQ(lookup(path, false, L"Config", L"long"), L"-") << "1025 bytes";
    EXPECT_EQ(lookup(path, false, L"Config", L"fits"), std::wstring(longValue.size() - 1, L'v'));
    // The line of over 2000 bytes is skipped, and the "after" lookup below shows that reading
    // resumes at the next line.
    EXPECT_EQ(lookup(path, false, L"Config", L"x"), L"-");
    EXPECT_EQ(lookup(path, false, L"Config", L"after"), L"read");
    EXPECT_EQ(lookup(path, false, L"Other.Section", L"last"), L"no line end");

    Reader reader(false);
    ASSERT_TRUE(reader.LoadFile(path));
    std::wstring value;
    // The section name itself contains a dot, yet the path still resolves to section Other.Section
    // and key dotted.key.
    EXPECT_TRUE(reader.GetStringByPath(L"Other.Section.dotted.key", value));
    EXPECT_EQ(value, L"1");
    // A leading dot names the empty section.
    EXPECT_TRUE(reader.GetStringByPath(L".top", value));
    EXPECT_EQ(value, L"before any section");
    DWORD number = 7;
    // A failed numeric read leaves the output untouched, so 7 stays.
    EXPECT_FALSE(reader.GetDWORDByPath(L"Config.Key", number));
    EXPECT_EQ(number, 7u);
}

TEST_F(IniReader, KeepsTheFirstOfDuplicatePairs)
{
    // A second pair under the same key follows the first, and the first one's value 2 must still
    // win.
    const std::wstring path = file(kScrambledPairs +
                                   "_LastLogIdx=5A564B51010000000400000004000000010000007B09278D97D2885A12AAF6CFDBC0B347EF\r\n"
                                   "LastLogIdx=0000000000\r\n");
    EXPECT_EQ(lookup(path, true, L"Config", L"LastLogIdx"), L"2");
}

}  // namespace
