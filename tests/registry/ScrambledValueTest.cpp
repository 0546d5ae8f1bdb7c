/*
 * Checks how values written through the scrambling key wrapper land in the registry, and how reads
 * treat damaged or plain data. Each test opens the same key twice. scrambled_ encodes and decodes
 * blocks, while plain_ sees the raw REG_BINARY the registry holds, and the fixture's readRaw and
 * writeRaw plant or inspect blocks directly. As the defect cases use it, a block has a 32-byte
 * header followed by the payload: the field the cases call the magic at offset 0, a version at 4,
 * a payload length at 8 and a digest over bytes 16 to 31.
 */
#include "registry/CObfuscatedRegKey.h"
#include "registry/CRegKey.h"
#include "registry/HexBytes.h"
#include "registry/RegistryFixture.h"
#include "registry/ScrambledValue.h"
#include "support/CapturingLogger.h"
#include "wrappers/BCryptDigest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using QuillonTest::FromHex;
using QuillonTest::RegistryFixture;

// The block of the DWORD 1, as the suite's other components write it.
const Bytes kDwordOneBlock =
    FromHex("5A564B51010000000400000004000000F0E18418E7E1077EFD174804654795BB27BE6B68");

class ScrambledValue : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        // Both opens must succeed; a fatal assertion in SetUp keeps the test body from running
        // against a closed key.
        ASSERT_EQ(scrambled_.Open(HKEY_LOCAL_MACHINE, path(), kAccess), ERROR_SUCCESS);
        ASSERT_EQ(plain_.Open(HKEY_LOCAL_MACHINE, path(), kAccess), ERROR_SUCCESS);
    }

    // Returns only the status of a scrambled DWORD read and discards the value, for tests that
    // check which error a stored block produces.
    LONG readDword(const wchar_t* name)
    {
        DWORD value = 0;
        return scrambled_.QueryDWORDValue(name, value);
    }

    Basalt::CObfuscatedRegKey scrambled_;
    Basalt::CRegKey plain_;
};

TEST_F(ScrambledValue, IsStoredAsABinaryBlockByteForByte)
{
    ASSERT_EQ(scrambled_.SetDWORDValue(L"Logging Mechanism", 1), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD bytes = 0;
    // Through the plain wrapper the value is the raw block: REG_BINARY of 36 bytes, 32 of header
    // plus the 4-byte DWORD.
    EXPECT_EQ(plain_.QueryValue(L"Logging Mechanism", &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes, 36u);
    EXPECT_EQ(readRaw(L"Logging Mechanism", type), kDwordOneBlock);

    DWORD value = 0;
    // The scrambled wrapper unpacks the same block into the type and size recorded inside it, so
    // callers see REG_DWORD of 4 bytes.
    EXPECT_EQ(scrambled_.QueryDWORDValue(L"Logging Mechanism", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(scrambled_.QueryValue(L"Logging Mechanism", &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(bytes, 4u);

    // Texts are kept as UTF-8 with their terminator.
    ASSERT_EQ(scrambled_.SetStringValue(L"text", L"Zelvora \u20AC"), ERROR_SUCCESS);
    DWORD ownType = 0;
    Bytes payload;
    const Bytes block = readRaw(L"text", type);
    // OpenScrambledBlock checks the block and returns the type stored inside it together with the
    // payload bytes.
    ASSERT_EQ(Basalt::OpenScrambledBlock(block.data(), block.size(), ownType, payload), ERROR_SUCCESS);
    EXPECT_EQ(ownType, static_cast<DWORD>(REG_SZ));
    // The eight ASCII bytes plus the three-byte UTF-8 form of U+20AC give 11 bytes, and the
    // terminator is a single zero byte rather than a UTF-16 one.
    EXPECT_EQ(std::string(payload.begin(), payload.end()), std::string("Zelvora \xE2\x82\xAC", 11) + '\0');
}

TEST_F(ScrambledValue, EveryDefectOfABlockReadsAs13)
{
    // Each case damages a copy of the good block; with redigest set, the digest is rebuilt
    // afterwards.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        bool redigest;  // so that only the defect itself is wrong
    } cases[] = {
        {"one payload byte changed", [](Bytes& b) { b[33] ^= 0x01; }, false},
        {"digest changed", [](Bytes& b) { b[20] ^= 0x80; }, false},
        {"shorter than its header", [](Bytes& b) { b.resize(31); }, false},
        {"stored length too long", [](Bytes& b) { b[8] = 5; }, true},
        {"stored length too short", [](Bytes& b) { b[8] = 3; }, true},
        {"wrong magic", [](Bytes& b) { b[0] = 'X'; }, true},
    };
    for (const Case& c : cases) {
        Bytes block = kDwordOneBlock;
        c.spoil(block);
        // The digest is rebuilt by zeroing bytes 16 to 31, taking MD5 over the whole block and
        // storing it in that field. The length and magic cases then fail on their own checks
        // rather than on a digest mismatch.
        if (c.redigest) {
            std::memset(&block[16], 0, 16);
            Tessel::Md5Digest digest;
            ASSERT_EQ(Tessel::ComputeMd5({{block.data(), block.size()}}, digest), 0u);
            std::copy(digest.begin(), digest.end(), block.begin() + 16);
        }
        writeRaw(L"spoilt", REG_BINARY, block);
        // Both the DWORD reader and the string reader must refuse the block with
        // ERROR_INVALID_DATA.
        EXPECT_EQ(readDword(L"spoilt"), ERROR_INVALID_DATA) << c.what;
        std::wstring text;
        EXPECT_EQ(scrambled_.QueryStringValue(L"spoilt", text), ERROR_INVALID_DATA) << c.what;
    }
    // The version field is not tested.
    Bytes block = kDwordOneBlock;
    // A different version byte with a matching digest still reads as a DWORD, so readers accept
    // this version value.
    block[4] = 7;
    std::memset(&block[16], 0, 16);
    Tessel::Md5Digest digest;
    ASSERT_EQ(Tessel::ComputeMd5({{block.data(), block.size()}}, digest), 0u);
    std::copy(digest.begin(), digest.end(), block.begin() + 16);
    writeRaw(L"version", REG_BINARY, block);
    EXPECT_EQ(readDword(L"version"), ERROR_SUCCESS);
}

TEST_F(ScrambledValue, SoundBlocksWithBadPayloadsReadAs13)
{
    struct Case {
        const char* what;
        DWORD type;
        std::string payload;
    } cases[] = {
        {"text without terminator", REG_SZ, "abc"},
        {"text that is not UTF-8", REG_SZ, std::string("\xFF\0", 2)},
        {"multi-string without the final terminator", REG_MULTI_SZ, std::string("a\0", 2)},
        {"number of three bytes", REG_DWORD, "abc"},
    };
    for (const Case& c : cases) {
        Bytes block;
        // BuildScrambledBlock wraps the payload in a well-formed header and digest, so the header
        // checks pass and the refusal must come from the payload being wrong for its type.
        ASSERT_EQ(Basalt::BuildScrambledBlock(c.type, reinterpret_cast<const std::uint8_t*>(c.payload.data()),
                                              c.payload.size(), block),
                  ERROR_SUCCESS);
        writeRaw(L"bad", REG_BINARY, block);
        wchar_t buffer[8];
        ULONG chars = 8;
        DWORD number = 0;
        // Each type is read through its matching reader, and the 8-character buffer is larger than
        // any of these payloads.
        const LONG result = c.type == REG_SZ         ? scrambled_.QueryStringValue(L"bad", buffer, &chars)
                            : c.type == REG_MULTI_SZ ? scrambled_.QueryMultiStringValue(L"bad", buffer, &chars)
                                                     : scrambled_.QueryDWORDValue(L"bad", number);
        EXPECT_EQ(result, ERROR_INVALID_DATA) << c.what;
    }
}

TEST_F(ScrambledValue, PlainValuesDoNotCountAndAreLogged)
{
    const DWORD one = 1;
    // A plain REG_DWORD is not a block, so the scrambled reader refuses it even under a name it
    // writes itself.
    writeRaw(L"Logging Mechanism", REG_DWORD, &one, sizeof one);
    // 4 bytes hold the UTF-16 letter and its terminator.
    writeRaw(L"plainText", REG_SZ, L"x", 4);

    QuillonTest::LogCapture log;
    EXPECT_EQ(readDword(L"Logging Mechanism"), ERROR_INVALID_DATA);
    std::wstring text = L"kept";
    EXPECT_EQ(scrambled_.QueryStringValue(L"plainText", text), ERROR_INVALID_DATA);
    // A refused read leaves the caller's string as it was.
    EXPECT_EQ(text, L"kept");
    EXPECT_EQ(readDword(L"missing"), ERROR_FILE_NOT_FOUND);
    // The two refused reads leave two records through this filter and the missing value leaves
    // none; the first record names the refused value.
    const auto errors = log.texts(4);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(L"Logging Mechanism"), std::wstring::npos) << errors[0];

    DWORD value = 9;
    // ReadScrambledDword works on a raw handle. It returns false and leaves value alone for the
    // plain DWORD, and decodes the block once the scrambled wrapper has replaced that DWORD.
    EXPECT_FALSE(Basalt::ReadScrambledDword(plain_.GetHandle(), L"Logging Mechanism", value));
    EXPECT_EQ(value, 9u);
    ASSERT_EQ(scrambled_.SetDWORDValue(L"Logging Mechanism", 1), ERROR_SUCCESS);
    EXPECT_TRUE(Basalt::ReadScrambledDword(plain_.GetHandle(), L"Logging Mechanism", value));
    EXPECT_EQ(value, 1u);
    // The borrowed handle stays open.
    EXPECT_EQ(plain_.Flush(), ERROR_SUCCESS);
}

TEST_F(ScrambledValue, RawReadsCheckTheirArgumentsAndBuffers)
{
    ASSERT_EQ(scrambled_.SetStringValue(L"text", L"abc"), ERROR_SUCCESS);
    ASSERT_EQ(scrambled_.SetQWORDValue(L"qword", 42), ERROR_SUCCESS);
    // With type, data and size all null, the call has nothing to report and is refused.
    EXPECT_EQ(scrambled_.QueryValue(L"text", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);

    // 8 bytes of UTF-16 are needed; a text buffer one short is cleared.
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    DWORD bytes = 6;
    DWORD type = 0;
    // A size of 6 bytes claims three characters, but "abc" with its terminator needs four, that is
    // 8 bytes, and that figure is written back.
    EXPECT_EQ(scrambled_.QueryValue(L"text", &type, buffer, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // On a short text buffer, the first character is zeroed and the rest is left as it was.
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(buffer[3], L'#');

    std::uint8_t raw[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    bytes = 7;
    EXPECT_EQ(scrambled_.QueryValue(L"qword", &type, raw, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 8u);
    // For a QWORD, a buffer one byte short is left untouched.
    EXPECT_EQ(raw[0], 7);

    // A text that is not well-formed UTF-16 cannot be stored as UTF-8.
    const wchar_t loneSurrogate[] = {L'a', 0xD800, L'\0'};
    // The conversion to UTF-8 fails before anything is written, so the name stays absent.
    EXPECT_EQ(scrambled_.SetStringValue(L"bad", loneSurrogate), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(scrambled_.QueryValue(L"bad", &type, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
}

}  // namespace
