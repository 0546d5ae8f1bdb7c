#include "kdrcmn/ZvRegistry.h"

#include "wrappers/UniqueHandle.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Tessel::UniqueKey;

// A conversion that fails (or a null or empty text) gives an empty result,
// which callers pass on as a null name.
bool ToAnsi(const wchar_t* text, size_t length, std::string& ansi)
{
    ansi.clear();
    if (text == nullptr || length == 0) {
        return true;
    }
    const int needed = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
    if (needed <= 0) {
        return false;
    }
    ansi.resize(static_cast<size_t>(needed));
    return ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, static_cast<int>(length), &ansi[0], needed, nullptr,
                                 nullptr) == needed;
}

bool ToAnsi(const wchar_t* text, std::string& ansi)
{
    return ToAnsi(text, text != nullptr ? std::wcslen(text) : 0, ansi);
}

const char* OrNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

DWORD MoreData(LSTATUS status)
{
    return status == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : static_cast<DWORD>(status);
}

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_MULTI_SZ;
}

}  // namespace

DWORD ZvRegReadValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD* type, void* data,
                     DWORD* size, DWORD flags)
{
    if (root == nullptr || size == nullptr || flags != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string ansiSubkey;
    std::string ansiName;
    if (!ToAnsi(subkey, ansiSubkey) || !ToAnsi(valueName, ansiName)) {
        return ::GetLastError();
    }
    UniqueKey key;
    if (const LSTATUS opened = ::RegOpenKeyExA(root, OrNull(ansiSubkey), 0, KEY_READ, key.put());
        opened != ERROR_SUCCESS) {
        return MoreData(opened);
    }
    DWORD storedType = REG_NONE;
    DWORD storedSize = 0;
    LSTATUS status = ::RegQueryValueExA(key.get(), OrNull(ansiName), nullptr, &storedType, nullptr, &storedSize);
    if (status != ERROR_SUCCESS) {
        return MoreData(status);
    }
    if (!IsText(storedType)) {
        status = ::RegQueryValueExA(key.get(), OrNull(ansiName), nullptr, &storedType, static_cast<BYTE*>(data),
                                    size);
        if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            if (type != nullptr) {
                *type = storedType;
            }
        }
        return MoreData(status);
    }

    // Text: read into scratch (the value may grow between the two queries),
    // then widen into the caller's buffer.
    std::vector<char> scratch;
    for (int attempt = 0; attempt < 4; ++attempt) {
        scratch.assign(storedSize + 2, '\0');
        DWORD scratchSize = storedSize;
        status = ::RegQueryValueExA(key.get(), OrNull(ansiName), nullptr, &storedType,
                                    reinterpret_cast<BYTE*>(scratch.data()), &scratchSize);
        if (status != ERROR_MORE_DATA) {
            storedSize = scratchSize;
            break;
        }
        storedSize = scratchSize;
    }
    if (status != ERROR_SUCCESS) {
        return MoreData(status);
    }
    if (!IsText(storedType)) {
        return ERROR_INVALID_DATA;  // replaced by a value of another type meanwhile
    }
    // Stored text need not end with a null; the result always does.
    size_t ansiLength = storedSize;
    if (ansiLength == 0 || scratch[ansiLength - 1] != '\0') {
        ++ansiLength;
    }
    std::vector<wchar_t> wide;
    const int wideChars = ::MultiByteToWideChar(CP_THREAD_ACP, 0, scratch.data(), static_cast<int>(ansiLength),
                                                nullptr, 0);
    if (wideChars <= 0) {
        return ::GetLastError();
    }
    wide.resize(static_cast<size_t>(wideChars));
    ::MultiByteToWideChar(CP_THREAD_ACP, 0, scratch.data(), static_cast<int>(ansiLength), wide.data(), wideChars);
    const DWORD needed = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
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
    std::memcpy(data, wide.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

DWORD ZvRegWriteValue(HKEY root, const wchar_t* subkey, const wchar_t* valueName, DWORD type, const void* data,
                      DWORD size, DWORD flags)
{
    if (root == nullptr || (data == nullptr && size != 0) || flags != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string ansiSubkey;
    std::string ansiName;
    if (!ToAnsi(subkey, ansiSubkey) || !ToAnsi(valueName, ansiName)) {
        return ::GetLastError();
    }
    std::string ansiData;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    DWORD bytesSize = size;
    if (IsText(type)) {
        const wchar_t* text = static_cast<const wchar_t*>(data);
        size_t chars = size / sizeof(wchar_t);
        if (type == REG_SZ) {
            size_t length = 0;
            while (length < chars && text[length] != L'\0') {
                ++length;
            }
            chars = length;
        }
        if (!ToAnsi(text, chars, ansiData)) {
            return ::GetLastError();
        }
        if (type == REG_SZ || ansiData.empty() || ansiData.back() != '\0') {
            ansiData.push_back('\0');
        }
        bytes = reinterpret_cast<const BYTE*>(ansiData.data());
        bytesSize = static_cast<DWORD>(ansiData.size());
    }
    UniqueKey key;
    if (const LSTATUS created = ::RegCreateKeyExA(root, OrNull(ansiSubkey), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                  key.put(), nullptr);
        created != ERROR_SUCCESS) {
        return MoreData(created);
    }
    return MoreData(::RegSetValueExA(key.get(), OrNull(ansiName), 0, type, bytes, bytesSize));
}
