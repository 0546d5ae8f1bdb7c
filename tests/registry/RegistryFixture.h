/*
 * SetUp creates a uniquely named key and opens it as root_. The helpers create subkeys and read or
 * write values directly below root_, and TearDown closes the handle and deletes the whole key.
 */
#pragma once

#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QuillonTest {

// Owns a fresh key below HKLM\SOFTWARE\QuillonTests (64-bit view) for one
// test and removes it with everything below it afterwards. Raw reads and
// writes go straight to the system, beside the code under test.
class RegistryFixture : public ::testing::Test {
protected:
    // Access for tests that open the key themselves; KEY_WOW64_64KEY keeps a 32-bit test process
    // on the same 64-bit view that SetUp uses.
    static constexpr REGSAM kAccess = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;

    void SetUp() override
    {
        // The process id and a per-process counter keep key names apart between tests in one run
        // and between runs at the same time. InterlockedIncrement makes the count atomic across
        // threads.
        static LONG counter = 0;
        path_ = L"SOFTWARE\\QuillonTests\\Registry-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::InterlockedIncrement(&counter));
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                    nullptr, root_.put(), nullptr),
                  ERROR_SUCCESS);
    }

    void TearDown() override
    {
        // The handle is closed before deleting. RegDeleteTreeW removes the key's values and
        // subkeys, then RegDeleteKeyExW removes the emptied key itself in the 64-bit view.
        root_.reset();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_64KEY, 0);
    }

    const wchar_t* path() const { return path_.c_str(); }

    bool exists(const std::wstring& subKey) const
    {
        Tessel::UniqueKey key;
        // Opened read-only and closed on return; only whether the open succeeds matters.
        return ::RegOpenKeyExW(root_.get(), subKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    void createSubKey(const std::wstring& subKey) const
    {
        Tessel::UniqueKey key;
        ASSERT_EQ(::RegCreateKeyExW(root_.get(), subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                    nullptr),
                  ERROR_SUCCESS);
    }

    void writeRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) const
    {
        ASSERT_EQ(::RegSetValueExW(root_.get(), name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }

    void writeRaw(const wchar_t* name, DWORD type, const std::vector<std::uint8_t>& bytes) const
    {
        writeRaw(name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    }

    // Stores the bytes exactly: RegSetValueExW adds a terminator that a text
    // lacks, the native call does not.
    void writeExact(const wchar_t* name, DWORD type, const std::vector<std::uint8_t>& bytes) const
    {
        using SetValueKey = LONG(NTAPI*)(HANDLE, UNICODE_STRING*, ULONG, ULONG, const void*, ULONG);
        // NtSetValueKey is looked up in ntdll at run time, and the test fails if it is not found.
        const auto setValueKey = reinterpret_cast<SetValueKey>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
        ASSERT_NE(setValueKey, nullptr);
        std::wstring text(name);
        // Length and MaximumLength count bytes, two per wchar_t, with no terminator; text keeps
        // the buffer alive during the call.
        UNICODE_STRING unicodeName{static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
                                   text.data()};
        // A status of zero is STATUS_SUCCESS.
        ASSERT_EQ(setValueKey(root_.get(), &unicodeName, 0, type, bytes.data(), static_cast<ULONG>(bytes.size())), 0);
    }

    // The stored bytes and type, as the system has them.
    std::vector<std::uint8_t> readRaw(const wchar_t* name, DWORD& type) const
    {
        DWORD bytes = 0;
        type = REG_NONE;
        // The first call passes no buffer and asks only for the size; a missing value returns no
        // bytes with type REG_NONE.
        if (::RegQueryValueExW(root_.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
            return {};
        }
        std::vector<std::uint8_t> data(bytes);
        ::RegQueryValueExW(root_.get(), name, nullptr, &type, data.data(), &bytes);
        // The second call may report fewer bytes than the first, so the vector is trimmed to what
        // was actually read.
        data.resize(bytes);
        return data;
    }

private:
    std::wstring path_;
    Tessel::UniqueKey root_;
};

}  // namespace QuillonTest
