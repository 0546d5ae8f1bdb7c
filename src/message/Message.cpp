/*
 * Builds message headers and messages for the bus. defaultMessageHeader is the base that every
 * header starts from. importHeader widens a header delivered by the bus library to the layout-2
 * form a Message carries, and the flag and extension helpers read or edit a header in place. A
 * Message owns its header, whose totalSize counts the three strings in bytes plus a fixed
 * overhead.
 */
#include "message/Message.h"

#include <cstring>
#include <utility>

namespace Tessel {

namespace {

constexpr uint32_t kStringsOverhead = 114;  // header plus three terminators, in bytes
constexpr uint16_t kExtensionTag = 11;
constexpr uint16_t kExtensionLength = 8;

}  // namespace

MessageHeader defaultMessageHeader() noexcept
{
    MessageHeader header{};
    header.version = 1;
    header.layoutVersion = kMessageHeaderLayoutSession;
    header.extensionTag = kExtensionTag;
    header.extensionLength = kExtensionLength;
    return header;
}

void importHeader(MessageHeader& target, const MessageHeader* source) noexcept
{
    // Starting from the default means the bytes that a layout-1 source lacks keep the default
    // extension tag, extension length and zeroes.
    target = defaultMessageHeader();
    if (source == nullptr) {
        return;
    }
    if (source->layoutVersion == kMessageHeaderLayoutSession) {
        std::memcpy(&target, source, sizeof(MessageHeader));
        return;
    }
    std::memcpy(&target, source, kMessageHeaderLayout1Size);
    // totalSize counts the whole header, so it grows by the 8 extension bytes: a layout-1
    // totalSize of 200 becomes 208.
    target.totalSize += sizeof(MessageHeader) - kMessageHeaderLayout1Size;
    target.layoutVersion = kMessageHeaderLayoutSession;
}

bool testFlag(const MessageHeader& header, unsigned bit) noexcept
{
    return (header.flags >> bit) & 1u;
}

void clearFlag(MessageHeader& header, unsigned bit) noexcept
{
    header.flags &= ~(1u << bit);
}

void clearReplyLink(MessageHeader& header) noexcept
{
    header.replyLink = 0;
}

const uint8_t* sessionExtension(const MessageHeader& header, uint16_t layout) noexcept
{
    if (layout != kMessageHeaderLayoutSession || header.layoutVersion != kMessageHeaderLayoutSession) {
        return nullptr;
    }
    // The pointer points into the header itself, so it stays valid only as long as that header
    // lives.
    return reinterpret_cast<const uint8_t*>(&header) + offsetof(MessageHeader, extensionTag);
}

Message::Message(std::wstring name, std::wstring aux, std::wstring payload)
    : name_(std::move(name)), aux_(std::move(aux)), payload_(std::move(payload)),
      header_(std::make_unique<MessageHeader>(defaultMessageHeader()))
{
    // Each UTF-16 unit is two bytes: name "ab", an empty aux and payload "xyz" give 2*5+114 = 124.
    header_->totalSize =
        static_cast<uint32_t>(2 * (name_.size() + aux_.size() + payload_.size()) + kStringsOverhead);
}

void makeMessage(std::shared_ptr<Message>& out, std::wstring name, std::wstring aux, std::wstring payload) noexcept
{
    // Any exception from allocation or construction leaves out empty instead of escaping this
    // noexcept function.
    try {
        out = std::make_shared<Message>(std::move(name), std::move(aux), std::move(payload));
    } catch (...) {
        out.reset();
    }
}

}  // namespace Tessel
