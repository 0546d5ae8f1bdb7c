#include "kdrcmn/ZvRegistry.h"

#include "wrappers/UniqueHandle.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Tessel::UniqueKey;

// A value can be replaced by a larger one between a query that reports its
// size and the next; past this many rounds the reader gives up with 234.
constexpr int kReadRounds = 8;
constexpr DWORD kFirstReadBytes = 256;

const wchar_t* OrNull(const wchar_t* text)
{
    return text != nullptr && text[0] != L'\0' ? text : nullptr;
}

DWORD MoreData(LSTATUS status)
{
    return status == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : static_cast<DWORD>(status);
}

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Whole UTF-16 units of stored text, terminated for the caller: one null at
// the end, and for a REG_MULTI_SZ the final empty string after the last one.
std::vector<wchar_t> TerminatedText(const std::vector<BYTE>& stored, DWORD type)
{
    std::vector<wchar_t> text(stored.size() / sizeof(wchar_t));
    std::memcpy(text.data(), stored.data(), text.size() * sizeof(wchar_t));
    if (text.empty() || text.back() != L'\0') {
        text.push_back(L'\0');
    }
    if (type == REG_MULTI_SZ && text.size() > 1 && text[text.size() - 2] != L'\0') {
        text.push_back(L'\0');
    }
    return text;
}

// One query per round: type and data always come from the same one.
LSTATUS QueryValue(HKEY key, const wchar_t* valueName, DWORD firstBytes, DWORD& type, std::vector<BYTE>& stored)
{
    stored.resize(std::max(firstBytes, kFirstReadBytes));
    LSTATUS status = ERROR_MORE_DATA;
    for (int round = 0; round < kReadRounds && status == ERROR_MORE_DATA; ++round) {
        DWORD storedSize = static_cast<DWORD>(stored.size());
        status = ::RegQueryValueExW(key, valueName, nullptr, &type, stored.data(), &storedSize);
        if (status == ERROR_SUCCESS) {
            stored.resize(storedSize);
        } else if (status == ERROR_MORE_DATA) {
            // Room for a little growth before the next round.
            stored.resize(static_cast<size_t>(storedSize) + kFirstReadBytes);
        }
    }
    return status;
}

}  // namespace

DWORD ZvRegReadValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD* type, void* data,
                     DWORD* size, DWORD flags)
{
    if (root == nullptr || size == nullptr || flags != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    UniqueKey key;
    if (const LSTATUS opened = ::RegOpenKeyExW(root, OrNull(subkey), 0, KEY_READ, key.put());
        opened != ERROR_SUCCESS) {
        return MoreData(opened);
    }
    DWORD storedType = REG_NONE;
    std::vector<BYTE> stored;
    const LSTATUS status = QueryValue(key.get(), OrNull(valueName), data != nullptr ? *size : 0, storedType, stored);
    if (status == ERROR_MORE_DATA) {
        // The value kept growing: the caller's answer is to try with more room.
        *size = static_cast<DWORD>(stored.size());
    }
    if (status != ERROR_SUCCESS) {
        return MoreData(status);
    }

    std::vector<wchar_t> text;
    const void* result = stored.data();
    DWORD needed = static_cast<DWORD>(stored.size());
    if (IsText(storedType)) {
        text = TerminatedText(stored, storedType);
        result = text.data();
        needed = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    }
    if (type != nullptr) {
        *type = storedType;
    }
    if (data == nullptr) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, result, needed);
    *size = needed;
    return ERROR_SUCCESS;
}

DWORD ZvRegWriteValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD type, const void* data,
                      DWORD size, DWORD flags)
{
    if (root == nullptr || (data == nullptr && size != 0) || flags != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DWORD bytesSize = size;
    std::vector<wchar_t> text;
    if (IsText(type)) {
        text.resize(size / sizeof(wchar_t));
        if (!text.empty()) {
            std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
        }
        if (type != REG_MULTI_SZ) {
            text.erase(std::find(text.begin(), text.end(), L'\0'), text.end());
        }
        if (text.empty() || text.back() != L'\0') {
            text.push_back(L'\0');
        }
        bytes = reinterpret_cast<const BYTE*>(text.data());
        bytesSize = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    }
    UniqueKey key;
    if (const LSTATUS created = ::RegCreateKeyExW(root, OrNull(subkey), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                  key.put(), nullptr);
        created != ERROR_SUCCESS) {
        return MoreData(created);
    }
    return MoreData(::RegSetValueExW(key.get(), OrNull(valueName), 0, type, bytes, bytesSize));
}
