// The helper layer's registry reads and writes against the prefix's real
// registry: text outside any ANSI code page, terminators the caller can rely
// on, short buffers, and a value whose type changes under the reader.

#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/ZvRegistry.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {
namespace {

using Tessel::UniqueKey;

// Latin Extended, fullwidth punctuation and CJK: none of them survives a trip
// through an ANSI code page; "\u0100" and "\uFF0F" turn into "A" and "/".
const std::wstring kLink = L"http://\u0100pple.example\uFF0Fx";
const std::wstring kFolder = L"C:\\zvq\\\u0100";
const std::wstring kCjk = L"\u8A2D\u5B9A\u30D5\u30A9\u30EB\u30C0";

constexpr const wchar_t* kBaseKey = L"SOFTWARE\\Zelvora\\QuillonTest\\Registry";
const std::wstring kSubkey = std::wstring(kBaseKey) + L"\\\u0100\uFF0F\u8A2D";

std::vector<BYTE> Bytes(const std::wstring& units)
{
    std::vector<BYTE> bytes(units.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

std::string Printable(const std::vector<BYTE>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (BYTE b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

// The registry key of the test, emptied before and after.
class ZvRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBaseKey);
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSubkey.c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, key_.put(), nullptr));
    }
    void TearDown() override
    {
        key_.reset();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBaseKey);
    }

    // What the registry holds, read past the helpers.
    std::vector<BYTE> stored(const std::wstring& name, DWORD& type) const
    {
        std::vector<BYTE> bytes(64 * 1024);
        DWORD size = static_cast<DWORD>(bytes.size());
        type = REG_NONE;
        if (::RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) {
            return {};
        }
        bytes.resize(size);
        return bytes;
    }

    // Stores the bytes exactly. A non-null unit follows them in memory: the
    // registry adds a terminator to text when the unit after the data is null.
    void storeRaw(const std::wstring& name, DWORD type, std::vector<BYTE> bytes) const
    {
        const DWORD size = static_cast<DWORD>(bytes.size());
        bytes.insert(bytes.end(), {'X', 0, 'X', 0});
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key_.get(), name.c_str(), 0, type, bytes.data(), size));
    }

    UniqueKey key_;
};

TEST_F(ZvRegistryTest, WideTextKeepsEveryCharacterThroughWriteAndRead)
{
    struct Case {
        const char* name;
        DWORD type;
        std::wstring written;  // what the caller hands in (size covers all of it)
        std::wstring stored;   // what the registry then holds
        std::wstring read;     // what the next read hands out
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"link", REG_SZ, kLink, kLink + L'\0', kLink + L'\0'},
        {"folder", REG_SZ, kFolder, kFolder + L'\0', kFolder + L'\0'},
        {"CJK", REG_SZ, kCjk, kCjk + L'\0', kCjk + L'\0'},
        {"code-page text", REG_SZ, L"Gr\u00FC\u00DFe 7", L"Gr\u00FC\u00DFe 7\0"s, L"Gr\u00FC\u00DFe 7\0"s},
        {"text cut at its first null", REG_SZ, kLink + L"\0junk"s, kLink + L'\0', kLink + L'\0'},
        {"expand text stays unexpanded", REG_EXPAND_SZ, L"%ProgramFiles%\\" + kCjk + L"\0"s,
         L"%ProgramFiles%\\" + kCjk + L"\0"s, L"%ProgramFiles%\\" + kCjk + L"\0"s},
        {"multi", REG_MULTI_SZ, kLink + L'\0' + kFolder + L'\0' + kCjk + L"\0\0"s,
         kLink + L'\0' + kFolder + L'\0' + kCjk + L"\0\0"s, kLink + L'\0' + kFolder + L'\0' + kCjk + L"\0\0"s},
        {"multi without its terminators", REG_MULTI_SZ, kLink + L'\0' + kCjk, kLink + L'\0' + kCjk + L'\0',
         kLink + L'\0' + kCjk + L"\0\0"s},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::wstring valueName = L"V" + std::to_wstring(index++) + L"\u0100\uFF0F\u8A2D";
        ASSERT_EQ(0u, ZvRegWriteValue(HKEY_LOCAL_MACHINE, kSubkey.c_str(), valueName.c_str(), c.type,
                                      c.written.data(), static_cast<DWORD>(c.written.size() * sizeof(wchar_t)), 0))
            << c.name;
        DWORD storedType = REG_NONE;
        EXPECT_EQ(Printable(Bytes(c.stored)), Printable(stored(valueName, storedType))) << c.name;
        EXPECT_EQ(c.type, storedType) << c.name;

        std::vector<wchar_t> buffer(64, L'#');
        DWORD type = 0xBAD;
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        ASSERT_EQ(0u, ZvRegReadValue(HKEY_LOCAL_MACHINE, kSubkey.c_str(), valueName.c_str(), &type, buffer.data(),
                                     &size, 0))
            << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        ASSERT_EQ(c.read.size() * sizeof(wchar_t), size) << c.name;
        EXPECT_EQ(c.read, std::wstring(buffer.data(), c.read.size())) << c.name;
        EXPECT_EQ(L'#', buffer[c.read.size()]) << c.name << ": nothing written past the size";
    }
}

TEST_F(ZvRegistryTest, StoredDataComesBackTerminatedAndShortBuffersGet234)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> stored;
        std::vector<BYTE> read;
    };
    std::vector<BYTE> launchPoint = Bytes(std::wstring(20, L'\0'));
    launchPoint[0] = '7';
    std::vector<BYTE> oddText = Bytes(kCjk);
    oddText.push_back(0x41);
    const std::vector<BYTE> binary = {1, 0, 3};
    const DWORD number = 0x12345678;
    const std::vector<BYTE> dword(reinterpret_cast<const BYTE*>(&number),
                                  reinterpret_cast<const BYTE*>(&number) + sizeof(number));
    const Case cases[] = {
        {"text without terminator", REG_SZ, Bytes(kLink), Bytes(kLink + L'\0')},
        {"empty text", REG_SZ, {}, Bytes(L"\0"s)},
        {"text in a zero-filled buffer, as stored", REG_SZ, launchPoint, launchPoint},
        {"text with a stray odd byte", REG_SZ, oddText, Bytes(kCjk + L'\0')},
        {"expand text without terminator", REG_EXPAND_SZ, Bytes(L"%TEMP%\\" + kCjk), Bytes(L"%TEMP%\\" + kCjk + L'\0')},
        {"multi without its final empty string", REG_MULTI_SZ, Bytes(kLink + L'\0' + kCjk + L'\0'),
         Bytes(kLink + L'\0' + kCjk + L"\0\0"s)},
        {"multi without any terminator", REG_MULTI_SZ, Bytes(kLink + L'\0' + kCjk),
         Bytes(kLink + L'\0' + kCjk + L"\0\0"s)},
        {"empty multi", REG_MULTI_SZ, {}, Bytes(L"\0"s)},
        {"multi of no strings", REG_MULTI_SZ, Bytes(L"\0"s), Bytes(L"\0"s)},
        {"odd-sized binary", REG_BINARY, binary, binary},
        {"number", REG_DWORD, dword, dword},
    };
    for (const Case& c : cases) {
        storeRaw(L"Value", c.type, c.stored);
        const DWORD needed = static_cast<DWORD>(c.read.size());

        std::vector<BYTE> buffer(256, 0xEE);
        DWORD type = 0xBAD;
        DWORD size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(0u, ZvRegReadValue(HKEY_LOCAL_MACHINE, kSubkey.c_str(), L"Value", &type, buffer.data(), &size, 0))
            << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        ASSERT_EQ(needed, size) << c.name;
        EXPECT_EQ(Printable(c.read), Printable({buffer.begin(), buffer.begin() + size})) << c.name;

        // A buffer one byte short: the needed size and the type, nothing written.
        std::vector<BYTE> poisoned(256, 0xEE);
        type = 0xBAD;
        size = needed - 1;
        EXPECT_EQ(234u,
                  ZvRegReadValue(HKEY_LOCAL_MACHINE, kSubkey.c_str(), L"Value", &type, poisoned.data(), &size, 0))
            << c.name;
        EXPECT_EQ(needed, size) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(std::vector<BYTE>(256, 0xEE), poisoned) << c.name;

        // No buffer at all: the size to allocate.
        size = 0;
        EXPECT_EQ(0u, ZvRegReadValue(HKEY_LOCAL_MACHINE, kSubkey.c_str(), L"Value", nullptr, nullptr, &size, 0))
            << c.name;
        EXPECT_EQ(needed, size) << c.name;
    }

    DWORD size = 16;
    DWORD type = 0xBAD;
    BYTE untouched[16] = {};
    EXPECT_EQ(2u, ZvRegReadValue(HKEY_LOCAL_MACHINE, kSubkey.c_str(), L"Missing", &type, untouched, &size, 0));
    EXPECT_EQ(0xBADu, type);
    EXPECT_EQ(16u, size);
}

// Another writer replaces the value with one of another type and size while
// the reader reads: every answer must be one of the stored values whole, with
// its own type; a short buffer gets the size of the value it was too short for.
// Plain names and text, so that only the race can go wrong.
TEST_F(ZvRegistryTest, TypeAndDataBelongTogetherWhileAnotherWriterChangesTheType)
{
    const std::vector<BYTE> text = Bytes(std::wstring(L"LaunchPoint=7") + L'\0');
    std::vector<BYTE> binary(1001);  // odd, and larger than a first read
    for (size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<BYTE>(i * 7 + 1);
    }
    UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBaseKey, 0, KEY_SET_VALUE, key.put()));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), L"Racing", 0, REG_SZ, text.data(),
                                              static_cast<DWORD>(text.size())));

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (bool asText = false; !stop.load(); asText = !asText) {
            const std::vector<BYTE>& value = asText ? text : binary;
            ::RegSetValueExW(key.get(), L"Racing", 0, asText ? REG_SZ : REG_BINARY, value.data(),
                             static_cast<DWORD>(value.size()));
        }
    });

    int seen[2] = {};  // text, binary
    int faults = 0;
    std::string firstFault;
    const auto fault = [&](const std::string& what) {
        if (faults++ == 0) {
            firstFault = what;
        }
    };
    for (int i = 0; i < 1500; ++i) {
        // A buffer that fits both, one that fits only the text, and no buffer.
        const DWORD capacity = i % 3 == 0 ? 2048 : i % 3 == 1 ? 64 : 0;
        std::vector<BYTE> buffer(2048, 0xEE);
        DWORD type = 0xBAD;
        DWORD size = capacity;
        const DWORD rc = ZvRegReadValue(HKEY_LOCAL_MACHINE, kBaseKey, L"Racing", &type,
                                        capacity != 0 ? buffer.data() : nullptr, &size, 0);
        const bool isText = type == REG_SZ;
        const std::vector<BYTE>& expected = isText ? text : binary;
        if ((rc != 0 && rc != 234) || (type != REG_SZ && type != REG_BINARY) || size != expected.size()) {
            fault("read " + std::to_string(i) + ": rc " + std::to_string(rc) + ", type " + std::to_string(type) +
                  ", size " + std::to_string(size));
            continue;
        }
        ++seen[isText ? 0 : 1];
        if (rc == 234 || capacity == 0) {
            if (buffer != std::vector<BYTE>(2048, 0xEE)) {
                fault("read " + std::to_string(i) + ": a failed read wrote to the buffer");
            }
        } else if (!std::equal(expected.begin(), expected.end(), buffer.begin())) {
            fault("read " + std::to_string(i) + ": data of type " + std::to_string(type) + " is not its value");
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(0, faults) << firstFault;
    EXPECT_GT(seen[0], 0) << "the reader never saw the text";
    EXPECT_GT(seen[1], 0) << "the reader never saw the binary value";
}

// The whole way of a web-safety request: the host publishes it, the module
// reads the link from the product's setting and hands it to the UI helper.
TEST(WebSafetyRequest, LinkReachesTheHelperWithEveryCharacter)
{
    EnsureSandbox();
    ScopedRegistryValue link(L"SOFTWARE\\Zelvora\\KDR\\Settings\\toc\\A12341F7-A130-4447-97AD-2675F46516FB",
                             L"LinkContext");
    link.setText(kLink);
    JournalWatch journal;
    EXPECT_EQ(0u, RunHost(L"send RVX.UI.ShowWaymark {}"));
    EXPECT_TRUE(journal.waitFor(L"ZvKdrHelper OpenUrlInContainer(BSTR \"" + kLink + L"\", BSTR \"\")"));
}

}  // namespace
}  // namespace QuillonTest
