#pragma once

#include "registry/CObfuscatedRegKey.h"
#include "registry/CRegKey.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace QuillonTest {

// An application's own event-tracing configuration under
// HKLM\SOFTWARE\Zelvora.logging, with a name of this process's own; the key
// and everything below it go with the owner.
class EtwApplicationKey {
public:
    EtwApplicationKey()
    {
        static LONG counter = 0;
        name_ = L"QuillonEtwTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::InterlockedIncrement(&counter));
        path_ = L"SOFTWARE\\Zelvora.logging\\" + name_;
    }
    EtwApplicationKey(const EtwApplicationKey&) = delete;
    EtwApplicationKey& operator=(const EtwApplicationKey&) = delete;
    ~EtwApplicationKey() { removeKey(L""); }

    const std::wstring& name() const { return name_; }
    const std::wstring& path() const { return path_; }
    // The address of the name, as the logger's factory context passes it.
    ULONGLONG context() const { return reinterpret_cast<ULONGLONG>(name_.c_str()); }

    // Every value a configuration must have, scrambled.
    void writeRequired() const
    {
        setText(L"Controller", L"Controller Path", L"C:\\Controller\\ctl.exe");
        setText(L"Controller", L"Owner Mutex Name", L"Global\\TestOwner");
        setText(L"Session", L"Session ID Guid", L"{11111111-2222-3333-4444-555555555555}");
        setText(L"Session", L"Session Name", L"Test.Session");
        setText(L"Provider", L"Provider Guid", L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    }

    // subKey empty: the application's key itself.
    void setText(const std::wstring& subKey, const wchar_t* name, const wchar_t* text) const
    {
        write<Basalt::CObfuscatedRegKey>(subKey, [&](Basalt::CRegKey& key) { return key.SetStringValue(name, text); });
    }

    void setPlainText(const std::wstring& subKey, const wchar_t* name, const wchar_t* text) const
    {
        write<Basalt::CRegKey>(subKey, [&](Basalt::CRegKey& key) { return key.SetStringValue(name, text); });
    }

    // A plain 32-bit value, as the logger's "Enable" and "Severity" are stored.
    void setNumber(const std::wstring& subKey, const wchar_t* name, DWORD value) const
    {
        write<Basalt::CRegKey>(subKey, [&](Basalt::CRegKey& key) { return key.SetDWORDValue(name, value); });
    }

    void remove(const std::wstring& subKey, const wchar_t* name) const
    {
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, below(subKey).c_str(), name);
    }

    // subKey empty: the application's key itself.
    void removeKey(const std::wstring& subKey) const
    {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, below(subKey).c_str());
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, below(subKey).c_str(), KEY_WOW64_64KEY, 0);
    }

private:
    // Creates the key (plain or scrambled, as Key stores values) and writes to it.
    template <typename Key, typename Write>
    void write(const std::wstring& subKey, Write write) const
    {
        Key key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, below(subKey).c_str(), REG_NONE, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE | KEY_WOW64_64KEY),
                  ERROR_SUCCESS);
        ASSERT_EQ(write(key), ERROR_SUCCESS);
    }

    std::wstring below(const std::wstring& subKey) const { return subKey.empty() ? path_ : path_ + L"\\" + subKey; }

    std::wstring name_;
    std::wstring path_;
};

}  // namespace QuillonTest
