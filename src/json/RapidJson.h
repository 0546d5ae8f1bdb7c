#pragma once

// The one way the module includes RapidJSON. Its assertions must never end the
// host's process: malformed input is reported through parse errors, and every
// accessor is guarded by a type test in our code, so they are compiled out.
#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) ((void)0)
#endif
#define RAPIDJSON_HAS_STDSTRING 1

#include <rapidjson/document.h>
#include <rapidjson/encodings.h>
#include <rapidjson/error/error.h>

namespace Tessel {

// UTF-16 documents over the memory-pool allocator, as every JSON text of the
// module is wide.
using JsonEncoding = rapidjson::UTF16<wchar_t>;
using JsonDocument = rapidjson::GenericDocument<JsonEncoding, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>,
                                                rapidjson::CrtAllocator>;
using JsonValue = JsonDocument::ValueType;

}  // namespace Tessel
