/*
 * Tests PathHelpers::expand, which rewrites $(...) placeholders in a string in place, together
 * with the path splitting and the OSInfo classification it draws on. The first test runs with null
 * shell and OS arguments and compares each placeholder with what the platform reports directly, so
 * the null arguments stand for the process's real answers. Later tests inject NiceMocks whose
 * failures show what expand leaves as written. The OSInfo tests script GetVersion and
 * IsWow64Process and show that one successful read is kept for later calls.
 */
#include "LoaderMocks.h"

#include "dll/ExecutablePath.h"
#include "dll/PathHelpers.h"
#include "module/ModuleStatus.h"
#include "wrappers/ComOwners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <memory>
#include <string>

namespace QuillonTest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;

// Asks the shell directly for a known folder, returning an empty string when the call fails; put()
// hands the shell the pointer to fill.
std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    Tessel::CoTaskMem<wchar_t> path;
    return SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, path.put())) ? std::wstring(path.get()) : L"";
}

TEST(PathHelpers, ExpandsEveryPlaceholderAsThePlatformAnswersIt)
{
    wchar_t exe[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    const std::wstring binary = ::PathFindFileNameW(exe);
    const std::wstring name = binary.substr(0, binary.rfind(L'.'));
    const std::wstring folder = std::wstring(exe).substr(0, std::wstring(exe).size() - binary.size());

    auto registry = std::make_shared<MockRegistryAPI>();
    // Only the install-folder case reads this. The value name without a 32 suffix is expected
    // because osInfo is null and the real process is not under WOW64, as the OSInfo tests assert.
    EXPECT_CALL(*registry, readString(std::wstring(L"SOFTWARE\\ZELVORA\\PLEXA"), std::wstring(L"Install Dir"), _))
        .WillRepeatedly(DoAll(SetArgReferee<2>(L"D:\\Plexa"), Return(0u)));
    Tessel::PathHelpers helpers(nullptr, nullptr, registry);

    struct Case {
        std::wstring placeholder;
        std::wstring expected;
    };
    // OS.Platform must give x64 because the test process itself is 64-bit; each FOLDERID_
    // placeholder must give the shell's folder for the identifier of the same name.
    const Case cases[] = {
        {L"$(OS.Platform)", L"x64"},
        {L"$(App.Binary)", binary},
        {L"$(App.Name)", name},
        {L"$(App.Folder)", folder},
        {L"$(App.Path)", exe},
        {L"$(Plexa.InstallDir)", L"D:\\Plexa"},
        {L"$(FOLDERID_Profile)", KnownFolder(FOLDERID_Profile)},
        {L"$(FOLDERID_Desktop)", KnownFolder(FOLDERID_Desktop)},
        {L"$(FOLDERID_Documents)", KnownFolder(FOLDERID_Documents)},
        {L"$(FOLDERID_LocalAppDataLow)", KnownFolder(FOLDERID_LocalAppDataLow)},
        {L"$(FOLDERID_LocalAppData)", KnownFolder(FOLDERID_LocalAppData)},
        {L"$(FOLDERID_RoamingAppData)", KnownFolder(FOLDERID_RoamingAppData)},
        {L"$(FOLDERID_ProgramData)", KnownFolder(FOLDERID_ProgramData)},
        {L"$(FOLDERID_ProgramFiles)", KnownFolder(FOLDERID_ProgramFiles)},
        {L"$(FOLDERID_ProgramFilesX64)", KnownFolder(FOLDERID_ProgramFilesX64)},
        {L"$(FOLDERID_ProgramFilesX86)", KnownFolder(FOLDERID_ProgramFilesX86)},
        {L"$(FOLDERID_ProgramFilesCommon)", KnownFolder(FOLDERID_ProgramFilesCommon)},
        {L"$(FOLDERID_ProgramFilesCommonX64)", KnownFolder(FOLDERID_ProgramFilesCommonX64)},
        {L"$(FOLDERID_ProgramFilesCommonX86)", KnownFolder(FOLDERID_ProgramFilesCommonX86)},
    };
    for (const Case& c : cases) {
        // KnownFolder returns an empty string on failure; asserting here keeps a case from being
        // compared against nothing.
        ASSERT_FALSE(c.expected.empty()) << Narrow(c.placeholder) << ": the platform has no answer to compare with";
        std::wstring text = c.placeholder;
        EXPECT_TRUE(helpers.expand(text));
        EXPECT_EQ(Narrow(c.expected), Narrow(text)) << Narrow(c.placeholder);
    }
    // Of these answers, only App.Folder keeps a trailing separator, and expand passes both forms
    // through unchanged, so callers that append a name see either form.
    EXPECT_EQ(folder.back(), L'\\') << "the executable's folder ends with a backslash";
    EXPECT_NE(KnownFolder(FOLDERID_ProgramData).back(), L'\\') << "known folders do not";
}

// Every source is mocked to fail except the platform class, so only App placeholders (taken from
// the executable path) can resolve. expand returns true even when it leaves text unresolved.
TEST(PathHelpers, KeepsTheTextAroundAndLeavesWhatItCannotResolve)
{
    const std::wstring name = Tessel::internal::ExecutablePathParts().name;
    auto shell = std::make_shared<NiceMock<MockShlObj>>();
    ON_CALL(*shell, SHGetKnownFolderPath(_, _, _, _)).WillByDefault(Return(E_FAIL));
    auto registry = std::make_shared<NiceMock<MockRegistryAPI>>();
    ON_CALL(*registry, readString(_, _, _)).WillByDefault(Return(MODULE_STATUS_UNSUCCESSFUL));
    auto osInfo = std::make_shared<NiceMock<MockOSInfo>>();
    ON_CALL(*osInfo, GetPlatformClass()).WillByDefault(Return(Basalt::internal::kPlatformX64));
    Tessel::PathHelpers helpers(shell, osInfo, registry);

    struct Case {
        const wchar_t* text;
        std::wstring expected;
    };
    // $$ keeps a lone $ before a placeholder. In $(a(b)\$(App.Name, the first name is unknown and
    // the second lacks a closing parenthesis. $() is left as is and scanning goes on after it. A
    // stray ) stays, names are case-sensitive, and a placeholder whose source fails remains as
    // written.
    const Case cases[] = {
        {L"", L""},
        {L"C:\\Program Files\\Plexa", L"C:\\Program Files\\Plexa"},
        {L"a$(App.Name)b$(App.Name)c", L"a" + name + L"b" + name + L"c"},
        {L"$$(App.Name)", L"$" + name},
        {L"$(a(b)\\$(App.Name", L"$(a(b)\\$(App.Name"},
        {L"$()$(App.Name)", L"$()" + name},
        {L"$(App.Name))", name + L")"},
        {L"$(Unknown.Thing)\\x", L"$(Unknown.Thing)\\x"},
        {L"$(app.name)", L"$(app.name)"},
        {L"$(Plexa.InstallDir)\\bin", L"$(Plexa.InstallDir)\\bin"},
        {L"$(FOLDERID_ProgramData)\\Zelvora", L"$(FOLDERID_ProgramData)\\Zelvora"},
        {L"$(FOLDERID_Unknown)", L"$(FOLDERID_Unknown)"},
    };
    for (const Case& c : cases) {
        std::wstring text = c.text;
        EXPECT_TRUE(helpers.expand(text)) << Narrow(c.text);
        EXPECT_EQ(Narrow(c.expected), Narrow(text)) << Narrow(c.text);
    }
}

TEST(PathHelpers, TheInstallFolderFollowsWow64AndIsNotExpandedAgain)
{
    // Under WOW64, the value name with the 32 suffix is read instead.
    for (const bool wow64 : {false, true}) {
        auto registry = std::make_shared<MockRegistryAPI>();
        auto osInfo = std::make_shared<NiceMock<MockOSInfo>>();
        ON_CALL(*osInfo, IsWow64()).WillByDefault(Return(wow64));
        EXPECT_CALL(*registry, readString(std::wstring(L"SOFTWARE\\ZELVORA\\PLEXA"),
                                          std::wstring(wow64 ? L"Install Dir32" : L"Install Dir"), _))
            .WillOnce(DoAll(SetArgReferee<2>(L"C:\\$(App.Name)"), Return(0u)));
        Tessel::PathHelpers helpers(nullptr, osInfo, registry);
        std::wstring text = L"$(Plexa.InstallDir)";
        EXPECT_TRUE(helpers.expand(text));
        EXPECT_EQ("C:\\$(App.Name)", Narrow(text)) << "wow64 " << wow64;
    }
}

TEST(PathHelpers, ThePlatformTextFollowsThePlatformClass)
{
    struct Case {
        DWORD platformClass;
        const wchar_t* expected;
    };
    // Classes 0, 1 and 2 become win32, x64 and PlatformUnknown; class 3 matches none, so the
    // placeholder is left as written.
    const Case cases[] = {
        {0, L"win32"}, {1, L"x64"}, {2, L"PlatformUnknown"}, {3, L"$(OS.Platform)"},
    };
    for (const Case& c : cases) {
        auto osInfo = std::make_shared<NiceMock<MockOSInfo>>();
        ON_CALL(*osInfo, GetPlatformClass()).WillByDefault(Return(c.platformClass));
        Tessel::PathHelpers helpers(nullptr, osInfo, nullptr);
        std::wstring text = L"$(OS.Platform)";
        helpers.expand(text);
        EXPECT_EQ(Narrow(c.expected), Narrow(text)) << "class " << c.platformClass;
    }
}

TEST(ExecutablePath, SplitsAsTheRuntimeDoes)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* drive;
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* extension;
    };
    // The extension starts at the last dot of the final component only: a.b.exe splits as a.b and
    // .exe, while dir.d\name has no extension. A UNC path has no drive, either slash ends the
    // folder, and an empty path gives four empty parts. PathText(parts, 15) must rebuild each
    // input exactly.
    const Case cases[] = {
        {L"C:\\Prog\\Host.exe", L"C:", L"\\Prog\\", L"Host", L".exe"},
        {L"C:Host", L"C:", L"", L"Host", L""},
        {L"\\\\srv\\share\\a.b.exe", L"", L"\\\\srv\\share\\", L"a.b", L".exe"},
        {L"C:\\dir.d\\name", L"C:", L"\\dir.d\\", L"name", L""},
        {L"C:/x/y.z", L"C:", L"/x/", L"y", L".z"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        const Tessel::internal::PathParts parts = Tessel::internal::SplitPath(c.path);
        EXPECT_EQ(parts.drive, c.drive) << Narrow(c.path);
        EXPECT_EQ(parts.folder, c.folder) << Narrow(c.path);
        EXPECT_EQ(parts.name, c.name) << Narrow(c.path);
        EXPECT_EQ(parts.extension, c.extension) << Narrow(c.path);
        EXPECT_EQ(Tessel::internal::PathText(parts, 15), c.path) << Narrow(c.path);
    }
}

TEST(OSInfo, ClassifiesTheVersionReadOnceAndRetriesAFailedRead)
{
    // Builds a GetVersion action that fills the platform id and the major and minor version and
    // reports success.
    const auto version = [](DWORD platform, DWORD major, DWORD minor) {
        return [=](OSVERSIONINFOEXW& info) {
            info.dwPlatformId = platform;
            info.dwMajorVersion = major;
            info.dwMinorVersion = minor;
            return true;
        };
    };
    struct Case {
        const char* what;
        std::function<bool(OSVERSIONINFOEXW&)> answer;
        DWORD expected;
    };
    const Case cases[] = {
        {"Windows 98", version(VER_PLATFORM_WIN32_WINDOWS, 4, 10), 0},
        {"NT 5.0", version(VER_PLATFORM_WIN32_NT, 5, 0), 0},
        {"NT 5.1", version(VER_PLATFORM_WIN32_NT, 5, 1), 1},
        {"NT 10.0", version(VER_PLATFORM_WIN32_NT, 10, 0), 1},
    };
    for (const Case& c : cases) {
        auto api = std::make_shared<MockOSVersionAPI>();
        // GetVersion is expected once while GetPlatformClass is asked twice, so the first
        // successful classification is kept. In these cases, the 9x family and NT 5.0 give class
        // 0, while NT 5.1 and 10.0 give class 1.
        EXPECT_CALL(*api, GetVersion(_)).WillOnce(c.answer);
        Basalt::OSInfo info(api);
        EXPECT_EQ(c.expected, info.GetPlatformClass()) << c.what;
        EXPECT_EQ(c.expected, info.GetPlatformClass()) << c.what << ", asked again";
    }

    auto api = std::make_shared<MockOSVersionAPI>();
    // A failed read yields kPlatformUnknown and is not kept: the second call reads again and
    // classifies NT 6.2 as x64.
    EXPECT_CALL(*api, GetVersion(_)).WillOnce(Return(false)).WillOnce(version(VER_PLATFORM_WIN32_NT, 6, 2));
    Basalt::OSInfo info(api);
    EXPECT_EQ(Basalt::internal::kPlatformUnknown, info.GetPlatformClass());
    EXPECT_EQ(Basalt::internal::kPlatformX64, info.GetPlatformClass());
    // Process() answers for the real machine, which the suite expects to be 64-bit.
    EXPECT_EQ(Basalt::internal::kPlatformX64, Basalt::OSInfo::Process()->GetPlatformClass()) << "this machine";
}

TEST(OSInfo, Wow64OnlyWhenThePlatformSaysSo)
{
    struct Case {
        bool callWorks;
        BOOL answer;
        bool expected;
    };
    // IsWow64 is true only when IsWow64Process succeeds and reports TRUE; a failed call counts as
    // false even though its output says TRUE.
    for (const Case& c : {Case{false, TRUE, false}, Case{true, FALSE, false}, Case{true, TRUE, true}}) {
        auto api = std::make_shared<MockOSVersionAPI>();
        EXPECT_CALL(*api, IsWow64Process(::GetCurrentProcess(), _))
            .WillOnce(DoAll(SetArgReferee<1>(c.answer), Return(c.callWorks)));
        EXPECT_EQ(c.expected, Basalt::OSInfo(api).IsWow64()) << c.callWorks << c.answer;
    }
    EXPECT_FALSE(Basalt::OSInfo::Process()->IsWow64()) << "a 64-bit process";
}

}  // namespace
}  // namespace QuillonTest
