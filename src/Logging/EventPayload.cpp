/*
 * Serialises one event record into a flat byte payload of tagged fields and wraps it in a classic
 * trace header. Each field is written as a 10-byte head (id, type, length) followed by its data,
 * copied byte for byte in host order. Two process and thread numbers come first, then the texts,
 * with the source line between the second and third text. MakeTraceEventBlock only points at the
 * payload, so the vector must stay alive and unchanged until the event is sent.
 */
#include "Logging/EventPayload.h"

#include <wmistr.h>

#include <cstring>
#include <limits>

namespace ETWLogging {

namespace {

// Size of one field head: a 32-bit id, a 32-bit type and a 16-bit length.
constexpr size_t kFieldHeadBytes = 4 + 4 + 2;

void Append(std::vector<std::uint8_t>& out, const void* data, size_t bytes)
{
    const auto* first = static_cast<const std::uint8_t*>(data);
    // The bytes go in unaligned, in the order they sit in memory.
    out.insert(out.end(), first, first + bytes);
}

void AppendHead(std::vector<std::uint8_t>& out, std::uint32_t id, std::uint32_t type, std::uint16_t bytes)
{
    Append(out, &id, sizeof id);
    Append(out, &type, sizeof type);
    Append(out, &bytes, sizeof bytes);
}

void AppendNumber(std::vector<std::uint8_t>& out, std::uint32_t id, std::uint32_t type, std::uint32_t value)
{
    AppendHead(out, id, type, sizeof value);
    Append(out, &value, sizeof value);
}

bool AppendText(std::vector<std::uint8_t>& out, std::uint32_t id, std::wstring_view text)
{
    const size_t bytes = text.size() * sizeof(wchar_t);
    // The length field holds at most 65535 bytes, which is 32767 UTF-16 characters; a
    // 32768-character text is refused.
    if (bytes > std::numeric_limits<std::uint16_t>::max()) {
        return false;
    }
    AppendHead(out, id, kFieldText, static_cast<std::uint16_t>(bytes));
    Append(out, text.data(), bytes);
    return true;
}

}  // namespace

bool SerializeEventPayload(const EventRecord& record, std::vector<std::uint8_t>& out)
{
    // The vector is cleared first, so a reused buffer never carries bytes from an earlier record.
    out.clear();
    // Ten field heads, three 4-byte numbers and the bytes of all seven texts give the exact final
    // size, so the appends never reallocate.
    out.reserve(10 * kFieldHeadBytes + 3 * 4 +
                (record.processFileName.size() + record.file.size() + record.function.size() +
                 record.moduleFileName.size() + record.moduleVersion.size() + record.applicationName.size() +
                 record.message.size()) *
                    sizeof(wchar_t));
    AppendNumber(out, kFieldProcessId, kFieldNumber, record.processId);
    AppendNumber(out, kFieldThreadId, kFieldNumber, record.threadId);
    bool complete = AppendText(out, kFieldProcessFileName, record.processFileName) &&
                    AppendText(out, kFieldSourceFile, record.file);
    if (complete) {
        AppendNumber(out, kFieldSourceLine, kFieldLine, record.line);
        complete = AppendText(out, kFieldFunction, record.function) &&
                   AppendText(out, kFieldModuleFileName, record.moduleFileName) &&
                   AppendText(out, kFieldModuleVersion, record.moduleVersion) &&
                   AppendText(out, kFieldApplicationName, record.applicationName) &&
                   AppendText(out, kFieldMessage, record.message);
    }
    // A partly written payload is discarded, so callers see either every field or nothing.
    if (!complete) {
        out.clear();
    }
    return complete;
}

TraceEventBlock MakeTraceEventBlock(const GUID& eventClass, DWORD level, const std::vector<std::uint8_t>& payload)
{
    TraceEventBlock block;
    std::memset(&block, 0, sizeof block);
    block.header.Size = sizeof block;
    block.header.Class.Type = 1;
    // A level outside 1 to 5 is sent as 3; for example, 0 and 7 both become 3.
    block.header.Class.Level = static_cast<UCHAR>(level >= 1 && level <= 5 ? level : 3);
    block.header.Class.Version = 1;
    block.header.Guid = eventClass;
    block.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
    // The descriptor stores the payload's address, not a copy of its bytes.
    block.data.DataPtr = reinterpret_cast<ULONG64>(payload.data());
    block.data.Length = static_cast<ULONG>(payload.size());
    return block;
}

}  // namespace ETWLogging
