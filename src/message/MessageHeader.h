#pragma once

#include <cstddef>
#include <cstdint>

// The fixed header that travels with every message between the host's bus
// library and the module: a packed little-endian record of 108 bytes. A
// layout-1 record is the first 100 bytes of it.
#pragma pack(push, 1)
struct MessageHeader {
    uint16_t version;
    uint32_t totalSize;      // bytes: 108 plus the three strings with their terminators
    uint32_t flags;          // bit 0 replyFlag, bit 3 noCopyFlag
    uint16_t layoutVersion;  // 2: the session extension at offset 100 is present
    uint8_t hostData[80];    // the host's; carried byte for byte
    uint64_t replyLink;      // the host's; cleared on the non-reply copy of a publish
    uint16_t extensionTag;
    uint16_t extensionLength;
    uint32_t targetSessionId;  // 0 = any session
};
#pragma pack(pop)

static_assert(sizeof(MessageHeader) == 108, "the host reads and writes 108 bytes");
static_assert(offsetof(MessageHeader, version) == 0, "header layout");
static_assert(offsetof(MessageHeader, totalSize) == 2, "header layout");
static_assert(offsetof(MessageHeader, flags) == 6, "header layout");
static_assert(offsetof(MessageHeader, layoutVersion) == 10, "header layout");
static_assert(offsetof(MessageHeader, hostData) == 12, "header layout");
static_assert(offsetof(MessageHeader, replyLink) == 92, "header layout");
static_assert(offsetof(MessageHeader, extensionTag) == 100, "header layout");
static_assert(offsetof(MessageHeader, extensionLength) == 102, "header layout");
static_assert(offsetof(MessageHeader, targetSessionId) == 104, "header layout");

constexpr size_t kMessageHeaderLayout1Size = 100;
constexpr uint16_t kMessageHeaderLayoutSession = 2;
constexpr unsigned kReplyFlagBit = 0;
constexpr unsigned kNoCopyFlagBit = 3;
