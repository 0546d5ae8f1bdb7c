#pragma once

#include "message/MessageHeader.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace Tessel {

// The header every new message starts from: version 1, layout 2, session
// extension tag 11 length 8, everything else zero.
MessageHeader defaultMessageHeader() noexcept;

// Fills target with the default header, then copies source over it: all 108
// bytes of a layout-2 source; the first 100 bytes of any other, with totalSize
// grown by 8 and the layout raised to 2. A null source leaves the default.
void importHeader(MessageHeader& target, const MessageHeader* source) noexcept;

bool testFlag(const MessageHeader& header, unsigned bit) noexcept;
void clearFlag(MessageHeader& header, unsigned bit) noexcept;
void clearReplyLink(MessageHeader& header) noexcept;
// The 8 bytes at offset 100 when layout is 2 and the header's layoutVersion is
// 2; null otherwise.
const uint8_t* sessionExtension(const MessageHeader& header, uint16_t layout) noexcept;

// A message of the bus: name, a second text carried unchanged, a payload, and
// its own header. Held by shared pointer and never copied.
class Message {
public:
    // Moves the three strings in (the caller's are left empty).
    Message(std::wstring name, std::wstring aux, std::wstring payload);
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message() = default;

    const std::wstring& getName() const noexcept { return name_; }
    const std::wstring& getAux() const noexcept { return aux_; }
    const std::wstring& getPayload() const noexcept { return payload_; }
    MessageHeader* getHeader() const noexcept { return header_.get(); }

private:
    std::wstring name_;
    std::wstring aux_;
    std::wstring payload_;
    std::unique_ptr<MessageHeader> header_;
};

// Makes a message; out stays empty when that fails (the caller checks).
void makeMessage(std::shared_ptr<Message>& out, std::wstring name, std::wstring aux, std::wstring payload) noexcept;

// The callback of every subscription; its result is a module status handed
// back to whoever delivered the message.
using MessageHandler = std::function<DWORD(std::shared_ptr<Message>)>;

}  // namespace Tessel
