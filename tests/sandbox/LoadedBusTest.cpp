// InitializeModule: the module loads the bus library itself ("Pellicor.dll"
// beside the program, the sandbox bus) through its loader, with the trust
// check and the block list, binds to it, and frees it again when destroyed.

#include "SandboxBusFixture.h"

#include "kdrcmn/SandboxFixture.h"
#include "module/ModuleFunctions.h"
#include "module/ModuleHandle.h"
#include "registry/CObfuscatedRegKey.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace QuillonTest {
namespace {

constexpr const wchar_t* kBusFile = L"Pellicor.dll";

// Returns the bus library's path if this process has it loaded, and otherwise an empty string,
// which also covers a failed GetModuleFileNameW.
std::wstring LoadedBusPath()
{
    wchar_t path[MAX_PATH] = {};
    const HMODULE bus = ::GetModuleHandleW(kBusFile);
    return bus != nullptr && ::GetModuleFileNameW(bus, path, MAX_PATH) > 0 ? path : L"";
}

// A module as NewModule makes it (the mapping definition from this program's
// resources), not yet initialised.
ModuleHandle* NewQuillon()
{
    ModuleHandle* handle = nullptr;
    // A failure leaves the handle null and records a failed expectation, so callers still check
    // the result.
    EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->NewModule(&handle, nullptr));
    return handle;
}

ModuleStatus InitializeLoadingTheBus(ModuleHandle* handle)
{
    // The plain InitializeModule receives no bus handle or function table, so the module has to
    // load and bind the bus itself.
    return moduleFunctionTable()->InitializeModule(handle, L"Quillon", L"", 0, nullptr, nullptr, nullptr, nullptr);
}

// The module binds first; the test then opens its own handle as the host,
// from the same file, which gives the same library and so the same bus.
class LoadedBusTest : public SandboxBusTest {
protected:
    void SetUp() override
    {
        // Order matters here. The bus must not be loaded yet, the module then loads it, and only
        // after that does the base fixture open the host's side onto the same loaded library.
        EnsureSandbox();
        ASSERT_EQ(L"", LoadedBusPath()) << "nothing has loaded the bus yet";
        module_ = NewQuillon();
        ASSERT_NE(nullptr, module_);
        ASSERT_EQ(MODULE_STATUS_SUCCESS, InitializeLoadingTheBus(module_));
        SandboxBusTest::SetUp();
    }

    // Destroys the module, which frees the bus it loaded, before the base fixture tears down its
    // own side.
    void TearDown() override
    {
        if (module_ != nullptr) {
            EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->DestroyModule(module_));
        }
        SandboxBusTest::TearDown();
    }

    ModuleHandle* module_ = nullptr;
};

TEST_F(LoadedBusTest, AShowScreenRequestReachesTheUiHelperOverTheBusTheModuleLoaded)
{
    // A case-insensitive ordinal comparison: the loaded copy must be the one beside the test
    // executable.
    EXPECT_EQ(::CompareStringOrdinal((BinFolder() + kBusFile).c_str(), -1, LoadedBusPath().c_str(), -1, TRUE),
              CSTR_EQUAL)
        << "from the executable's folder";
    ComApartment apartment;
    JournalWatch journal;
    const Published published = publishAsHost(L"RVX.UI.ShowScreen", L"{\"name\": \"firewall.settings\"}");
    EXPECT_EQ(MODULE_STATUS_SUCCESS, published.status);
    ASSERT_EQ(1u, published.deliveries.size());
    EXPECT_EQ(MODULE_STATUS_SUCCESS, published.deliveries[0].status);
    // The screen name with a dot reaches the UI helper as a page id with an underscore.
    EXPECT_TRUE(journal.waitFor(L"ZvKdrHelper OpenInternal(BSTR \"firewall_settings\") -> 0x00000000"))
        << "journal lines seen: " << journal.newLines().size();

    EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->UninitializeModule(module_));
    // After UninitializeModule nothing is subscribed, although the library is still loaded.
    EXPECT_EQ(MODULE_STATUS_NO_SUBSCRIBERS, publishAsHost(L"RVX.UI.ShowScreen", L"{}").status);
}

TEST(LoadedBus, UninitialiseKeepsTheLibraryAndDestroyFreesIt)
{
    EnsureSandbox();
    ASSERT_EQ(L"", LoadedBusPath());
    ModuleHandle* module = NewQuillon();
    ASSERT_EQ(MODULE_STATUS_SUCCESS, InitializeLoadingTheBus(module));
    EXPECT_NE(L"", LoadedBusPath());
    EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->UninitializeModule(module));
    EXPECT_NE(L"", LoadedBusPath()) << "still bound until the module goes";
    EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->DestroyModule(module));
    EXPECT_EQ(L"", LoadedBusPath());
}

TEST(LoadedBus, AnUntrustedBusIsRefusedAndACoreLibraryIsNeverBlocked)
{
    EnsureSandbox();
    struct Case {
        const char* what;
        bool distrusted;
        bool blocked;
        ModuleStatus status;
        const wchar_t* record;
    };
    // The first case removes the trusted-list value, so loading is refused. The second writes a
    // block-list entry, and the bus loads anyway.
    const Case cases[] = {
        {"not in the trusted list", true, false, MODULE_STATUS_UNKNOWN_EXCEPTION,
         L"Failed to find valid path for library: Pellicor.dll."},
        {"its version on the block list", false, true, MODULE_STATUS_SUCCESS, L"Loading Pellicor.dll from "},
    };
    for (const Case& c : cases) {
        ScopedRegistryValue trusted(kTrustedKey, kBusFile);
        if (c.distrusted) {
            trusted.remove();
        }
        const std::wstring listKey = L"SOFTWARE\\Zelvora\\Plexa\\List\\pellicor.dll";
        if (c.blocked) {
            Basalt::CObfuscatedRegKey list;
            ASSERT_EQ(0, list.Create(HKEY_LOCAL_MACHINE, listKey.c_str()));
            // The entry written uses the version text as both its name and its data.
            ASSERT_EQ(0, list.SetStringValue(L"1.5.0.0", L"1.5.0.0"));
        }
        ASSERT_EQ(L"", LoadedBusPath()) << c.what;
        ModuleHandle* module = NewQuillon();
        LogCapture log;
        EXPECT_EQ(c.status, InitializeLoadingTheBus(module)) << c.what;
        const auto texts = log.texts();
        // rfind at position 0 is a prefix test: some record must start with the expected text.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::wstring& text) { return text.rfind(c.record, 0) == 0; }))
            << c.what;
        // The bus is loaded exactly when initialisation succeeded, and destruction frees it either
        // way, so the next case starts with it unloaded.
        EXPECT_EQ(c.status == MODULE_STATUS_SUCCESS, LoadedBusPath() != L"") << c.what;
        EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->DestroyModule(module)) << c.what;
        EXPECT_EQ(L"", LoadedBusPath()) << c.what;
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, listKey.c_str());
    }
}

}  // namespace
}  // namespace QuillonTest
