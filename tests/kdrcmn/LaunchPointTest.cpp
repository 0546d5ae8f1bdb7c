// Recording the launch point, binding the utility library, and the registry
// helpers underneath.

#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/ZvAdminPrivilegeHelper.h"
#include "kdrcmn/ZvRegistry.h"
#include "kdrcmn/ZvUtilBinding.h"
#include "kdrcmn/kdrcmn.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace QuillonTest {
namespace {

// Levels passed to LogCapture::texts: 3 selects information records, 4 error records.
constexpr DWORD kLevelInformation = 3;
constexpr DWORD kLevelError = 4;
// Key of the LaunchPoint value. It is read with RRF_SUBKEY_WOW6464KEY, the 64-bit registry view.
const wchar_t* const kQueryParamsKey = L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute\\QueryParams";
const wchar_t* const kPlatformKeyPath = L"SOFTWARE\\Zelvora\\Platform";

// Reads LaunchPoint from the 64-bit view whatever its type, returning "<missing>" when the read
// fails. type is written only when the read succeeds.
std::wstring StoredLaunchPoint(DWORD* type = nullptr)
{
    // 64 wchar_t, plenty for the 11 characters of "-2147483648" and a terminator.
    wchar_t buffer[64] = {};
    // RegGetValueW takes the buffer size in bytes, so 128 here.
    DWORD size = sizeof(buffer);
    DWORD storedType = REG_NONE;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kQueryParamsKey, L"LaunchPoint", RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY,
                       &storedType, buffer, &size) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    if (type != nullptr) {
        *type = storedType;
    }
    return buffer;
}

// What the privileged helper substitute was asked.
struct HelperCall {
    int created = 0;
    CLSID clsid{};
    DWORD context = 0;
    IID iid{};
    int calls = 0;
    HKEY root = nullptr;
    std::wstring keyPath;
    std::wstring valueName;
    DWORD type = 0;
    DWORD size = 0;
    std::vector<BYTE> data;
    // Starts at 99, so a recorded 0 shows the caller passed 0.
    DWORD reserved = 99;
    HRESULT answer = S_OK;
    int released = 0;
};
// Global, because the create functions and FakeAdminHelper have no other way to share it with the
// test.
HelperCall g_helper;

// Records the SetRegistryValue call in g_helper and answers with g_helper.answer. QueryInterface
// refuses everything, so only the pointer returned by the create function is used.
class FakeAdminHelper final : public IZvAdminPrivilegeOperationHelper {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            ++g_helper.released;
            delete this;
        }
        return left;
    }
    // Each call overwrites the earlier record, and calls counts how many calls came.
    HRESULT STDMETHODCALLTYPE SetRegistryValue(HKEY root, BSTR keyPath, BSTR valueName, DWORD type, DWORD size,
                                               const BYTE* data, DWORD reserved) override
    {
        ++g_helper.calls;
        g_helper.root = root;
        // Null BSTRs are recorded as empty text.
        g_helper.keyPath = keyPath != nullptr ? keyPath : L"";
        g_helper.valueName = valueName != nullptr ? valueName : L"";
        g_helper.type = type;
        g_helper.size = size;
        // Copies size bytes, so the test sees the whole buffer the caller sent, not just its text.
        g_helper.data.assign(data, data + size);
        g_helper.reserved = reserved;
        return g_helper.answer;
    }

private:
    ULONG references_ = 1;
};

// Records the class, context and interface asked for, and returns a new helper whose single
// reference the caller must release.
HRESULT CreateFakeAdminHelper(REFCLSID clsid, IUnknown*, DWORD context, REFIID iid, void** object, BOOL)
{
    ++g_helper.created;
    g_helper.clsid = clsid;
    g_helper.context = context;
    g_helper.iid = iid;
    *object = static_cast<IZvAdminPrivilegeOperationHelper*>(new FakeAdminHelper);
    return S_OK;
}

// Counts the attempt and reports class-not-registered with a null object.
HRESULT CreateNoAdminHelper(REFCLSID, IUnknown*, DWORD, REFIID, void** object, BOOL)
{
    ++g_helper.created;
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// Each test starts with the sandbox, a cleared g_helper and LaunchPoint set to "poison". A
// "poison" still there afterwards shows no direct write took place.
class LaunchPointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureSandbox();
        g_helper = HelperCall{};
        // Written after EnsureSandbox, so the key is in place for the write.
        launchPoint_.setText(L"poison");
    }

    // IsNTAdmin answers ZvUtil.dll's ZvIsNTAdmin in the sandbox.
    void setAdministrator(bool administrator) { admin_.setNumber(administrator ? 1 : 0); }

    ComApartment apartment_;
    // Scoped values on the LaunchPoint and IsNTAdmin settings, held for the whole test.
    ScopedRegistryValue launchPoint_{kQueryParamsKey, L"LaunchPoint"};
    ScopedRegistryValue admin_{kSandboxSettingsKey, L"IsNTAdmin"};
};

// As administrator, SetLaunchPoint writes the decimal text itself as REG_SZ, returns 1, logs three
// information records and does not create the privileged helper.
TEST_F(LaunchPointTest, AdministratorWritesTheDecimalTextDirectly)
{
    setAdministrator(true);
    struct Case {
        int launchPoint;
        const wchar_t* text;
    };
    // -2147483647 - 1 spells INT_MIN without the literal 2147483648, which does not fit in int. It
    // checks the sign and the full width of the text.
    for (const Case& c : {Case{7, L"7"}, Case{-3, L"-3"}, Case{-2147483647 - 1, L"-2147483648"}}) {
        LogCapture log;
        EXPECT_EQ(1, SetLaunchPoint(c.launchPoint, &CreateFakeAdminHelper)) << c.text;
        DWORD type = REG_NONE;
        EXPECT_EQ(c.text, StoredLaunchPoint(&type));
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        const std::vector<std::wstring> expected = {L"LaunchPoint=" + std::wstring(c.text),
                                                    L"ZvRegWriteValue returned 0", L"Registry writing was successful."};
        EXPECT_EQ(expected, log.texts(kLevelInformation)) << c.text;
        // Every record is tagged with SetLaunchPoint and its source file.
        for (const LogRecord& record : log.records()) {
            EXPECT_EQ(L"SetLaunchPoint", record.function);
            EXPECT_EQ(L"strInstru.cpp", record.file);
        }
    }
    // The direct write stores the text and one terminator, not the buffer.
    DWORD size = 0;
    ::RegGetValueW(HKEY_LOCAL_MACHINE, kQueryParamsKey, L"LaunchPoint", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                   nullptr, nullptr, &size);
    // The last case leaves "-2147483648": 11 characters plus one terminator, 12 wchar_t or 24
    // bytes.
    EXPECT_EQ(12 * sizeof(wchar_t), size);
    EXPECT_EQ(0, g_helper.created);
}

// Zero returns 0, leaves "poison" in place, does not create the helper, and "LaunchPoint=0" is the
// only record.
TEST_F(LaunchPointTest, ZeroWritesNothing)
{
    setAdministrator(true);
    LogCapture log;
    EXPECT_EQ(0, SetLaunchPoint(0, &CreateFakeAdminHelper));
    EXPECT_EQ(L"poison", StoredLaunchPoint());
    EXPECT_EQ(std::vector<std::wstring>{L"LaunchPoint=0"}, log.texts());
    EXPECT_EQ(0, g_helper.created);
}

// Without administrator rights the value goes through the privileged helper. The test checks the
// class, interface and context asked for, the root, key and value name, the type, and the whole
// 40-byte buffer.
TEST_F(LaunchPointTest, NonAdministratorAsksThePrivilegedHelperWithTheWholeBuffer)
{
    setAdministrator(false);
    LogCapture log;
    EXPECT_EQ(1, SetLaunchPoint(7, &CreateFakeAdminHelper));
    EXPECT_EQ(L"poison", StoredLaunchPoint()) << "no direct write";
    ASSERT_EQ(1, g_helper.calls);
    // The identifiers as the suite publishes them, not the module's constants.
    const CLSID expectedClsid = {0x20966775, 0x18A4, 0x4299, {0xB8, 0xE3, 0x77, 0x2C, 0x33, 0x6B, 0x52, 0xA7}};
    const IID expectedIid = {0x5D0B92D9, 0x3A32, 0x4B51, {0xB3, 0xE5, 0x1E, 0x56, 0x92, 0x94, 0xE7, 0x85}};
    EXPECT_TRUE(::IsEqualGUID(expectedClsid, g_helper.clsid));
    EXPECT_TRUE(::IsEqualGUID(expectedIid, g_helper.iid));
    EXPECT_EQ(4u, g_helper.context);
    EXPECT_EQ(HKEY_LOCAL_MACHINE, g_helper.root);
    EXPECT_EQ(kQueryParamsKey, g_helper.keyPath);
    EXPECT_EQ(L"LaunchPoint", g_helper.valueName);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), g_helper.type);
    // 40 bytes, a 20-wchar_t buffer, rather than the 4 bytes of "7" and its terminator: the helper
    // is sent the buffer whole.
    ASSERT_EQ(40u, g_helper.size);
    std::vector<BYTE> expectedData(40, 0);
    // '7' in UTF-16 is 0x37 then 0x00, so only the first byte is non-zero.
    expectedData[0] = '7';
    EXPECT_EQ(expectedData, g_helper.data);
    // The caller passes 0 for the reserved argument, replacing the 99 set at reset.
    EXPECT_EQ(0u, g_helper.reserved);
    // The single reference from the create function is released once.
    EXPECT_EQ(1, g_helper.released);
    EXPECT_TRUE(log.contains(kLevelInformation, L"Registry writing was successful."));
}

// Three failure routes: the helper answers with a failure, the helper cannot be created, and the
// default creation finds no helper. Each returns 0 and writes nothing directly.
TEST_F(LaunchPointTest, PrivilegedHelperFailuresGiveZeroWithoutADirectWrite)
{
    setAdministrator(false);
    {
        LogCapture log;
        // Set before the call, so SetRegistryValue answers with access denied.
        g_helper.answer = E_ACCESSDENIED;
        EXPECT_EQ(0, SetLaunchPoint(7, &CreateFakeAdminHelper));
        EXPECT_EQ(std::vector<std::wstring>{L"SetRegistryValue failed."}, log.texts(kLevelError));
        EXPECT_FALSE(log.contains(kLevelInformation, L"Registry writing was successful."));
        EXPECT_EQ(1, g_helper.released);
    }
    {
        LogCapture log;
        EXPECT_EQ(0, SetLaunchPoint(7, &CreateNoAdminHelper));
        // 80040154 is the REGDB_E_CLASSNOTREG that CreateNoAdminHelper returns, printed in hex
        // without a prefix.
        EXPECT_EQ(std::vector<std::wstring>{L"We failed in pAdminPrivilegeHelper for "
                                            L"IZvAdminPrivilegeOperationHelper helper with Error 80040154"},
                  log.texts(kLevelError));
    }
    {
        // The real path: no privileged helper is registered in the prefix.
        LogCapture log;
        // No create function is given here, so the default creation is used.
        EXPECT_EQ(0, SetLaunchPoint(7));
        ASSERT_EQ(1u, log.texts(kLevelError).size());
        EXPECT_EQ(0u, log.texts(kLevelError)[0].find(L"We failed in pAdminPrivilegeHelper"));
        EXPECT_FALSE(log.contains(kLevelInformation, L"Registry writing was successful."));
    }
    // After all three routes the value is still "poison".
    EXPECT_EQ(L"poison", StoredLaunchPoint());
}

// Copies of the sandbox's utility library under a name no other folder holds,
// so that the binding has to search for it.
class BindingSearchTest : public ::testing::Test {
protected:
    // Lists ZvUtil.dll's trusted digest under the probe name as well, so byte-identical copies of
    // the library count as trusted. The remembered install folder points at an empty folder and
    // the platform folder at the temporary folder.
    void SetUp() override
    {
        EnsureSandbox();
        wchar_t digest[80] = {};
        DWORD size = sizeof(digest);
        ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_LOCAL_MACHINE, kTrustedKey, L"ZvUtil.dll",
                                                RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, digest, &size));
        // The digest read just above, now listed for the probe name.
        trusted_.setText(digest);
        library_ = ReadFileBytes(BinFolder() + L"ZvUtil.dll");
        ASSERT_FALSE(library_.empty());
        ::CreateDirectoryW((platform_.path() + L"zvutil").c_str(), nullptr);
        ::CreateDirectoryW((platform_.path() + L"empty").c_str(), nullptr);
        // An empty folder, so the remembered folder yields no library and the search has to go on.
        installDir_.setText(platform_.path() + L"empty");
        commonFiles_.setText(platform_.path());
    }

    // Creates zvutil\<name> below the platform folder, with the library copied under the probe
    // name unless withLibrary is false. CreateDirectoryW fails on an existing folder, so each name
    // can be added only once.
    void addVersion(const std::wstring& name, bool withLibrary = true)
    {
        const std::wstring folder = platform_.path() + L"zvutil\\" + name;
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        if (withLibrary) {
            WriteFileBytes(folder + L"\\" + kProbe, library_);
        }
    }

    static constexpr const wchar_t* kProbe = L"ZvUtilProbe.dll";
    TempFolder platform_;
    std::string library_;
    // Trusted entry keyed by the probe name, filled in SetUp.
    ScopedRegistryValue trusted_{kTrustedKey, kProbe};
    // Remembered install folder, the first place the binding looks.
    ScopedRegistryValue installDir_{kPlatformKeyPath, L"zvutil64_install_dir"};
    // Platform folder value, the base of the zvutil version folders.
    ScopedRegistryValue commonFiles_{kPlatformKeyPath, L"CommonFiles Dir64"};
};

// 1,10,0,0 beats 1,9,99,99 and 1,2,3,4 because the parts are compared as numbers (10 > 9). In text
// order "1,9" would come first. A non-numeric name and a plain file are skipped.
TEST_F(BindingSearchTest, NewestVersionFolderComparesNumbersNotText)
{
    addVersion(L"1,2,3,4");
    addVersion(L"1,10,0,0");
    addVersion(L"1,9,99,99");
    addVersion(L"x,1,1,1");
    WriteFileBytes(platform_.path() + L"zvutil\\9,9,9,9", "a file, not a folder");
    const auto newest = NewestVersionFolder(platform_.path() + L"zvutil");
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(platform_.path() + L"zvutil\\1,10,0,0", *newest);
    // A folder with no version subfolders yields no result.
    EXPECT_FALSE(NewestVersionFolder(platform_.path() + L"empty").has_value());
}

// Each name is created beside 50,0,0,0 in turn. Every accepted name here is newer and wins. A
// rejected name leaves 50,0,0,0 as newest and logs one warning at level 2.
TEST_F(BindingSearchTest, VersionFolderNamesCountOnlyAsFourNumbersUpTo65535)
{
    struct Case {
        const wchar_t* name;
        bool counts;  // then it is newer than 50,0,0,0
    };
    // 060,00,0,0 counts as 60,0,0,0, so leading zeros are allowed. A sign, a space, a hex prefix,
    // an empty part, a fifth part, trailing text or a value above 65535 makes a name count for
    // nothing.
    const Case cases[] = {
        {L"-1,0,0,0", false},          {L"4294967296,0,0,0", false}, {L"4294967295,0,0,0", false},
        {L"65536,0,0,0", false},       {L"60,0,0,65536", false},     {L"10,0,0,0junk", false},
        {L"+12,0,0,0", false},         {L" 60,0,0,0", false},        {L"60,,0,0", false},
        {L"60,0,0,0,0", false},        {L"0x3C,0,0,0", false},
        {L"65535,0,0,0", true},        {L"60,0,0,65535", true},      {L"060,00,0,0", true},
        {L"50,0,0,1", true},
    };
    // Without a library: only the folder name matters for NewestVersionFolder.
    addVersion(L"50,0,0,0", false);
    const std::wstring base = platform_.path() + L"zvutil";
    for (const Case& c : cases) {
        const std::wstring label(c.name);
        const std::wstring folder = base + L"\\" + c.name;
        // The label is narrowed one character at a time for the gtest message; these names are
        // plain ASCII.
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << std::string(label.begin(), label.end());
        LogCapture log;
        const auto newest = NewestVersionFolder(base);
        ASSERT_TRUE(newest.has_value());
        EXPECT_EQ(c.counts ? folder : base + L"\\50,0,0,0", *newest) << std::string(label.begin(), label.end());
        const std::wstring warning =
            L"Skipping the folder " + label + L": its name is not four numbers up to 65535 separated by commas.";
        EXPECT_EQ(c.counts ? std::vector<std::wstring>{} : std::vector<std::wstring>{warning}, log.texts(2))
            << std::string(label.begin(), label.end());
        // Removed after each case, so the next case starts with only 50,0,0,0.
        ASSERT_TRUE(::RemoveDirectoryW(folder.c_str()));
    }
}

// The platform folder as configured: quotes around the whole value go, and a
// value that is no full path is refused before any folder is searched.
TEST_F(BindingSearchTest, PlatformFolderMustBeAFullPath)
{
    addVersion(L"1,0,0,0");
    // A copy the search would find if it looked relative to the current folder.
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    // The process id in the name keeps concurrent runs from sharing the folder.
    const std::wstring relative = L"quillon-relative-" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring relativeVersion = std::wstring(current) + L"\\" + relative + L"\\zvutil\\1,0,0,0";
    // A relative value would reach this copy if it were resolved against the current folder, so a
    // refusal rather than a load proves it is not.
    ASSERT_EQ(0, ::SHCreateDirectoryExW(nullptr, relativeVersion.c_str(), nullptr));
    WriteFileBytes(relativeVersion + L"\\" + kProbe, library_);
    // platform_.path() without its trailing backslash.
    const std::wstring platform = platform_.path().substr(0, platform_.path().size() - 1);

    enum class Outcome { Loads, NotAFullPath, NoSuchFolder };
    struct Case {
        const char* name;
        std::wstring value;
        Outcome outcome;
    };
    // Quoted on the right only is not refused as a non-full path; it names a folder that does not
    // exist. For the current drive, substr(2) drops the drive letter and colon, so "X:\tmp"
    // becomes "\tmp".
    const Case cases[] = {
        {"full path", platform, Outcome::Loads},
        {"quoted on both sides", L"\"" + platform + L"\"", Outcome::Loads},
        {"quoted on the left only", L"\"" + platform, Outcome::NotAFullPath},
        {"quoted on the right only", platform + L"\"", Outcome::NoSuchFolder},
        {"relative", relative, Outcome::NotAFullPath},
        {"relative to the current drive", platform.substr(2), Outcome::NotAFullPath},
        {"relative to a drive's current folder", L"C:" + relative, Outcome::NotAFullPath},
    };
    for (const Case& c : cases) {
        commonFiles_.setText(c.value);
        installDir_.setText(platform_.path() + L"empty");  // a load remembers its folder there
        LogCapture log;
        // A new binding per case, so no earlier load carries over.
        ZvUtilBinding binding(kProbe);
        // 0 when the library loads, 126 for every refused or unfound platform folder.
        EXPECT_EQ(c.outcome == Outcome::Loads ? 0u : 126u, binding.load()) << c.name;
        std::wstring folder;
        // PlatformFolder is read on its own to tell a refused value from a folder that does not
        // exist.
        const DWORD found = PlatformFolder(folder);
        const std::vector<std::wstring> errors = log.texts(kLevelError);
        switch (c.outcome) {
        case Outcome::Loads:
            EXPECT_EQ(0u, found) << c.name;
            EXPECT_TRUE(errors.empty()) << c.name;
            break;
        case Outcome::NotAFullPath:
            EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_PATHNAME), found) << c.name;
            ASSERT_FALSE(errors.empty()) << c.name;
            EXPECT_NE(std::wstring::npos, errors[0].find(L"is not a full path")) << c.name;
            break;
        case Outcome::NoSuchFolder:
            // Only some non-zero code is required here.
            EXPECT_NE(0u, found) << c.name;
            break;
        }
    }
    ::DeleteFileW((relativeVersion + L"\\" + kProbe).c_str());
    ::RemoveDirectoryW(relativeVersion.c_str());
    ::RemoveDirectoryW((std::wstring(current) + L"\\" + relative + L"\\zvutil").c_str());
    ::RemoveDirectoryW((std::wstring(current) + L"\\" + relative).c_str());
}

// The remembered folder is empty, so the load moves on to the newest version folder, 1,10,0,0. It
// resolves ZvIsNTAdmin at entry 8, leaves entry 25 null, and writes the folder it found back to
// zvutil64_install_dir.
TEST_F(BindingSearchTest, LoadGoesPastAnInstallDirWithoutTheLibraryToTheNewestVersion)
{
    addVersion(L"1,2,3,4");
    addVersion(L"1,10,0,0");
    ZvUtilBinding binding(kProbe);
    ASSERT_EQ(0u, binding.load());
    wchar_t loaded[MAX_PATH] = {};
    ::GetModuleFileNameW(binding.module(), loaded, MAX_PATH);
    wchar_t longLoaded[MAX_PATH] = {};
    ::GetLongPathNameW(loaded, longLoaded, MAX_PATH);
    EXPECT_NE(std::wstring::npos, std::wstring(longLoaded).find(L"\\1,10,0,0\\")) << std::wstring(longLoaded).c_str();
    EXPECT_NE(nullptr, binding.functions().isNTAdmin());
    // Entry 8 is the slot whose name in kNames is ZvIsNTAdmin.
    EXPECT_EQ(::GetProcAddress(binding.module(), "ZvIsNTAdmin"), binding.functions().entry(8));
    EXPECT_EQ(nullptr, binding.functions().entry(25)) << "never resolved";

    // An administrator remembers the folder it found, in short form.
    wchar_t remembered[MAX_PATH] = {};
    DWORD size = sizeof(remembered);
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_LOCAL_MACHINE, kPlatformKeyPath, L"zvutil64_install_dir",
                                            RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, remembered, &size));
    wchar_t longRemembered[MAX_PATH] = {};
    ::GetLongPathNameW(remembered, longRemembered, MAX_PATH);
    EXPECT_EQ(platform_.path() + L"zvutil\\1,10,0,0", std::wstring(longRemembered));
}

// Places the probe in one folder at a time: the remembered install folder, the newest version
// folder, then the platform folder itself. Each time it checks the library was loaded from that
// folder.
TEST_F(BindingSearchTest, EachFolderIsTriedInTurn)
{
    struct Case {
        const char* name;
        std::wstring placedIn;  // below the platform folder
        std::wstring installDir;
    };
    const Case cases[] = {
        {"remembered install folder", L"remembered", L"remembered"},
        {"newest version folder", L"zvutil\\2,0,0,0", L"empty"},
        {"platform folder itself", L"", L"empty"},
    };
    for (const Case& c : cases) {
        const std::wstring folder = platform_.path() + c.placedIn;
        ::CreateDirectoryW(folder.c_str(), nullptr);
        // An empty placedIn means the platform folder itself, whose path already ends in a
        // backslash.
        WriteFileBytes(folder + (c.placedIn.empty() ? L"" : L"\\") + kProbe, library_);
        installDir_.setText(platform_.path() + c.installDir);
        const std::wstring expected = folder + (c.placedIn.empty() ? L"" : L"\\") + kProbe;
        {
            ZvUtilBinding binding(kProbe);
            ASSERT_EQ(0u, binding.load()) << c.name;
            wchar_t loaded[MAX_PATH] = {};
            wchar_t longLoaded[MAX_PATH] = {};
            ::GetModuleFileNameW(binding.module(), loaded, MAX_PATH);
            ::GetLongPathNameW(loaded, longLoaded, MAX_PATH);
            // Compared without regard to case, since the long path may differ from the built one
            // only in letter case.
            EXPECT_EQ(0, ::_wcsicmp(expected.c_str(), longLoaded)) << c.name;
            EXPECT_NE(nullptr, binding.functions().isNTAdmin()) << c.name;
        }
        // Freed with the binding, so the next case does not find it here.
        EXPECT_TRUE(::DeleteFileW(expected.c_str())) << c.name;
    }
}

// With the probe's trust entry removed, load gives 126, keeps no module and resolves no entry.
// loadFrom reports a different code for a refused file than for an empty folder.
TEST_F(BindingSearchTest, LoadFailsWith126WhenNothingLoadsAndEntriesStayNull)
{
    addVersion(L"1,0,0,0");
    // The version folder's copy is the only copy in the search, so nothing else can load.
    trusted_.remove();  // the only copy is not trusted
    ZvUtilBinding binding(kProbe);
    EXPECT_EQ(126u, binding.load());
    EXPECT_EQ(nullptr, binding.module());
    EXPECT_EQ(0u, binding.functions().resolvedCount());
    EXPECT_EQ(static_cast<DWORD>(0x800B0100),
              binding.loadFrom(platform_.path() + L"zvutil\\1,0,0,0"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), binding.loadFrom(platform_.path() + L"empty"));
}

// A REG_SZ written from a 20-wchar_t buffer holding "abc" reads back as 4 wchar_t, stopping at the
// first terminator. A 3-wchar_t read gives 234, reports the 8 bytes needed and leaves the buffer
// alone. REG_MULTI_SZ round-trips byte for byte, and a missing value gives 2.
TEST(ZvRegistry, TextRoundTripsAndSmallBuffersGet234)
{
    const wchar_t* key = L"SOFTWARE\\Zelvora\\QuillonTest";
    ScopedRegistryValue text(key, L"Text");
    ScopedRegistryValue list(key, L"List");
    wchar_t buffer[20] = {L'a', L'b', L'c'};  // the rest is zeros, as the launch point's buffer
    // The whole 40-byte buffer is written, as SetLaunchPoint sends it.
    ASSERT_EQ(0u, ZvRegWriteValue(HKEY_LOCAL_MACHINE, key, L"Text", REG_SZ, buffer, sizeof(buffer), 0));
    // o,n,e,\0,t,w,o,\0 plus the literal's own terminator: 9 wchar_t or 18 bytes, ending in the
    // double terminator REG_MULTI_SZ needs.
    const wchar_t multi[] = L"one\0two\0";
    ASSERT_EQ(0u, ZvRegWriteValue(HKEY_LOCAL_MACHINE, key, L"List", REG_MULTI_SZ, multi, sizeof(multi), 0));

    wchar_t read[20];
    // Filled with '#', so the check after the short read can see the buffer was not touched.
    std::wmemset(read, L'#', 20);
    DWORD type = 0;
    DWORD size = sizeof(read);
    ASSERT_EQ(0u, ZvRegReadValue(HKEY_LOCAL_MACHINE, key, L"Text", &type, read, &size, 0));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(4 * sizeof(wchar_t), size);
    EXPECT_EQ(std::wstring(L"abc"), read);

    std::wmemset(read, L'#', 20);
    // 6 bytes, less than the 8 that "abc" and its terminator need.
    size = 3 * sizeof(wchar_t);
    EXPECT_EQ(234u, ZvRegReadValue(HKEY_LOCAL_MACHINE, key, L"Text", &type, read, &size, 0));
    EXPECT_EQ(4 * sizeof(wchar_t), size);
    EXPECT_EQ(L'#', read[0]) << "buffer untouched";

    size = sizeof(read);
    ASSERT_EQ(0u, ZvRegReadValue(HKEY_LOCAL_MACHINE, key, L"List", &type, read, &size, 0));
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
    EXPECT_EQ(sizeof(multi), size);
    EXPECT_EQ(0, std::memcmp(multi, read, sizeof(multi)));

    size = sizeof(read);
    // A value that does not exist gives 2.
    EXPECT_EQ(2u, ZvRegReadValue(HKEY_LOCAL_MACHINE, key, L"Missing", &type, read, &size, 0));
}

}  // namespace
}  // namespace QuillonTest

namespace QuillonTest {
namespace {

// The name table holds 53 distinct non-null names. Indices 25 and 26 are null, between
// ZvGetOSVersion2 at 24 and ZvGetKDRVersion at 27. Index 8 holds ZvIsNTAdmin, the entry the
// binding test reads with entry(8).
TEST(ZvUtilFunctions, TableNames53DistinctEntryPointsWithTwoGapsBeforeZvGetKDRVersion)
{
    std::vector<std::string> names;
    for (const char* name : ZvUtilFunctions::kNames) {
        if (name != nullptr) {
            names.emplace_back(name);
        }
    }
    EXPECT_EQ(53u, names.size());
    std::sort(names.begin(), names.end());
    // After sorting, equal names sit side by side, so adjacent_find returning end means no name
    // appears twice.
    EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
    EXPECT_STREQ("ZvGetOSVersion2", ZvUtilFunctions::kNames[24]);
    EXPECT_EQ(nullptr, ZvUtilFunctions::kNames[25]);
    EXPECT_EQ(nullptr, ZvUtilFunctions::kNames[26]);
    EXPECT_STREQ("ZvGetKDRVersion", ZvUtilFunctions::kNames[27]);
    EXPECT_STREQ("ZvIsNTAdmin", ZvUtilFunctions::kNames[8]);
}

}  // namespace
}  // namespace QuillonTest
