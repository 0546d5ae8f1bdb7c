// Resolving and executing URLs through the prefix's associations, and the
// UI host's updater.

#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/kdrcmn.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>

namespace QuillonTest {
namespace {

// Buffers are filled with this before each call, so a test can tell characters the call wrote from
// ones it left alone.
constexpr wchar_t kPoison = L'#';
// The level passed to LogCapture::texts to count logged errors.
constexpr DWORD kLevelError = 4;
const std::wstring kUpdaterClassKey = L"Software\\Classes\\CLSID\\{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}";
// Set as the updater's trusted digest to make the comparison with its real file fail.
const std::wstring kUntrustedDigest = L"0000000000000000000000000000000000000000000000000000000000000001";

class UrlCommandTest : public ::testing::Test {
protected:
    // Every test in the fixture gets the sandbox set up, and it is set up only once per process.
    void SetUp() override { EnsureSandbox(); }

    std::wstring updater() const { return BinFolder() + L"ZvUpdate.exe"; }

    // Initializes COM for each test and uninitializes it when the test object goes away.
    ComApartment apartment_;
};

TEST_F(UrlCommandTest, ModulePathFromClsidTakesIdsWithOrWithoutBracesAndStripsQuotes)
{
    struct Case {
        const wchar_t* id;
        bool found;
        std::wstring path;
    };
    // Braces on both sides, on neither side, and only the opening one must all find the updater. A
    // second CLSID names a DLL. An unregistered id, an empty text and a null pointer must all
    // fail.
    const Case cases[] = {
        {L"{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269}", true, updater()},  // registered quoted
        {L"E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269", true, updater()},
        {L"{E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269", true, updater()},
        {L"DF659FF1-A244-4D36-9F84-75BB2D03EB2E", true, BinFolder() + L"ZvKdrHelper.dll"},
        {L"{00000000-0000-0000-0000-00000000CAFE}", false, L""},
        {L"", false, L""},
        {nullptr, false, L""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        wchar_t buffer[MAX_PATH];
        std::wmemset(buffer, kPoison, MAX_PATH);
        EXPECT_EQ(cases[i].found, ModulePathFromClsid(cases[i].id, buffer, MAX_PATH)) << "case " << i;
        // Both sides are lowered, since the registered spelling may differ in case. Because the
        // buffer is compared as a string, a failing lookup must leave a null at buffer[0].
        EXPECT_EQ(Lower(cases[i].path), Lower(buffer)) << "case " << i;
    }
    // A buffer one character short of the path (quotes stripped) stays empty.
    const DWORD exact = static_cast<DWORD>(updater().size() + 1);
    // exact is the updater path's length plus its null.
    wchar_t small[MAX_PATH];
    std::wmemset(small, kPoison, MAX_PATH);
    // A buffer two characters larger than exact succeeds.
    EXPECT_TRUE(ModulePathFromClsid(L"E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269", small, exact + 2));
    std::wmemset(small, kPoison, MAX_PATH);
    EXPECT_FALSE(ModulePathFromClsid(L"E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269", small, exact - 1));
    // Even on failure, a terminator must be written at the start of the buffer.
    EXPECT_EQ(L'\0', small[0]);
}

TEST_F(UrlCommandTest, ModulePathFromClsidTakesTheProgramOfALocalServerCommandLine)
{
    ::SetEnvironmentVariableW(L"QUILLON_TEST_BIN", BinFolder().c_str());
    struct Case {
        const char* name;
        std::wstring registered;
        DWORD type;
    };
    // Each form must reduce to the program path alone: quotes and arguments dropped, and
    // %QUILLON_TEST_BIN% expanded from the variable set above, which stays set for the rest of the
    // process.
    const Case cases[] = {
        {"quoted, with arguments", L"\"" + updater() + L"\" /automation -Embedding", REG_SZ},
        {"unquoted, with arguments", updater() + L" -Embedding", REG_SZ},
        {"variables expanded", L"\"%QUILLON_TEST_BIN%ZvUpdate.exe\" /automation", REG_EXPAND_SZ},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so the original LocalServer32 default is restored at the end
        // of each case, before the next one writes.
        ScopedRegistryValue updaterClass(kUpdaterClassKey + L"\\LocalServer32", L"");
        updaterClass.setText(c.registered, c.type);
        wchar_t buffer[MAX_PATH];
        std::wmemset(buffer, kPoison, MAX_PATH);
        EXPECT_TRUE(ModulePathFromClsid(L"E0EC0F2B-773D-4dd7-BE6C-7D85D6AA6269", buffer, MAX_PATH)) << c.name;
        EXPECT_EQ(Lower(updater()), Lower(buffer)) << c.name;
    }
}

TEST(BuildFileUrl, EscapesBlanksTurnsBackslashesAndKeepsToItsBuffer)
{
    const wchar_t* path = L"C:\\dir with blank\\a.htm";
    const wchar_t* extra = L"?q=1 2";
    // Blanks in the path become %20 and backslashes become slashes. The extra text is appended
    // unchanged, blank included.
    const std::wstring expected = L"file:///C:/dir%20with%20blank/a.htm?q=1 2";
    struct Case {
        DWORD size;
        DWORD result;
    };
    // The size check counts 8 characters of "file:///" and two per blank of
    // the path, not of the extra information.
    const Case cases[] = {{static_cast<DWORD>(expected.size() + 1), 0}, {static_cast<DWORD>(expected.size()), 14},
                          {0, 14}};
    // The expected URL is 41 characters, so a size of 42 succeeds, while 41 or 0 returns 14.
    for (const Case& c : cases) {
        wchar_t buffer[128];
        std::wmemset(buffer, kPoison, 128);
        EXPECT_EQ(c.result, BuildFileUrl(buffer, c.size, path, extra)) << "size " << c.size;
        if (c.result == 0) {
            EXPECT_EQ(expected, buffer);
        } else {
            // On failure, the first character of the buffer is left unwritten.
            EXPECT_EQ(kPoison, buffer[0]) << "size " << c.size;
        }
    }
    wchar_t buffer[16];
    // A null path is rejected with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(87u, BuildFileUrl(buffer, 16, nullptr, L""));
}

TEST_F(UrlCommandTest, ResolveUrlCommandSplitsSchemesExecutablesAndFiles)
{
    // The zvrecord scheme and the .zvrec extension are expected to resolve to the updater binary.
    const std::wstring recorder = Lower(updater());
    struct Case {
        const char* name;
        std::wstring url;
        DWORD executableChars;
        DWORD parametersChars;
        DWORD result;
        std::wstring executable;  // compared without regard to case
        std::wstring parameters;
    };
    const std::wstring toolUrl = L"myapp://run/tool.exe";
    // This path is 31 characters. The "?p=1" parameters make 35, so they need filePath.size() + 5
    // = 36 units with the null, and one fewer gives 14.
    const std::wstring filePath = L"C:\\docs\\with blank\\report.zvrec";
    // For file URLs, the parameters are the local path with backslashes and unescaped blanks, plus
    // the query. Limits are checked at 2047 characters for the path, 31 for the scheme and 2083
    // for the URL, and each overflow returns 122. A file path of "C:/" + 250 + ".zvrec" is 259
    // characters and passes, while 260 or more is refused with 87.
    const Case cases[] = {
        {"scheme association", L"zvrecord://hello/world?x=1", 500, 2084, 0, recorder, L"zvrecord://hello/world?x=1"},
        {"exe with one separator", toolUrl + L"?a=1&b=2", 500, 2084, 0, toolUrl, L"a=1&b=2"},
        {"exe followed by one character", toolUrl + L"?", 500, 2084, 0, toolUrl, L""},
        {"exe at the end", L"https://host/setup.exe", 500, 2084, 0, L"https://host/setup.exe", L""},
        {"exe exactly fits", toolUrl + L"?a", static_cast<DWORD>(toolUrl.size() + 1), 2084, 0, toolUrl, L"a"},
        {"exe one short", toolUrl + L"?a", static_cast<DWORD>(toolUrl.size()), 2084, 122, L"", L""},
        {".EXE is not .exe", L"nosuchscheme://run/TOOL.EXE?a", 500, 2084, 87, L"", L""},
        {"unassociated scheme", L"nosuchscheme://x/y", 500, 2084, 87, L"", L""},
        {"file by extension", L"file:///C:/docs/with blank/report.zvrec?p=1", 500, 2084, 0, recorder,
         filePath + L"?p=1"},
        {"file parameters exactly fit", L"file:///C:/docs/with blank/report.zvrec?p=1", 500,
         static_cast<DWORD>(filePath.size() + 5), 0, recorder, filePath + L"?p=1"},
        {"file parameters one short", L"file:///C:/docs/with blank/report.zvrec?p=1", 500,
         static_cast<DWORD>(filePath.size() + 4), 14, L"", L""},
        {"file executable", L"file:///C:/windows/system32/notepad.exe", 500, 2084, 0,
         Lower(ShortPath(L"C:\\windows\\system32\\notepad.exe")), L""},
        {"file without extension", L"file:///C:/docs/readme", 500, 2084, 87, L"", L""},
        {"null URL", L"", 500, 2084, 87, L"", L""},
        {"path longer than 2047", L"zvrecord://host/" + std::wstring(2048, L'p'), 500, 2084, 122, L"", L""},
        {"scheme longer than 31", std::wstring(32, L's') + L"://host/x", 500, 2084, 122, L"", L""},
        {"URL longer than 2083", L"zvrecord://host/" + std::wstring(1500, L'p') + L"?" + std::wstring(1000, L'q'),
         500, 2084, 122, L"", L""},
        // Refused before the URL parser sees it; the longest path still parses.
        {"file path of 260", L"FILE:///C:/" + std::wstring(251, L'p') + L".zvrec", 500, 2084, 87, L"", L""},
        {"file path of 300", L"file:C:/" + std::wstring(291, L'p') + L".zvrec", 500, 2084, 87, L"", L""},
        {"file path of 259", L"file:///C:/" + std::wstring(250, L'p') + L".zvrec", 500, 2084, 0, recorder,
         L"C:\\" + std::wstring(250, L'p') + L".zvrec"},
    };
    for (const Case& c : cases) {
        wchar_t executable[500];
        wchar_t parameters[2084];
        // Every failing case expects both buffers empty, so a failure must still put a null at the
        // start of each.
        std::wmemset(executable, kPoison, 500);
        std::wmemset(parameters, kPoison, 2084);
        EXPECT_EQ(c.result, ResolveUrlCommand(c.url.c_str(), executable, c.executableChars, parameters,
                                              c.parametersChars))
            << c.name;
        EXPECT_EQ(Lower(c.executable), Lower(executable)) << c.name;
        EXPECT_EQ(c.parameters, parameters) << c.name;
    }
    wchar_t executable[8];
    wchar_t parameters[8];
    // A null executable buffer or a null URL gives 87. Text that is not a URL fails with some
    // nonzero code and still leaves the executable buffer terminated.
    EXPECT_EQ(87u, ResolveUrlCommand(L"zvrecord://x", nullptr, 0, parameters, 8));
    EXPECT_EQ(87u, ResolveUrlCommand(nullptr, executable, 8, parameters, 8));
    EXPECT_NE(0u, ResolveUrlCommand(L"not a url", executable, 8, parameters, 8));
    EXPECT_EQ(L'\0', executable[0]);
}

TEST_F(UrlCommandTest, ExtensionsThatOpenLikeHtmlGetFileUrls)
{
    // ".html" and a sandbox extension open with the same program.
    ScopedRegistryValue html(L"Software\\Classes\\.html", L"");
    // Both extensions get the same program id, so IsHtmlHandler must treat them alike, ignoring
    // the case of the extension.
    ScopedRegistryValue sandboxHtml(L"Software\\Classes\\.zvhtm", L"");
    html.setText(L"htmlfile");
    sandboxHtml.setText(L"htmlfile");
    EXPECT_TRUE(IsHtmlHandler(L".html"));
    EXPECT_TRUE(IsHtmlHandler(L".HTML"));
    EXPECT_TRUE(IsHtmlHandler(L".zvhtm"));
    EXPECT_FALSE(IsHtmlHandler(L".zvrec"));
    EXPECT_FALSE(IsHtmlHandler(L".nosuchextension"));

    wchar_t htmlProgram[MAX_PATH] = {};
    DWORD chars = MAX_PATH;
    // Asks the shell for the program that opens .html, to compare with what ResolveUrlCommand
    // picks for .zvhtm.
    ASSERT_EQ(S_OK, ::AssocQueryStringW(0x60, ASSOCSTR_EXECUTABLE, L".html", L"open", htmlProgram, &chars));
    wchar_t executable[500];
    wchar_t parameters[2084];
    // For an html-like extension the parameters stay a file URL with its blank escaped as %20,
    // unlike the local path given for .zvrec.
    ASSERT_EQ(0u, ResolveUrlCommand(L"file:///C:/docs/with blank/page.zvhtm?p=1", executable, 500, parameters,
                                    2084));
    EXPECT_EQ(Lower(htmlProgram), Lower(executable));
    EXPECT_EQ(std::wstring(L"file:///C:/docs/with%20blank/page.zvhtm?p=1"), parameters);
}

TEST_F(UrlCommandTest, ExecuteUrlStartsTheAssociatedProgram)
{
    // A null URL and an empty one are both refused with 87.
    EXPECT_EQ(87u, ExecuteUrl(nullptr));
    EXPECT_EQ(87u, ExecuteUrl(L""));

    // The watch starts before the call, so the line the started program writes counts as new. The
    // tag keeps lines from earlier runs from matching.
    JournalWatch journal;
    const std::wstring schemeUrl = L"zvrecord://execute/" + UniqueTag();
    EXPECT_EQ(0u, ExecuteUrl(schemeUrl.c_str()));
    EXPECT_TRUE(journal.waitFor(L"ZvUpdate.exe " + schemeUrl)) << "scheme";
}

TEST_F(UrlCommandTest, UiHostProcessesHandWebAddressesToTheTrustedUpdater)
{
    // The caller is given as a quoted path with arguments, and is still expected to be taken as
    // the UI host.
    const wchar_t* uiHost = L"\"C:\\Program Files\\Zelvora\\ZvUIHost.exe\" /embedding";
    JournalWatch journal;
    const std::wstring url = L"https://example.test/" + UniqueTag();
    EXPECT_EQ(0u, ExecuteUrl(url.c_str(), uiHost));
    // A web address from the UI host reaches the updater as its /link: argument.
    EXPECT_TRUE(journal.waitFor(L"ZvUpdate.exe /link:" + url));

    {
        // While the updater's trusted entry holds a digest that does not match, the call fails
        // with 0x800B0100, and waiting 1.5 s shows that no program was started.
        ScopedRegistryValue updaterEntry(kTrustedKey, L"ZvUpdate.exe");
        updaterEntry.setText(kUntrustedDigest);
        const std::wstring refused = L"https://example.test/refused-" + UniqueTag();
        EXPECT_EQ(static_cast<DWORD>(0x800B0100), ExecuteUrl(refused.c_str(), uiHost));
        EXPECT_FALSE(journal.waitFor(refused, 1500));
    }
    {
        ScopedRegistryValue updaterClass(kUpdaterClassKey + L"\\LocalServer32", L"");
        // With the LocalServer32 default deleted, no updater path can be found and E_FAIL comes
        // back. The scope restores the value.
        updaterClass.remove();
        EXPECT_EQ(static_cast<DWORD>(E_FAIL), ExecuteUrl(url.c_str(), L"zvuicnt.exe"));
    }
}

TEST_F(UrlCommandTest, UiHostProcessesRefuseWebAddressesThatWouldAddArgumentsToTheUpdater)
{
    const wchar_t* uiHost = L"ZvUIHost.exe";
    const std::wstring tag = UniqueTag();
    // Each address ends in a blank, tab, quote, newline, ASCII control character, or a control
    // character or blank outside ASCII: anything that could split or extend the updater's command
    // line.
    const std::wstring cases[] = {
        L"https://example.test/" + tag + L" /other",
        L"https://example.test/" + tag + L"\t/other",
        L"https://example.test/" + tag + L"\"/other",
        L"https://example.test/" + tag + L"\n/other",
        L"https://example.test/" + tag + L"\x01",
        L"https://example.test/" + tag + L"\x85",    // a control character outside ASCII
        L"https://example.test/" + tag + L"\u3000",  // a blank outside ASCII
    };
    JournalWatch journal;
    for (size_t i = 0; i < std::size(cases); ++i) {
        LogCapture log;
        EXPECT_EQ(87u, ExecuteUrl(cases[i].c_str(), uiHost)) << "case " << i;
        // Each refusal must log exactly one error.
        EXPECT_EQ(1u, log.texts(kLevelError).size()) << "case " << i;
    }
    // One wait after all the cases covers every address, since they share the tag.
    EXPECT_FALSE(journal.waitFor(tag, 1500)) << "the updater was never started";
    // The same characters, percent-encoded, are accepted and passed on unchanged.
    const std::wstring encoded = L"https://example.test/" + tag + L"%20%22x%22";
    EXPECT_EQ(0u, ExecuteUrl(encoded.c_str(), uiHost));
    EXPECT_TRUE(journal.waitFor(L"ZvUpdate.exe /link:" + encoded));
}

}  // namespace
}  // namespace QuillonTest
