// A product link from the bus to the shell: the module proper, with its own UI
// operations, receives "RVX.UI.ShowInBrowser" over the sandbox bus, expands
// the link from the registry and opens it; the sandbox's recorder, which the
// shell starts for the demo scheme, journals the URL it was given.

#include "SandboxBusFixture.h"

#include "kdrcmn/SandboxFixture.h"
#include "module/ModuleFunctions.h"
#include "module/ModuleHandle.h"
#include "module/Quillon.h"
#include "quillon/QuillonImpl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QuillonTest::ScopedRegistryValue;

const wchar_t* const kSubstituteKey = L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute";
const wchar_t* const kQueryParamsKey = L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute\\QueryParams";
const wchar_t* const kLinksKey = L"SOFTWARE\\Zelvora\\KDR\\Settings\\Links";

class LinkOverBusTest : public QuillonTest::SandboxBusTest {
protected:
    void SetUp() override
    {
        QuillonTest::EnsureSandbox();
        SandboxBusTest::SetUp();
    }
};

TEST_F(LinkOverBusTest, ShowInBrowserReachesTheRecorderWithTheExpandedUrl)
{
    // A link of this run's own, so that no earlier line can pass for it.
    const std::wstring tag = std::to_wstring(::GetTickCount64());
    ScopedRegistryValue link(kLinksKey, L"bus-test");
    link.setText(L"quillon-demo://%domain%/bus/" + tag);
    ScopedRegistryValue domain(kSubstituteKey, L"domain");
    domain.setText(L"links.quillon.test");
    ScopedRegistryValue affid(kQueryParamsKey, L"affid");
    affid.setText(L"55");
    ScopedRegistryValue lang(kQueryParamsKey, L"lang");
    lang.setText(L"en-us");
    ScopedRegistryValue launchPoint(kQueryParamsKey, L"LaunchPoint");
    launchPoint.remove();

    auto* handle = new ModuleHandle{&Tessel::destroyModule,
                                    new Tessel::QuillonImpl(L"{\"screens\": []}", nullptr, nullptr, nullptr)};
    const ModuleFunctionTable& table = *moduleFunctionTable();
    ASSERT_EQ(MODULE_STATUS_SUCCESS, table.InitializeModuleV2(handle, L"Quillon", L"", 0, nullptr, nullptr, nullptr,
                                                               nullptr, handle_, functions_));
    QuillonTest::JournalWatch journal;
    const Published published = publishAsHost(L"RVX.UI.ShowInBrowser", L"{\"url\": \"SubstLink:bus-test\"}");
    EXPECT_EQ(MODULE_STATUS_SUCCESS, published.status);
    ASSERT_EQ(1u, published.deliveries.size());
    EXPECT_TRUE(published.deliveries[0].delivered);
    EXPECT_EQ(MODULE_STATUS_SUCCESS, published.deliveries[0].status);
    EXPECT_TRUE(journal.waitFor(L"quillon-recorder received quillon-demo://links.quillon.test/bus/" + tag +
                                L"?affid=55&lang=en-us"))
        << "journal lines seen: " << journal.newLines().size();
    EXPECT_EQ(MODULE_STATUS_SUCCESS, table.UninitializeModule(handle));
    EXPECT_EQ(MODULE_STATUS_SUCCESS, table.DestroyModule(handle));
}

}  // namespace
