#include "registry/CObfuscatedRegKey.h"
#include "registry/CRegKey.h"
#include "registry/RegistryPath.h"
#include "registry/ScrambledValue.h"
#include "support/CapturingLogger.h"
#include "registry/RegistryFixture.h"
#include "wrappers/BCryptDigest.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using QuillonTest::RegistryFixture;

// Text beyond the ANSI code page and beyond the basic plane.
const std::wstring kText = L"Zelvora \u20AC \u0100 \u65E5\u672C \U0001F600";

// {6B29FC40-CA47-1067-B31D-00DD010662DA}
constexpr GUID kGuid = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

// Typed fixture: each key kind gets a key opened on the fixture's path under HKLM before every
// test.
template <typename Key>
class RegKeyKinds : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        // A failed open stops the test in SetUp, before any value is touched.
        ASSERT_EQ(key_.Open(HKEY_LOCAL_MACHINE, path(), kAccess), ERROR_SUCCESS);
    }
    Key key_;
};

using KeyKinds = ::testing::Types<Basalt::CRegKey, Basalt::CObfuscatedRegKey>;
TYPED_TEST_SUITE(RegKeyKinds, KeyKinds);

// Writes one value of each type, including the key's default value (null name), and reads each
// back.
TYPED_TEST(RegKeyKinds, EveryTypeReadsBackAsWritten)
{
    auto& key = this->key_;
    ASSERT_EQ(key.SetDWORDValue(L"dword", 0xA1B2C3D4), ERROR_SUCCESS);
    ASSERT_EQ(key.SetQWORDValue(L"qword", 0x0102030405060708ULL), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue(L"text", kText.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue(L"expand", L"%SystemRoot%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    // Read back as 11 characters, 22 bytes: "one", NUL, "€ two", NUL and the closing NUL.
    ASSERT_EQ(key.SetMultiStringValue(L"multi", L"one\0\u20AC two\0\0"), ERROR_SUCCESS);
    const std::uint8_t binary[] = {0, 1, 0xFE, 0xFF, 0};
    ASSERT_EQ(key.SetBinaryValue(L"binary", binary, sizeof binary), ERROR_SUCCESS);
    ASSERT_EQ(key.SetGUIDValue(L"guid", kGuid), ERROR_SUCCESS);
    ASSERT_EQ(key.SetStringValue(nullptr, L"default"), ERROR_SUCCESS);

    DWORD dword = 0;
    EXPECT_EQ(key.QueryDWORDValue(L"dword", dword), ERROR_SUCCESS);
    EXPECT_EQ(dword, 0xA1B2C3D4);
    ULONGLONG qword = 0;
    EXPECT_EQ(key.QueryQWORDValue(L"qword", qword), ERROR_SUCCESS);
    EXPECT_EQ(qword, 0x0102030405060708ULL);
    std::wstring text;
    EXPECT_EQ(key.QueryStringValue(L"text", text), ERROR_SUCCESS);
    EXPECT_EQ(text, kText);
    EXPECT_EQ(key.QueryStringValue(L"expand", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"%SystemRoot%\\x");
    EXPECT_EQ(key.QueryStringValue(nullptr, text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"default");

    wchar_t multi[32];
    // chars goes in as the buffer's capacity and comes back as the number of characters read, 11
    // here.
    ULONG chars = 32;
    EXPECT_EQ(key.QueryMultiStringValue(L"multi", multi, &chars), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(multi, chars), std::wstring(L"one\0\u20AC two\0\0", 11));

    std::uint8_t readBinary[8] = {};
    // bytes likewise comes back as the 5 bytes stored, not the 8 offered.
    DWORD bytes = sizeof readBinary;
    EXPECT_EQ(key.QueryBinaryValue(L"binary", readBinary, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(readBinary, readBinary + bytes), Bytes(binary, binary + sizeof binary));

    GUID guid = {};
    EXPECT_EQ(key.QueryGUIDValue(L"guid", guid), ERROR_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(guid, kGuid));

    // The raw read reports each value's own type and size.
    struct Case {
        const wchar_t* name;
        DWORD type;
        DWORD bytes;
    } cases[] = {{L"dword", REG_DWORD, 4},
                 {L"qword", REG_QWORD, 8},
                 {L"text", REG_SZ, static_cast<DWORD>((kText.size() + 1) * 2)},
                 {L"multi", REG_MULTI_SZ, 22},
                 {L"binary", REG_BINARY, 5}};
    for (const Case& c : cases) {
        DWORD type = 0;
        DWORD size = 0;
        // With a null data pointer the read reports only type and size. The text is 17 UTF-16
        // units, the character beyond the basic plane taking two, plus a terminator: 18 * 2 = 36
        // bytes.
        EXPECT_EQ(key.QueryValue(c.name, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.bytes) << c.name;
    }
}

// A read of the wrong type returns ERROR_INVALID_DATA and leaves the output as it was, except the
// GUID read, which clears it to GUID_NULL; a missing value gives ERROR_FILE_NOT_FOUND.
TYPED_TEST(RegKeyKinds, WrongTypesAndShortBuffersGetTheirCodes)
{
    auto& key = this->key_;
    ASSERT_EQ(key.SetStringValue(L"text", L"not a number"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORDValue(L"dword", 7), ERROR_SUCCESS);
    // Stored as REG_SZ, with no braces around the GUID text.
    ASSERT_EQ(key.SetStringValue(L"notGuid", L"6B29FC40-CA47-1067-B31D-00DD010662DA"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetMultiStringValue(L"multi", L"ab\0cd\0\0"), ERROR_SUCCESS);

    DWORD dword = 0xDEADBEEF;
    EXPECT_EQ(key.QueryDWORDValue(L"text", dword), ERROR_INVALID_DATA);
    EXPECT_EQ(dword, 0xDEADBEEF);
    ULONGLONG qword = 5;
    EXPECT_EQ(key.QueryQWORDValue(L"dword", qword), ERROR_INVALID_DATA);
    EXPECT_EQ(qword, 5u);
    std::uint8_t binary[4] = {9, 9, 9, 9};
    DWORD bytes = sizeof binary;
    EXPECT_EQ(key.QueryBinaryValue(L"dword", binary, &bytes), ERROR_INVALID_DATA);
    EXPECT_EQ(binary[0], 9);
    std::wstring text = L"kept";
    EXPECT_EQ(key.QueryStringValue(L"dword", text), ERROR_INVALID_DATA);
    EXPECT_EQ(key.QueryStringValue(L"missing", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, L"kept");
    GUID guid = kGuid;
    EXPECT_EQ(key.QueryGUIDValue(L"notGuid", guid), ERROR_INVALID_DATA);
    EXPECT_TRUE(IsEqualGUID(guid, GUID_NULL));

    // "not a number" needs 13 characters: a buffer one short is refused
    // untouched, and the size tells what is needed.
    wchar_t buffer[13];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    ULONG chars = 12;
    EXPECT_EQ(key.QueryStringValue(L"text", buffer, &chars), ERROR_MORE_DATA);
    // On ERROR_MORE_DATA the count is raised to the 13 needed, terminator included.
    EXPECT_EQ(chars, 13u);
    EXPECT_EQ(buffer[0], L'#');
    chars = 13;
    EXPECT_EQ(key.QueryStringValue(L"text", buffer, &chars), ERROR_SUCCESS);
    // On success the count also includes the terminator.
    EXPECT_EQ(chars, 13u);
    EXPECT_STREQ(buffer, L"not a number");

    // "ab\0cd\0\0" is 7 characters: room for 1 gives ERROR_INSUFFICIENT_BUFFER, while room for 6
    // gives ERROR_MORE_DATA and reports the 7 needed.
    chars = 1;
    EXPECT_EQ(key.QueryMultiStringValue(L"multi", buffer, &chars), ERROR_INSUFFICIENT_BUFFER);
    chars = 6;
    EXPECT_EQ(key.QueryMultiStringValue(L"multi", buffer, &chars), ERROR_MORE_DATA);
    EXPECT_EQ(chars, 7u);
    // chars is still 7 from the call before; the REG_SZ value is refused by type as a
    // multi-string.
    EXPECT_EQ(key.QueryMultiStringValue(L"text", buffer, &chars), ERROR_INVALID_DATA);

    // A null pointer with a non-zero size, and a zero size, are refused as parameters; null texts
    // are refused as data.
    EXPECT_EQ(key.SetValue(L"x", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.SetValue(L"x", REG_BINARY, binary, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.SetStringValue(L"x", nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(key.SetMultiStringValue(L"x", nullptr), ERROR_INVALID_DATA);
}

// CRegKey alone, opened the same way as the typed fixture.
class PlainRegKey : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        ASSERT_EQ(key_.Open(HKEY_LOCAL_MACHINE, path(), kAccess), ERROR_SUCCESS);
    }
    Basalt::CRegKey key_;
};

// Each malformed raw value written by writeExact must be refused with ERROR_INVALID_DATA before
// the buffer is touched. A REG_SZ must be non-empty, an even byte count, and end in a NUL
// character. A REG_MULTI_SZ must be an even byte count ending in two NUL characters.
TEST_F(PlainRegKey, MalformedStoredTextsReadAs13)
{
    struct Case {
        const char* what;
        DWORD type;
        Bytes stored;
    } cases[] = {
        {"text without terminator", REG_SZ, {'a', 0, 'b', 0}},
        {"text of an odd byte count", REG_SZ, {'a', 0, 0, 0, 0}},
        {"empty text", REG_SZ, {}},
        {"multi-string with one terminator", REG_MULTI_SZ, {'a', 0, 0, 0}},
        {"multi-string of an odd byte count", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0, 0}},
        {"multi-string without terminator", REG_MULTI_SZ, {'a', 0, 'b', 0}},
    };
    for (const Case& c : cases) {
        // Overwrites the same value each round, so every case reads its own bytes.
        writeExact(L"bad", c.type, c.stored);
        wchar_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        ULONG chars = 8;
        const LONG result = c.type == REG_SZ ? key_.QueryStringValue(L"bad", buffer, &chars)
                                             : key_.QueryMultiStringValue(L"bad", buffer, &chars);
        EXPECT_EQ(result, ERROR_INVALID_DATA) << c.what;
        EXPECT_EQ(buffer[0], L'#') << c.what;
    }
}

// Every listed call on a never-opened key, and a null name or null size on an open one, returns
// ERROR_INVALID_PARAMETER (87).
TEST_F(PlainRegKey, EveryOperationOnAClosedKeyIs87)
{
    Basalt::CRegKey closed;
    wchar_t name[8];
    DWORD chars = 8;
    DWORD bytes = 0;
    SECURITY_DESCRIPTOR descriptor;
    const std::pair<const char*, std::function<LONG()>> calls[] = {
        {"GetKeySecurity", [&] { return closed.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, &bytes); }},
        {"SetKeySecurity", [&] { return closed.SetKeySecurity(DACL_SECURITY_INFORMATION, &descriptor); }},
        {"Flush", [&] { return closed.Flush(); }},
        {"EnumKey", [&] { return closed.EnumKey(0, name, &chars); }},
        {"NotifyChangeKeyValue", [&] { return closed.NotifyChangeKeyValue(true, REG_NOTIFY_CHANGE_LAST_SET, nullptr); }},
        {"DeleteSubKey", [&] { return closed.DeleteSubKey(L"x"); }},
        {"RecurseDeleteKey", [&] { return closed.RecurseDeleteKey(L"x"); }},
        {"DeleteValue", [&] { return closed.DeleteValue(L"x"); }},
        {"GrantEveryoneFullAccess", [&] { return closed.GrantEveryoneFullAccess(false); }},
        {"DeleteSubKey (null)", [&] { return key_.DeleteSubKey(nullptr); }},
        {"DeleteValue (null)", [&] { return key_.DeleteValue(nullptr); }},
        {"GetKeySecurity (no size)", [&] { return key_.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, nullptr); }},
    };
    for (const auto& [what, call] : calls) {
        EXPECT_EQ(call(), ERROR_INVALID_PARAMETER) << what;
    }
    // Reads and writes on the closed key are only checked to fail; their code is not pinned.
    DWORD value = 0;
    EXPECT_NE(closed.QueryDWORDValue(L"x", value), ERROR_SUCCESS);
    EXPECT_NE(closed.SetDWORDValue(L"x", 1), ERROR_SUCCESS);
}

// A copy shares the handle, and destroying the copy leaves the key usable. Detach hands the handle
// out and leaves the key empty, and Attach takes it back. Close releases it, after which calls are
// refused with 87.
TEST_F(PlainRegKey, OwnsItsHandleThroughCloseDetachAttachAndCopies)
{
    {
        Basalt::CRegKey copy = key_;
        EXPECT_EQ(copy.GetHandle(), key_.GetHandle());
    }
    // The key stays open while one owner holds it.
    EXPECT_EQ(key_.SetDWORDValue(L"v", 1), ERROR_SUCCESS);

    const HKEY handle = key_.Detach();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(key_.GetHandle(), nullptr);
    key_.Attach(handle);
    EXPECT_EQ(key_.GetHandle(), handle);
    EXPECT_EQ(key_.Close(), ERROR_SUCCESS);
    EXPECT_EQ(key_.GetHandle(), nullptr);
    EXPECT_EQ(key_.Flush(), ERROR_INVALID_PARAMETER);
}

// The disposition tells a new key from an existing one. A failed create (null parent) writes 0 to
// it and keeps the handle held before.
TEST_F(PlainRegKey, CreateReportsItsDispositionEvenOnFailure)
{
    Basalt::CRegKey child;
    DWORD disposition = 0xDEAD;
    EXPECT_EQ(child.Create(key_.GetHandle(), L"child", REG_NONE, REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                           &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(child.Create(key_.GetHandle(), L"child", REG_NONE, REG_OPTION_NON_VOLATILE, kAccess, nullptr,
                           &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    const HKEY before = child.GetHandle();
    disposition = 0xDEAD;
    EXPECT_NE(child.Create(nullptr, L"child", REG_NONE, REG_OPTION_NON_VOLATILE, kAccess, nullptr, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, 0u);
    // A failed create keeps the key held before.
    EXPECT_EQ(child.GetHandle(), before);
}

TEST_F(PlainRegKey, DeletesSubTrees)
{
    for (const wchar_t* subKey : {L"a\\b\\c", L"a\\b\\d", L"a\\e", L"f"}) {
        createSubKey(subKey);
    }
    EXPECT_EQ(key_.DeleteSubKey(L"a"), ERROR_ACCESS_DENIED) << "a key with sub-keys is not deleted alone";
    // RecurseDeleteKey removes a and everything below it but leaves the sibling f; a second
    // recursive delete finds nothing and returns ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(key_.RecurseDeleteKey(L"a"), ERROR_SUCCESS);
    EXPECT_FALSE(exists(L"a"));
    EXPECT_TRUE(exists(L"f"));
    EXPECT_EQ(key_.RecurseDeleteKey(L"a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key_.DeleteSubKey(L"f"), ERROR_SUCCESS);
    EXPECT_FALSE(exists(L"f"));

    // Delete-on-close takes the key itself with everything below it.
    createSubKey(L"g\\h");
    // The key is built over an impl the test keeps, so the test can set and inspect the
    // delete-on-close flag.
    auto impl = std::make_shared<Basalt::internal::CRegKeyImpl>();
    Basalt::CRegKey g(impl);
    // Opened with DELETE access as well, for the delete performed at Close.
    ASSERT_EQ(g.Open(key_.GetHandle(), L"g", kAccess | DELETE), ERROR_SUCCESS);
    impl->SetDeleteOnClose(true);
    EXPECT_TRUE(impl->IsDeleteOnClose());
    EXPECT_EQ(g.Close(), ERROR_SUCCESS);
    // Close clears the flag once it has removed g together with its sub-key h.
    EXPECT_FALSE(impl->IsDeleteOnClose());
    EXPECT_FALSE(exists(L"g"));
}

// True when the key's DACL holds an allowed entry for Everyone with full access.
bool EveryoneHasFullAccess(HKEY key)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // dacl points into descriptor, which LocalFree releases at the end, so dacl is only read
    // before that.
    if (::GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    bool found = false;
    // A null DACL ends the scan at once and counts as no grant.
    for (DWORD n = 0; dacl != nullptr && n < dacl->AceCount && !found; ++n) {
        void* ace = nullptr;
        if (::GetAce(dacl, n, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            // Counts an entry for Everyone whose mask shares any bit with GENERIC_ALL or
            // KEY_ALL_ACCESS.
            found = ::EqualSid(&allowed->SidStart, everyone) &&
                    (allowed->Mask & (GENERIC_ALL | KEY_ALL_ACCESS)) != 0;
        }
    }
    ::FreeSid(everyone);
    ::LocalFree(descriptor);
    return found;
}

// Granting with true also reaches an existing sub-key; the sub-key is opened read-only from the
// granted key to inspect its DACL.
TEST_F(PlainRegKey, GrantsEveryoneFullAccessDownTheTree)
{
    createSubKey(L"grant\\below");
    Basalt::CRegKey grant;
    ASSERT_EQ(grant.Open(key_.GetHandle(), L"grant", KEY_ALL_ACCESS | KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_FALSE(EveryoneHasFullAccess(grant.GetHandle())) << "a fresh key grants it already";
    ASSERT_EQ(grant.GrantEveryoneFullAccess(true), ERROR_SUCCESS);
    EXPECT_TRUE(EveryoneHasFullAccess(grant.GetHandle()));
    Basalt::CRegKey below;
    ASSERT_EQ(below.Open(grant.GetHandle(), L"below", KEY_READ), ERROR_SUCCESS);
    EXPECT_TRUE(EveryoneHasFullAccess(below.GetHandle()));
}

// The hive prefix matches regardless of case, in short or long form. A text without a known
// prefix, including HKLMX, is taken whole as a sub-key of HKEY_LOCAL_MACHINE.
TEST(SplitRegistryPath, NamesTheHiveOrTakesLocalMachine)
{
    struct Case {
        const wchar_t* text;
        HKEY hive;
        const wchar_t* subKey;
    } cases[] = {
        {L"hklm\\SOFTWARE\\Zelvora", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zelvora"},
        {L"HKEY_CURRENT_USER\\Software", HKEY_CURRENT_USER, L"Software"},
        {L"HKCR\\.txt", HKEY_CLASSES_ROOT, L".txt"},
        {L"Hkcc\\System", HKEY_CURRENT_CONFIG, L"System"},
        {L"HKEY_USERS\\.DEFAULT", HKEY_USERS, L".DEFAULT"},
        {L"HKU\\S-1-5-18", HKEY_USERS, L"S-1-5-18"},
        {L"SOFTWARE\\Zelvora\\Logging", HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zelvora\\Logging"},
        {L"HKLMX\\Software", HKEY_LOCAL_MACHINE, L"HKLMX\\Software"},
    };
    for (const Case& c : cases) {
        HKEY hive = nullptr;
        std::wstring subKey;
        EXPECT_TRUE(Basalt::SplitRegistryPath(c.text, hive, subKey)) << c.text;
        EXPECT_EQ(hive, c.hive) << c.text;
        EXPECT_EQ(subKey, c.subKey) << c.text;
    }
    // Refused: an empty text, a text with no backslash, a hive with nothing after it, and a
    // 261-character sub-key; on refusal both outputs keep their earlier values.
    for (const std::wstring& bad : {std::wstring(), std::wstring(L"SOFTWARE"), std::wstring(L"HKLM\\"),
                                   L"HKLM\\" + std::wstring(261, L'k')}) {
        HKEY hive = HKEY_CURRENT_USER;
        std::wstring subKey = L"kept";
        EXPECT_FALSE(Basalt::SplitRegistryPath(bad, hive, subKey)) << bad.size();
        EXPECT_EQ(hive, HKEY_CURRENT_USER);
        EXPECT_EQ(subKey, L"kept");
    }
}

}  // namespace
