/*
 * Stores registry values of any type as scrambled REG_BINARY blocks and reads them back with their
 * own type. SetValue converts texts to UTF-8 with their terminators in StoredForm, wraps the
 * result with BuildScrambledBlock and writes it as REG_BINARY. QueryValue reads the raw bytes with
 * ReadRaw, opens the block with OpenScrambledBlock and turns texts back into UTF-16 with
 * ReadableForm. It then fills the caller's type, buffer and size, reporting ERROR_MORE_DATA with
 * the needed size when the buffer is short. Both methods work on the handle GetHandle returns.
 */
#include "registry/CObfuscatedRegKey.h"

#include "registry/BasaltLog.h"
#include "registry/ScrambledValue.h"
#include "wrappers/TextConversion.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

namespace Basalt {

namespace {

bool IsText(DWORD type)
{
    // Only REG_SZ and REG_MULTI_SZ are converted; REG_EXPAND_SZ and every other type keep their
    // raw bytes.
    return type == REG_SZ || type == REG_MULTI_SZ;
}

// The stored form of a payload: texts as UTF-8, each string with its
// terminator (a multi-string also with the final one); other types as they are.
LONG StoredForm(DWORD type, const void* data, DWORD bytes, std::string& payload)
{
    try {
        if (!IsText(type)) {
            payload.assign(static_cast<const char*>(data), bytes);
            return ERROR_SUCCESS;
        }
        const auto* text = static_cast<const wchar_t*>(data);
        // chars rounds down, so an odd trailing byte of a text is ignored.
        const size_t chars = bytes / sizeof(wchar_t);
        std::string stored;
        // Appends the string at position, with its terminator, and moves past it.
        size_t position = 0;
        const auto appendString = [&]() -> LONG {
            // wcsnlen stops at the buffer end, so a string without a terminator takes the
            // remaining characters and still gets a terminator in the stored form.
            const size_t length = wcsnlen(text + position, chars - position);
            std::string piece;
            if (const DWORD result = Tessel::WideToNarrow(CP_UTF8, text + position, length, piece); result != 0) {
                return static_cast<LONG>(result);
            }
            stored.append(piece).push_back('\0');
            position += length + 1;
            return ERROR_SUCCESS;
        };
        if (type == REG_SZ) {
            if (const LONG result = appendString(); result != ERROR_SUCCESS) {
                return result;
            }
        } else {
            // A multi-string ends at an empty string or at the buffer end: L"a\0b\0\0" is stored
            // as "a\0b\0\0", and an empty one as a single zero byte.
            while (position < chars && text[position] != L'\0') {
                if (const LONG result = appendString(); result != ERROR_SUCCESS) {
                    return result;
                }
            }
            stored.push_back('\0');
        }
        payload.swap(stored);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    return ERROR_SUCCESS;
}

// The value's raw bytes and type, read again with the size the first read
// asks for when the value is larger than expected (or grows meanwhile).
LONG ReadRaw(HKEY key, const wchar_t* name, DWORD& type, std::vector<std::uint8_t>& data)
{
    try {
        // The first read uses 256 bytes. On ERROR_MORE_DATA, RegQueryValueExW has set bytes to the
        // size needed, and the next attempt uses that size.
        DWORD bytes = 256;
        for (int attempt = 0; attempt < 4; ++attempt) {
            data.resize(bytes);
            const LONG result = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &bytes);
            if (result != ERROR_MORE_DATA) {
                // On success the buffer is cut to the bytes actually read; on any other error it
                // is emptied.
                data.resize(result == ERROR_SUCCESS ? bytes : 0);
                return result;
            }
        }
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    // ERROR_MORE_DATA is returned when all four attempts found the value larger than the buffer.
    return ERROR_MORE_DATA;
}

// The payload as the caller sees it: texts back in UTF-16.
LONG ReadableForm(DWORD type, std::vector<std::uint8_t>& payload)
{
    if (!IsText(type)) {
        return ERROR_SUCCESS;
    }
    std::wstring text;
    // The whole payload is converted, terminators included, so each stored zero byte comes back as
    // L'\0'.
    const DWORD result =
        Tessel::NarrowToWide(CP_UTF8, reinterpret_cast<const char*>(payload.data()), payload.size(), text);
    if (result == ERROR_OUTOFMEMORY) {
        return ERROR_OUTOFMEMORY;
    }
    // Any other conversion failure, or text too large for a DWORD byte count, is reported as
    // invalid data.
    if (result != 0 || text.size() > MAXDWORD / sizeof(wchar_t)) {
        return ERROR_INVALID_DATA;
    }
    try {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        payload.assign(bytes, bytes + text.size() * sizeof(wchar_t));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    return ERROR_SUCCESS;
}

}  // namespace

LONG CObfuscatedRegKeyImpl::QueryValue(const wchar_t* name, DWORD* type, void* data, DWORD* bytes)
{
    // A buffer needs a size, and the caller must ask for at least the type or the size.
    if ((bytes == nullptr && type == nullptr) || (data != nullptr && bytes == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD storedType = REG_NONE;
    std::vector<std::uint8_t> block;
    LONG result = ReadRaw(GetHandle(), name, storedType, block);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    DWORD ownType = REG_NONE;
    std::vector<std::uint8_t> payload;
    // Only a REG_BINARY value can hold a scrambled block; any other stored type is invalid data.
    result = storedType == REG_BINARY ? OpenScrambledBlock(block.data(), block.size(), ownType, payload)
                                      : ERROR_INVALID_DATA;
    if (result == ERROR_SUCCESS) {
        result = ReadableForm(ownType, payload);
    }
    if (result != ERROR_SUCCESS) {
        BASALT_LOG_ERROR(L"The registry value %s is not a sound scrambled value (%ld).", internal::ShownName(name), result);
        return result;
    }
    if (type != nullptr) {
        *type = ownType;
    }
    const auto needed = static_cast<DWORD>(payload.size());
    // A short buffer gets the needed size and ERROR_MORE_DATA; for texts the buffer is zeroed so
    // that no partial string is left in it.
    if (data != nullptr && *bytes < needed) {
        if (IsText(ownType)) {
            std::memset(data, 0, *bytes);
        }
        *bytes = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr) {
        std::copy(payload.begin(), payload.end(), static_cast<std::uint8_t*>(data));
    }
    // Without a buffer, the call only reports the type and size.
    if (bytes != nullptr) {
        *bytes = needed;
    }
    return ERROR_SUCCESS;
}

LONG CObfuscatedRegKeyImpl::SetValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
{
    // Null data or zero bytes are refused, so even an empty REG_SZ must include its terminator.
    if (data == nullptr || bytes == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string payload;
    std::vector<std::uint8_t> block;
    LONG result = StoredForm(type, data, bytes, payload);
    if (result == ERROR_SUCCESS) {
        result = BuildScrambledBlock(type, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(),
                                     block);
    }
    if (result == ERROR_SUCCESS) {
        // The block is always written as REG_BINARY; the caller's type goes into the block through
        // BuildScrambledBlock and comes back out of OpenScrambledBlock in QueryValue.
        result = ::RegSetValueExW(GetHandle(), name, 0, REG_BINARY, block.data(), static_cast<DWORD>(block.size()));
    }
    if (result != ERROR_SUCCESS) {
        BASALT_LOG_ERROR(L"Cannot write the scrambled registry value %s (%ld).", internal::ShownName(name), result);
    }
    return result;
}

CObfuscatedRegKey::CObfuscatedRegKey() : CRegKey(std::make_shared<CObfuscatedRegKeyImpl>()) {}

}  // namespace Basalt
