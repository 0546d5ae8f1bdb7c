/*
 * Tests Basalt::FileVersionInfo and Basalt::SystemFileVersionInfo. FileVersionInfo loads a file's
 * version resource once and then answers string lookups by name. SystemFileVersionInfo finds its
 * system folder through a replaceable ShlObjAPI, which a gmock double stands in for here. The
 * files read are the running test executable, the built Quillon.dll, a plain text file and a path
 * that does not exist.
 */
#include "kdrcmn/SandboxFixture.h"
#include "registry/FileVersionInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

// Path of the executable running the tests, whose own version resource the first test expects;
// GetModuleFileNameW with a null module gives the calling process's file.
std::wstring OwnPath()
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

TEST(FileVersionInfo, ReadsStringsInTranslationOrder)
{
    Basalt::FileVersionInfo info;
    EXPECT_EQ(info.GetVersionString(L"FileVersion"), L"") << "nothing loaded";
    ASSERT_TRUE(info.LoadVersionInfo(OwnPath()));
    // The executable's resource holds two translations. FileVersion comes from the first, while
    // Comments exists only in the second, so lookups fall through the translations in order.
    EXPECT_EQ(info.GetVersionString(L"FileVersion"), L"2.0.0.1 (de)");
    EXPECT_EQ(info.GetVersionString(L"Comments"), L"only in the second translation");
    // A name found in no translation yields an empty string, the same as before anything was
    // loaded.
    EXPECT_EQ(info.GetVersionString(L"ProductName"), L"");

    // Loaded once: another file is refused and the first one's strings stay.
    EXPECT_FALSE(info.LoadVersionInfo(QuillonTest::BinFolder() + L"Quillon.dll"));
    EXPECT_EQ(info.GetVersionString(L"FileVersion"), L"2.0.0.1 (de)");
}

TEST(FileVersionInfo, ReadsOurModuleAndRefusesFilesWithoutResource)
{
    Basalt::FileVersionInfo module;
    ASSERT_TRUE(module.LoadVersionInfo(QuillonTest::BinFolder() + L"Quillon.dll"));
    EXPECT_EQ(module.GetVersionString(L"FileVersion"), L"1.5.0.0");
    EXPECT_EQ(module.GetVersionString(L"OriginalFilename"), L"Quillon.dll");

    // A file with bytes but no resource and a path that does not exist must both fail to load and
    // leave lookups empty.
    QuillonTest::TempFolder folder;
    QuillonTest::WriteFileBytes(folder.path() + L"plain.txt", "no resource here");
    for (const std::wstring& path : {folder.path() + L"plain.txt", folder.path() + L"missing.dll"}) {
        Basalt::FileVersionInfo none;
        EXPECT_FALSE(none.LoadVersionInfo(path));
        EXPECT_EQ(none.GetVersionString(L"FileVersion"), L"");
    }
}

class MockShlObj : public Basalt::ShlObjAPI {
public:
    MOCK_METHOD(HRESULT, SHGetKnownFolderPath, (REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*), (override));
};

TEST(SystemFileVersionInfo, AsksForTheSystemFolderOnceAndFallsBackToTheRoot)
{
    auto failing = std::make_shared<MockShlObj>();
    // A failed lookup is not kept: each SystemFolder call asks again, hence Times(2), and each
    // falls back to a single backslash.
    EXPECT_CALL(*failing, SHGetKnownFolderPath(_, 0u, nullptr, _)).Times(2).WillRepeatedly(Return(E_FAIL));
    Basalt::SystemFileVersionInfo withoutFolder(failing);
    EXPECT_EQ(withoutFolder.SystemFolder(), L"\\");
    EXPECT_EQ(withoutFolder.SystemFolder(), L"\\");

    auto shell = std::make_shared<MockShlObj>();
    // WillOnce: a folder that was found is asked for once and reused by the LoadVersionInfo call
    // below.
    EXPECT_CALL(*shell, SHGetKnownFolderPath(_, 0u, nullptr, _))
        .WillOnce(Invoke([](REFKNOWNFOLDERID folder, DWORD, HANDLE, PWSTR* path) {
            EXPECT_TRUE(IsEqualGUID(folder, FOLDERID_System));
            static const wchar_t kFolder[] = L"C:\\windows\\system32";
            *path = static_cast<PWSTR>(::CoTaskMemAlloc(sizeof kFolder));
            std::copy(std::begin(kFolder), std::end(kFolder), *path);
            return S_OK;
        }));
    Basalt::SystemFileVersionInfo system(shell);
    // A trailing backslash is appended to the folder the shell returned.
    EXPECT_EQ(system.SystemFolder(), L"C:\\windows\\system32\\");
    EXPECT_TRUE(system.LoadVersionInfo(L"kernel32.dll"));
    EXPECT_NE(system.GetVersionString(L"FileVersion"), L"");

    // Default-constructed, it goes through the real shell call.
    Basalt::SystemFileVersionInfo real;
    EXPECT_TRUE(real.LoadVersionInfo(L"kernel32.dll"));
}

}  // namespace
