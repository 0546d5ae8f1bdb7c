#pragma once

#include "kdrcmn/KDRCommon.h"
#include "kdrcmn/ZvProductRegistry.h"

#include <windows.h>

#include <optional>
#include <string>

namespace QuillonTest {

// A product registry layout of the test's own: a fresh subtree
// HKLM\SOFTWARE\Zelvora\QuillonTest\<process>-<n>, used as the vendor key, and
// removed with everything below it (volatile keys included) at the end. Paths
// given to the helpers are relative to that vendor key ("KDR\Settings\Links").
class RegistryTree {
public:
    RegistryTree();
    RegistryTree(const RegistryTree&) = delete;
    RegistryTree& operator=(const RegistryTree&) = delete;
    ~RegistryTree();

    const ZvProductRegistry& registry() const { return registry_; }
    // The full path below HKEY_LOCAL_MACHINE.
    std::wstring path(const std::wstring& relative) const;

    void createKey(const std::wstring& relative) const;
    void removeKey(const std::wstring& relative) const;
    void setText(const std::wstring& relative, const std::wstring& name, const std::wstring& text,
                 DWORD type = REG_SZ) const;
    void setNumber(const std::wstring& relative, const std::wstring& name, DWORD number) const;
    // A value's data as text (REG_SZ) or its number in decimal (REG_DWORD);
    // nothing when it is missing.
    std::optional<std::wstring> read(const std::wstring& relative, const std::wstring& name,
                                     DWORD* type = nullptr) const;

private:
    std::wstring vendor_;
    Tessel::ZvReg reader_;
    ZvProductRegistry registry_;
};

}  // namespace QuillonTest
