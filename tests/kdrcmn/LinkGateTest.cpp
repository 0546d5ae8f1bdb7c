// What a link given to ExecuteUrl may start, in the sandbox: copies of
// quillon-launched.exe journal which file was started and with what, the
// recorders journal what their associations hand them, and a refused link
// must leave no line at all.

#include "kdrcmn/FileGate.h"
#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/kdrcmn.h"
#include "support/CapturingLogger.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace QuillonTest {
namespace {

// Level number that LogCapture files error records under; each refused link is checked for at
// least one record at this level.
constexpr DWORD kLevelError = 4;
// ExecuteUrl returns this for every link that reaches a program or script missing from the trusted
// list, however the link spells the file.
constexpr DWORD kNotTrusted = static_cast<DWORD>(0x800B0100);  // TRUST_E_NOSIGNATURE

// A temporary folder of programs, scripts and documents: "gate-untrusted*"
// files are not in the trusted list, "gate-trusted*" ones are (for the test's
// lifetime). The scripts start the sandbox's quillon-launched.exe with a
// word saying which script ran.
class LinkGateTest : public ::testing::Test {
protected:
    // dir_ is read from folder_, which depends on folder_ being declared before dir_; the three
    // trusted-list values get their text in SetUp, once the files exist to be hashed.
    LinkGateTest()
        : tag_(UniqueTag()), dir_(folder_.path()), trustedExe_(kTrustedKey, L"gate-trusted.exe"),
          trustedLong_(kTrustedKey, L"gate-trusted-long-name.exe"), trustedScript_(kTrustedKey, L"gate-trusted.cmd")
    {
    }

    void SetUp() override
    {
        EnsureSandbox();
        const std::wstring launched = BinFolder() + L"quillon-launched.exe";
        // Every program here is the same binary under another name, so only the name and the
        // trusted list decide whether it may start; the ".zzz" copy is the one expected to have no
        // association.
        for (const wchar_t* name : {L"gate-untrusted.exe", L"gate-untrusted-long-name.exe", L"gate-untrusted.zzz",
                                    L"gate-trusted.exe", L"gate-trusted-long-name.exe"}) {
            // FALSE lets the copy replace a file of the same name.
            ASSERT_TRUE(::CopyFileW(launched.c_str(), (dir_ + name).c_str(), FALSE)) << "copy as " << name;
        }
        // Each wide unit is cut to one char, because the scripts are written as single-byte text;
        // this only holds for ASCII paths and tags.
        const std::string launchedNarrow(launched.begin(), launched.end());
        const std::string tag(tag_.begin(), tag_.end());
        // The two scripts write different words, so the final scan can tell whether the untrusted
        // one ever ran; the tag ties the line to this run.
        WriteFileBytes(dir_ + L"gate-untrusted.cmd", "@\"" + launchedNarrow + "\" from-untrusted-script " + tag + "\r\n");
        WriteFileBytes(dir_ + L"gate-trusted.cmd", "@\"" + launchedNarrow + "\" from-trusted-script " + tag + "\r\n");
        // Two documents for the ".zvrec" association, one with a blank to see how blanks in a file
        // link reach the associated program.
        WriteFileBytes(dir_ + L"document.zvrec", "a document");
        WriteFileBytes(dir_ + L"doc with blank.zvrec", "a document");
        // A folder named like a program and a plain folder, neither of which may start anything.
        ASSERT_TRUE(::CreateDirectoryW((dir_ + L"folder.exe").c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW((dir_ + L"folder").c_str(), nullptr));
        // Each trusted entry is the digest of its file, so it can only be written after the copy
        // and the script exist.
        trustedExe_.setText(DigestHexOf(dir_ + L"gate-trusted.exe"));
        trustedLong_.setText(DigestHexOf(dir_ + L"gate-trusted-long-name.exe"));
        trustedScript_.setText(DigestHexOf(dir_ + L"gate-trusted.cmd"));
    }

    std::wstring fileUrl(const std::wstring& name) const { return L"file:///" + WithForwardSlashes(dir_) + name; }
    // The line quillon-launched writes: the path it was started as, then its argument text.
    std::wstring launchedLine(const std::wstring& file, const std::wstring& arguments) const
    {
        return L"quillon-launched " + file + L": " + arguments;
    }

    // Held for the fixture's lifetime, so every ExecuteUrl call in a test runs inside this COM
    // apartment.
    ComApartment apartment_;
    // Unique per test, and written into scripts and links, so journal lines from other runs are
    // never matched.
    std::wstring tag_;
    TempFolder folder_;
    std::wstring dir_;
    ScopedRegistryValue trustedExe_;
    ScopedRegistryValue trustedLong_;
    ScopedRegistryValue trustedScript_;
};

// One link, the code ExecuteUrl must return for it, and the journal line it must produce.
struct LinkCase {
    std::wstring link;
    DWORD result;
    std::wstring line;  // the journal line it makes; empty: nothing may start
};

TEST_F(LinkGateTest, ProgramsAndScriptsStartOnlyWhenTrustedAndFromTheCheckedFile)
{
    // The directory with forward slashes, used to build the other spellings of the same file link.
    const std::wstring fwd = WithForwardSlashes(dir_);
    const std::wstring launched = BinFolder() + L"quillon-launched.exe";
    // Every refused link must return its listed code; all but the SE_ERR_NOASSOC link must also
    // log an error. In the "|" spelling the drive letter is kept and "|" replaces its colon, so
    // "C:/t/" becomes "C|/t/".
    const LinkCase refused[] = {
        {fileUrl(L"gate-untrusted.exe?x=1"), kNotTrusted, L""},
        {dir_ + L"gate-untrusted.exe /x y", kNotTrusted, L""},
        {dir_ + L"GATE-UNTRUSTED.EXE", kNotTrusted, L""},
        {dir_ + L"gate-untrusted.cmd", kNotTrusted, L""},
        {fileUrl(L"gate-untrusted.CMD"), kNotTrusted, L""},
        {L"\\\\server\\share\\x.exe", kNotTrusted, L""},
        {L"file://server/share/x.exe", kNotTrusted, L""},
        // Every spelling of a "file" link, escapes and the names the file
        // system reads as the same file.
        {L"file:" + fwd + L"gate-untrusted.exe", kNotTrusted, L""},
        {L"FILE:////" + fwd + L"gate-untrusted.exe", kNotTrusted, L""},
        {L"file://localhost/" + fwd + L"gate-untrusted.exe", kNotTrusted, L""},
        {L"file:///" + fwd.substr(0, 1) + L"|" + fwd.substr(2) + L"gate-untrusted.exe", kNotTrusted, L""},
        {fileUrl(L"gate-untrusted%2Eexe"), kNotTrusted, L""},
        {fileUrl(L"gate-untrusted.exe."), kNotTrusted, L""},
        {fileUrl(L"gate-untrusted.exe%20"), kNotTrusted, L""},
        {dir_ + L"gate-untrusted.exe.", kNotTrusted, L""},
        {ShortPath(dir_ + L"gate-untrusted-long-name.exe"), kNotTrusted, L""},
        {L"\\\\.\\" + dir_ + L"gate-untrusted.exe", kNotTrusted, L""},
        {L"gate-untrusted.exe", 87, L""},
        {dir_ + L"folder.exe", ERROR_ACCESS_DENIED, L""},
        // Not programs by name, but no document either.
        {dir_ + L"document.zvrec:gate-untrusted.exe", ERROR_INVALID_NAME, L""},
        {dir_ + L"folder", ERROR_DIRECTORY, L""},
        {L"\\\\.\\" + dir_ + L"document.zvrec", ERROR_BAD_PATHNAME, L""},
        {L"\\\\.\\pipe\\quillon-gate", ERROR_BAD_PATHNAME, L""},
        {dir_ + L"gate-untrusted.zzz", ERROR_NO_ASSOCIATION, L""},
        {dir_ + L"missing.zvrec", ERROR_FILE_NOT_FOUND, L""},
        {L"file:///C:/" + std::wstring(300, L'a') + L".exe", 87, L""},
        {fileUrl(L"doc%20with%20blank.zvrec?p=1 /x"), 87, L""},
        {L"quillon-demo://gate/" + tag_ + L"/page /x", 87, L""},
        {L"nosuchscheme://gate/" + tag_ + L"/setup.exe?a=1", SE_ERR_NOASSOC, L""},
    };
    // Each link must return 0 and make its exact line. The script line names quillon-launched.exe
    // because the script starts it. A document path reaches ZvUpdate.exe quoted, while a file link
    // reaches it unquoted with its query.
    const LinkCase started[] = {
        {dir_ + L"gate-trusted.exe /x y", 0, launchedLine(dir_ + L"gate-trusted.exe", L"/x y")},
        {fileUrl(L"gate-trusted.exe?x=1"), 0, launchedLine(dir_ + L"gate-trusted.exe", L"")},
        // Started by the name the file system gives the checked file.
        {dir_ + L"GATE-TRUSTED.EXE", 0, launchedLine(dir_ + L"gate-trusted.exe", L"")},
        {ShortPath(dir_ + L"gate-trusted-long-name.exe") + L"?a=1", 0,
         launchedLine(dir_ + L"gate-trusted-long-name.exe", L"a=1")},
        {dir_ + L"gate-trusted.cmd", 0, launchedLine(launched, L"from-trusted-script " + tag_)},
        // Documents through their association: a path by the shell, a "file"
        // link as the associated program with the path and the query.
        {dir_ + L"document.zvrec", 0, L"ZvUpdate.exe \"" + dir_ + L"document.zvrec\""},
        {fileUrl(L"doc%20with%20blank.zvrec?p=1"), 0, L"ZvUpdate.exe " + dir_ + L"doc with blank.zvrec?p=1"},
        // Web links through their scheme, ".exe" and all.
        {L"quillon-demo://gate/" + tag_ + L"/setup.exe?a=1", 0,
         L"quillon-recorder received \"quillon-demo://gate/" + tag_ + L"/setup.exe\""},
        {L"quillon-demo://gate/" + tag_ + L"/page?a=1", 0,
         L"quillon-recorder received quillon-demo://gate/" + tag_ + L"/page?a=1"},
    };

    // Created before both loops, so the final scan also covers anything the refused links started.
    const JournalWatch whole;
    for (size_t i = 0; i < std::size(refused); ++i) {
        // A fresh capture per link, so the error check applies to that link alone.
        LogCapture log;
        EXPECT_EQ(refused[i].result, ExecuteUrl(refused[i].link.c_str())) << "refused case " << i;
        // An unknown scheme is the only refusal that is not required to log an error.
        if (refused[i].result != SE_ERR_NOASSOC) {
            EXPECT_FALSE(log.texts(kLevelError).empty()) << "refused case " << i << " leaves an Error record";
        }
    }
    for (size_t i = 0; i < std::size(started); ++i) {
        // A watch per case, so waitForLine only matches lines written after this call.
        const JournalWatch journal;
        EXPECT_EQ(started[i].result, ExecuteUrl(started[i].link.c_str())) << "started case " << i;
        EXPECT_TRUE(journal.waitForLine(started[i].line)) << "started case " << i;
    }
    // Whatever a refused link had started would have written by now.
    ::Sleep(500);
    for (const std::wstring& line : whole.newLines()) {
        EXPECT_EQ(std::wstring::npos, line.find(L"gate-untrusted")) << "started: " << std::string(line.begin(), line.end());
        EXPECT_EQ(std::wstring::npos, line.find(L"from-untrusted-script")) << "started a refused script";
        // The refused "page /x" link must never reach the recorder, although "page?a=1" does.
        EXPECT_EQ(std::wstring::npos, line.find(tag_ + L"/page /x")) << "a link with a blank reached its program";
    }
}

TEST_F(LinkGateTest, RefusalsNameThePathAndWhy)
{
    LogCapture log;
    const std::wstring program = dir_ + L"gate-untrusted.exe";
    EXPECT_EQ(kNotTrusted, ExecuteUrl((program + L" /x y").c_str()));
    EXPECT_TRUE(log.contains(kLevelError, L"ExecuteUrl - Refused to start " + program +
                                              L": a program or script must pass the trust check (0x800B0100)"));

    LogCapture longLink;
    EXPECT_EQ(87u, ExecuteUrl((L"file:///C:/" + std::wstring(300, L'a') + L".exe").c_str()));
    EXPECT_TRUE(longLink.contains(
        kLevelError, L"ExecuteUrl - Refused a file link of 315 characters: its path is longer than 259 characters"));
}

TEST_F(LinkGateTest, TheGateHoldsAProgramAndNamesEachFileAsTheFileSystemDoes)
{
    const std::wstring program = dir_ + L"gate-trusted-long-name.exe";
    FileTarget target;
    // The gate receives the short name and must report the long one.
    target.path = ShortPath(program);
    GatedFile gated;
    ASSERT_EQ(0u, PassFileGate(target, gated));
    EXPECT_EQ(GatedFile::Kind::Program, gated.kind);
    // Compared in lower case, because only the letters' case may differ from the name the file
    // system gives.
    EXPECT_EQ(Lower(program), Lower(gated.program.path()));
    // Until the gated file goes, nobody may write, delete or rename it.
    {
        // Full sharing is requested and still refused, so the gate's own handle must deny write
        // sharing.
        Tessel::UniqueFile writer(::CreateFileW(program.c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer.valid());
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
    }
    EXPECT_FALSE(::DeleteFileW(program.c_str()));
    EXPECT_FALSE(::MoveFileW(program.c_str(), (dir_ + L"moved.exe").c_str()));
    // Replacing the gated file releases the program it held.
    gated = GatedFile();
    // A share mode of 0 asks for sole access, so this only succeeds when no other handle to the
    // file is still open.
    Tessel::UniqueFile writer(::CreateFileW(program.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(writer.valid()) << "let go with the gated file";

    const std::wstring document = dir_ + L"doc with blank.zvrec";
    target.path = ShortPath(document);
    // A document is gated without holding a program: only its long path is kept.
    ASSERT_EQ(0u, PassFileGate(target, gated));
    EXPECT_EQ(GatedFile::Kind::Document, gated.kind);
    EXPECT_EQ(Lower(document), Lower(gated.document));
    EXPECT_FALSE(gated.program.held());
}

}  // namespace
}  // namespace QuillonTest
