/*
 * Checks the Message header image byte for byte. New messages must get the default 108-byte header
 * with a size that counts their strings, and importHeader must handle a null header, a layout-2
 * header and a shorter layout-1 header. bytesOf and defaultBytesWithSize build the raw byte
 * vectors being compared. As the layout-1 test reads them, totalSize sits at offsets 2 to 5,
 * layoutVersion at 10, extensionTag at 100 and extensionLength at 102.
 */
#include "message/Message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const MessageHeader& header)
{
    // Copies the header's raw bytes, padding included, so comparisons are byte for byte.
    const auto* begin = reinterpret_cast<const uint8_t*>(&header);
    return std::vector<uint8_t>(begin, begin + sizeof(header));
}

std::vector<uint8_t> defaultBytesWithSize(uint32_t totalSize)
{
    std::vector<uint8_t> bytes(108, 0);
    bytes[0] = 0x01;
    // Written in native byte order, the same way the struct field stores it.
    std::memcpy(&bytes[2], &totalSize, 4);
    bytes[10] = 0x02;
    bytes[100] = 0x0B;
    bytes[102] = 0x08;
    return bytes;
}

TEST(MessageTest, NewMessageHasTheDefaultHeaderAndItsSize)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* aux;
        const wchar_t* payload;
        uint32_t totalSize;
    };
    // totalSize is 108 plus two bytes per unit of each string, counting its terminator: for ab, c
    // and an empty string, 108 + (3 + 2 + 1) * 2 = 120; three empty strings give 114.
    const Case cases[] = {{L"", L"", L"", 114}, {L"ab", L"c", L"", 120}, {L"RVX.UI.ShowScreen", L"", L"{}", 152}};
    for (const Case& c : cases) {
        std::shared_ptr<Tessel::Message> message;
        Tessel::makeMessage(message, c.name, c.aux, c.payload);
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(defaultBytesWithSize(c.totalSize), bytesOf(*message->getHeader())) << "case " << c.totalSize;
        EXPECT_EQ(c.name, message->getName());
        EXPECT_EQ(c.aux, message->getAux());
        EXPECT_EQ(c.payload, message->getPayload());
    }
}

TEST(MessageTest, ConstructorMovesTheStringsIn)
{
    std::wstring name = L"name";
    std::wstring payload = L"payload";
    // Both moved-from sources must end empty, showing the constructor takes them by move.
    Tessel::Message message(std::move(name), L"", std::move(payload));
    EXPECT_EQ(L"name", message.getName());
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(payload.empty());
}

TEST(MessageTest, ImportOfANullHeaderLeavesTheDefault)
{
    MessageHeader target;
    // The 0xCD fill shows that importing null rewrites every byte to the default, not just some
    // fields.
    std::memset(&target, 0xCD, sizeof(target));
    Tessel::importHeader(target, nullptr);
    EXPECT_EQ(bytesOf(Tessel::defaultMessageHeader()), bytesOf(target));
}

TEST(MessageTest, ImportOfALayout2HeaderCopiesAll108Bytes)
{
    std::vector<uint8_t> source(108);
    for (size_t i = 0; i < source.size(); ++i) {
        // A value that differs at each offset, so a shifted or partial copy would show.
        source[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // Bytes 10 and 11 hold the layout version; setting it to 2 means the whole record must be
    // copied as it is.
    source[10] = 2;
    source[11] = 0;
    MessageHeader target;
    Tessel::importHeader(target, reinterpret_cast<const MessageHeader*>(source.data()));
    EXPECT_EQ(source, bytesOf(target));
}

TEST(MessageTest, ImportOfALayout1HeaderReadsItsHundredBytesAndCompletesTheExtension)
{
    // Exactly 100 bytes: the record a layout-1 sender hands over.
    std::vector<uint8_t> source(100);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(0x40 + i);
    }
    const uint32_t totalSize = 1000;
    std::memcpy(&source[2], &totalSize, 4);
    source[10] = 1;
    source[11] = 0;

    MessageHeader target;
    // Filled so that the extension at bytes 100 to 107 must be written by import rather than left
    // over.
    std::memset(&target, 0xCD, sizeof(target));
    Tessel::importHeader(target, reinterpret_cast<const MessageHeader*>(source.data()));

    const std::vector<uint8_t> seen = bytesOf(target);
    // The comparison starts after the size and version fields, which import rewrites.
    EXPECT_TRUE(std::equal(source.begin() + 12, source.end(), seen.begin() + 12)) << "bytes 12..99 carried";
    // totalSize grows by the 8-byte extension, so 1000 becomes 1008.
    EXPECT_EQ(1008u, target.totalSize);
    EXPECT_EQ(2u, target.layoutVersion);
    EXPECT_EQ(11u, target.extensionTag);
    EXPECT_EQ(8u, target.extensionLength);
    EXPECT_EQ(0u, target.targetSessionId);
}

TEST(MessageTest, SessionExtensionOnlyForLayout2)
{
    MessageHeader header = Tessel::defaultMessageHeader();
    // The extension is at byte 100, and only when both the requested layout and the header's own
    // layout are 2.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&header) + 100, Tessel::sessionExtension(header, 2));
    EXPECT_EQ(nullptr, Tessel::sessionExtension(header, 1));
    header.layoutVersion = 1;
    EXPECT_EQ(nullptr, Tessel::sessionExtension(header, 2));
}

}  // namespace
