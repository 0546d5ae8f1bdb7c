/*
 * Tests RegistryAPI's string and DWORD reads against real values written under HKEY_LOCAL_MACHINE.
 * The key is named after the process id, so concurrent runs do not collide, and the whole tree is
 * deleted at the end. A read returns 0 only for an existing value of the matching type that fits.
 * Otherwise it returns the unsuccessful status and leaves the caller's output as it was.
 */
#include "kdrcmn/SandboxFixture.h"
#include "module/ModuleStatus.h"
#include "wrappers/RegistryAPI.h"

#include <gtest/gtest.h>

#include <string>

namespace QuillonTest {
namespace {

TEST(RegistryAPI, ReadsWholeValuesOfTheirTypeAndLeavesTheOutputOtherwise)
{
    const std::wstring key = L"SOFTWARE\\Zelvora\\QuillonTest\\RegistryAPI-" + std::to_wstring(::GetCurrentProcessId());
    {
        ScopedRegistryValue text(key, L"Text");
        text.setText(L"C:\\Plexa");
        ScopedRegistryValue expandable(key, L"Expandable");
        // REG_EXPAND_SZ counts as text and is returned without expanding the environment variable.
        expandable.setText(L"%ProgramData%\\Plexa", REG_EXPAND_SZ);
        ScopedRegistryValue longest(key, L"Longest");
        // Longest and TooLong bracket the size limit: 259 characters are read whole, while 260 are
        // refused rather than cut.
        longest.setText(std::wstring(MAX_PATH - 1, L'x'));
        ScopedRegistryValue tooLong(key, L"TooLong");
        tooLong.setText(std::wstring(MAX_PATH, L'x'));
        ScopedRegistryValue number(key, L"Number");
        number.setNumber(42);

        Tessel::RegistryAPI registry;
        struct TextCase {
            std::wstring key;
            const wchar_t* name;
            DWORD status;
            std::wstring expected;
        };
        const TextCase texts[] = {
            {key, L"Text", 0, L"C:\\Plexa"},
            {key, L"Expandable", 0, L"%ProgramData%\\Plexa"},
            {key, L"Longest", 0, std::wstring(MAX_PATH - 1, L'x')},
            {key, L"TooLong", MODULE_STATUS_UNSUCCESSFUL, L"untouched"},
            {key, L"Number", MODULE_STATUS_UNSUCCESSFUL, L"untouched"},
            {key, L"Missing", MODULE_STATUS_UNSUCCESSFUL, L"untouched"},
            {key + L"\\Missing", L"Text", MODULE_STATUS_UNSUCCESSFUL, L"untouched"},
        };
        for (const TextCase& c : texts) {
            std::wstring value = L"untouched";
            // Each failing case must also keep the preset "untouched", so a failed read never
            // writes a partial result.
            EXPECT_EQ(c.status, registry.readString(c.key, c.name, value)) << std::wstring(c.name).size() << c.status;
            EXPECT_EQ(c.expected, value) << c.status;
        }

        DWORD value = 7;
        // readDword accepts only a numeric value; a text value or a missing one returns the
        // unsuccessful status and keeps the preset 7.
        EXPECT_EQ(0u, registry.readDword(key, L"Number", value));
        EXPECT_EQ(42u, value);
        for (const wchar_t* name : {L"Text", L"Missing"}) {
            value = 7;
            EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, registry.readDword(key, name, value));
            EXPECT_EQ(7u, value);
        }
    }
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
}

}  // namespace
}  // namespace QuillonTest
