#pragma once

#include <windows.h>
#include <evntrace.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace ETWLogging {

// The content of one trace event. The texts are borrowed: they must outlive
// the serialisation.
struct EventRecord {
    DWORD processId = 0;
    DWORD threadId = 0;
    std::wstring_view processFileName;
    std::wstring_view file;
    DWORD line = 0;
    std::wstring_view function;
    std::wstring_view moduleFileName;
    std::wstring_view moduleVersion;
    std::wstring_view applicationName;
    std::wstring_view message;
};

// The payload is a run of fields, each: id (32-bit), type (32-bit), data
// length in bytes (16-bit), data; little-endian and unaligned. Numbers are
// 4 bytes; texts are UTF-16 without terminator (an empty one has no data).
enum EventFieldType : std::uint32_t {
    kFieldNumber = 2,
    kFieldText = 4,
    kFieldLine = 5,
};

enum EventFieldId : std::uint32_t {
    kFieldProcessId = 4,
    kFieldThreadId = 5,
    kFieldSourceFile = 6,
    kFieldSourceLine = 7,
    kFieldFunction = 8,
    kFieldModuleFileName = 9,
    kFieldModuleVersion = 10,
    kFieldApplicationName = 11,
    kFieldMessage = 12,
    kFieldProcessFileName = 13,
};

// Writes every field in the order consumers expect. False, with out
// emptied, when a text does not fit its 16-bit length.
bool SerializeEventPayload(const EventRecord& record, std::vector<std::uint8_t>& out);

// The classic trace header with one data descriptor behind it, as TraceEvent
// takes it (64 bytes).
struct TraceEventBlock {
    EVENT_TRACE_HEADER header;
    MOF_FIELD data;
};
static_assert(sizeof(TraceEventBlock) == 64, "the header and its descriptor are 64 bytes");

// A block for one event of eventClass at level (1..5; any other level is
// sent as 3) whose descriptor points at payload, which must outlive it.
TraceEventBlock MakeTraceEventBlock(const GUID& eventClass, DWORD level, const std::vector<std::uint8_t>& payload);

}  // namespace ETWLogging
