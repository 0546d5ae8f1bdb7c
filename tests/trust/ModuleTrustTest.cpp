#include "trust/ModuleTrust.h"

#include "kdrcmn/SandboxFixture.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>
#include <wintrust.h>

#include <memory>
#include <string>

namespace QuillonTest {
namespace {

constexpr DWORD kNotTrusted = static_cast<DWORD>(TRUST_E_NOSIGNATURE);
// SHA-256 of "abc".
const std::wstring kAbcDigest = L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::wstring kOtherDigest = L"0000000000000000000000000000000000000000000000000000000000000001";

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(::towupper(c));
    }
    return text;
}

// A file holding "abc" under a name no other test lists, and its entry in
// the trusted list (restored afterwards).
class ModuleTrustTest : public ::testing::Test {
protected:
    ModuleTrustTest()
        : name_(L"trust-probe-" + std::to_wstring(::GetCurrentProcessId()) + L".bin"),
          path_(folder_.path() + name_), entry_(kTrustedKey, name_)
    {
        WriteFileBytes(path_, "abc");
    }

    TempFolder folder_;
    std::wstring name_;
    std::wstring path_;
    ScopedRegistryValue entry_;
};

TEST_F(ModuleTrustTest, ListedDigestInEitherCaseOrAmongSeveralIsTrusted)
{
    struct Case {
        const char* name;
        std::wstring value;
        DWORD type;
    };
    const Case cases[] = {
        {"lower-case REG_SZ", kAbcDigest, REG_SZ},
        {"upper-case REG_SZ", Upper(kAbcDigest), REG_SZ},
        {"second of a REG_MULTI_SZ", kOtherDigest + L'\0' + kAbcDigest + L'\0', REG_MULTI_SZ},
        {"second of a REG_SZ list", kOtherDigest + L" " + kAbcDigest, REG_SZ},
    };
    for (const Case& c : cases) {
        entry_.setText(c.value, c.type);
        EXPECT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str())) << c.name;
    }
}

TEST_F(ModuleTrustTest, EntryNameComparesWithoutRegardToCase)
{
    ScopedRegistryValue upperEntry(kTrustedKey, Upper(name_));
    entry_.remove();
    upperEntry.setText(kAbcDigest);
    EXPECT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str()));
}

TEST_F(ModuleTrustTest, MissingEntryWrongDigestOrMalformedDigestIsNotTrusted)
{
    entry_.remove();
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str())) << "unlisted";
    entry_.setText(kOtherDigest);
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str())) << "wrong digest";
    entry_.setText(kAbcDigest.substr(0, 63));
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str())) << "63 digits";
    entry_.setText(kAbcDigest + L"0");
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str())) << "65 digits";
}

TEST_F(ModuleTrustTest, FileChangedAfterListingIsNotTrusted)
{
    entry_.setText(kAbcDigest);
    ASSERT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str()));
    WriteFileBytes(path_, "abd");
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str()));
}

TEST_F(ModuleTrustTest, PathsThatAreNotFullOrFilesThatCannotBeReadFail)
{
    entry_.setText(kAbcDigest);
    EXPECT_EQ(87u, Tessel::ZvCheckModuleTrust(nullptr));
    EXPECT_EQ(87u, Tessel::ZvCheckModuleTrust(L""));
    EXPECT_EQ(87u, Tessel::ZvCheckModuleTrust(name_.c_str())) << "relative";
    EXPECT_EQ(87u, Tessel::ZvCheckModuleTrust((L"C:" + name_).c_str())) << "drive-relative";
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
              Tessel::ZvCheckModuleTrust((folder_.path() + L"missing.bin").c_str()));
    Tessel::UniqueFile writer(
        ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                      nullptr));
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), Tessel::ZvCheckModuleTrust(path_.c_str()))
        << "a file open for writing is not hashed";
}

TEST_F(ModuleTrustTest, KeptHandleKeepsWritersOutAndIsLeftAloneOnFailure)
{
    entry_.setText(kAbcDigest);
    HANDLE kept = INVALID_HANDLE_VALUE;
    ASSERT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str(), &kept));
    Tessel::UniqueFile owner(kept);
    ASSERT_TRUE(owner.valid());
    Tessel::UniqueFile writer(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.valid());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());

    entry_.setText(kOtherDigest);
    HANDLE poisoned = reinterpret_cast<HANDLE>(0x1234);
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str(), &poisoned));
    EXPECT_EQ(reinterpret_cast<HANDLE>(0x1234), poisoned);
}

}  // namespace
}  // namespace QuillonTest
