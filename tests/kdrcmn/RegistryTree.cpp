/*
 * Gives each test its own registry subtree below HKEY_LOCAL_MACHINE, named from the process id and
 * a per-process counter, and builds a ZvProductRegistry over it so that code under test and the
 * helpers work on the same keys. The constructor wipes and recreates the subtree and the
 * destructor deletes it with everything below it. Every helper turns its relative path into a full
 * one through path(), which starts from the registry's vendorKey. Failures are reported through
 * gtest assertions in the helper itself and are not returned to the caller.
 */
#include "kdrcmn/RegistryTree.h"

#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace QuillonTest {

namespace {

std::wstring UniqueVendor()
{
    // The static atomic counter keeps successive trees in one process apart, and the process id
    // keeps parallel test processes apart: process 4120's second tree gets
    // "Zelvora\QuillonTest\4120-2".
    static std::atomic<int> counter{0};
    return L"Zelvora\\QuillonTest\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

}  // namespace

// vendor_ and reader_ are declared before registry_, so both already exist when registry_ is built
// from them. Declaration order decides this, not the order of the initializer list.
RegistryTree::RegistryTree() : vendor_(UniqueVendor()), registry_(vendor_, reader_)
{
    // Deleting first clears anything left under the same name by an earlier run before an empty
    // vendor key is created.
    removeKey(L"");
    createKey(L"");
}

RegistryTree::~RegistryTree()
{
    removeKey(L"");
}

std::wstring RegistryTree::path(const std::wstring& relative) const
{
    // An empty relative path gives the vendor key itself with no trailing backslash, and
    // "KDR\Settings" gives vendorKey + "\KDR\Settings".
    return registry_.vendorKey + (relative.empty() ? L"" : L"\\" + relative);
}

void RegistryTree::createKey(const std::wstring& relative) const
{
    Tessel::UniqueKey key;
    // RegCreateKeyExW also creates any missing parent keys, and the handle closes when key leaves
    // scope. A failing ASSERT returns only from this helper, not from the calling test.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path(relative).c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, key.put(), nullptr));
}

void RegistryTree::removeKey(const std::wstring& relative) const
{
    const LSTATUS status = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path(relative).c_str());
    // ERROR_FILE_NOT_FOUND is accepted, so removing a key that is not there, as in the
    // constructor's first call, is not a failure.
    EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

void RegistryTree::setText(const std::wstring& relative, const std::wstring& name, const std::wstring& text,
                           DWORD type) const
{
    Tessel::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path(relative).c_str(), 0, nullptr, 0,
                                               KEY_SET_VALUE, nullptr, key.put(), nullptr));
    // The size counts the terminating null, so "ab" is stored as 6 bytes.
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), name.c_str(), 0, type,
                                              reinterpret_cast<const BYTE*>(text.c_str()),
                                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

void RegistryTree::setNumber(const std::wstring& relative, const std::wstring& name, DWORD number) const
{
    Tessel::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path(relative).c_str(), 0, nullptr, 0,
                                               KEY_SET_VALUE, nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD,
                                              reinterpret_cast<const BYTE*>(&number), sizeof(number)));
}

std::optional<std::wstring> RegistryTree::read(const std::wstring& relative, const std::wstring& name,
                                               DWORD* type) const
{
    BYTE data[4096] = {};
    // The size offered leaves out the last wchar_t of the zeroed buffer. Whatever is returned is
    // then followed by a null, and building the wstring stops inside the buffer.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD storedType = REG_NONE;
    // RRF_NOEXPAND hands REG_EXPAND_SZ text back as stored. A value larger than the buffer fails
    // the call and is reported as missing.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, path(relative).c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                       &storedType, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (type != nullptr) {
        *type = storedType;
    }
    if (storedType == REG_DWORD) {
        // REG_DWORD is formatted in decimal, so 0x10 reads as "16". Any other type is read as wide
        // text up to its first null.
        return std::to_wstring(*reinterpret_cast<const DWORD*>(data));
    }
    return std::wstring(reinterpret_cast<const wchar_t*>(data));
}

}  // namespace QuillonTest
