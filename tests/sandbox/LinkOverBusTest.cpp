// A product link from the bus to the shell: the module proper, with its own UI
// operations, receives "RVX.UI.ShowInBrowser" over the sandbox bus, expands
// the link from the registry and opens it; the sandbox's recorder, which the
// shell starts for the demo scheme, journals the URL it was given, and
// quillon-launched.exe journals the file started and its arguments.

#include "SandboxBusFixture.h"

#include "kdrcmn/SandboxFixture.h"
#include "module/ModuleFunctions.h"
#include "module/ModuleHandle.h"
#include "module/Quillon.h"
#include "quillon/QuillonImpl.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QuillonTest::ScopedRegistryValue;

const wchar_t* const kSubstituteKey = L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute";
const wchar_t* const kQueryParamsKey = L"SOFTWARE\\Zelvora\\KDR\\AppInfo\\Substitute\\QueryParams";
const wchar_t* const kLinksKey = L"SOFTWARE\\Zelvora\\KDR\\Settings\\Links";

// Backslashes and quotes escaped for a JSON string.
std::wstring JsonText(const std::wstring& text)
{
    std::wstring escaped;
    for (const wchar_t c : text) {
        if (c == L'\\' || c == L'"') {
            escaped += L'\\';
        }
        escaped += c;
    }
    return escaped;
}

class LinkOverBusTest : public QuillonTest::SandboxBusTest {
protected:
    void SetUp() override
    {
        QuillonTest::EnsureSandbox();
        SandboxBusTest::SetUp();
        affid_.setText(L"55");
        lang_.setText(L"en-us");
        launchPoint_.remove();
    }

    // The module proper over the sandbox bus, with its own UI operations.
    ModuleHandle* initializeModule()
    {
        auto* handle = new ModuleHandle{&Tessel::destroyModule,
                                        new Tessel::QuillonImpl(L"{\"screens\": []}", nullptr, nullptr, nullptr)};
        EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->InitializeModuleV2(
                                             handle, L"Quillon", L"", 0, nullptr, nullptr, nullptr, nullptr, handle_,
                                             functions_));
        return handle;
    }

    void finishModule(ModuleHandle* handle)
    {
        EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->UninitializeModule(handle));
        EXPECT_EQ(MODULE_STATUS_SUCCESS, moduleFunctionTable()->DestroyModule(handle));
    }

    // The status the one subscriber returned for a show-in-browser request.
    ModuleStatus showInBrowser(const std::wstring& url)
    {
        const Published published =
            publishAsHost(L"RVX.UI.ShowInBrowser", L"{\"url\": \"" + JsonText(url) + L"\"}");
        EXPECT_EQ(MODULE_STATUS_SUCCESS, published.status);
        EXPECT_EQ(1u, published.deliveries.size());
        return published.deliveries.empty() || !published.deliveries[0].delivered ? MODULE_STATUS_UNKNOWN_EXCEPTION
                                                                                   : published.deliveries[0].status;
    }

    ScopedRegistryValue affid_{kQueryParamsKey, L"affid"};
    ScopedRegistryValue lang_{kQueryParamsKey, L"lang"};
    ScopedRegistryValue launchPoint_{kQueryParamsKey, L"LaunchPoint"};
};

TEST_F(LinkOverBusTest, ShowInBrowserReachesTheRecorderWithTheExpandedUrl)
{
    // A link of this run's own, so that no earlier line can pass for it.
    const std::wstring tag = std::to_wstring(::GetTickCount64());
    ScopedRegistryValue link(kLinksKey, L"bus-test");
    link.setText(L"quillon-demo://%domain%/bus/" + tag);
    ScopedRegistryValue domain(kSubstituteKey, L"domain");
    domain.setText(L"links.quillon.test");

    ModuleHandle* handle = initializeModule();
    QuillonTest::JournalWatch journal;
    EXPECT_EQ(MODULE_STATUS_SUCCESS, showInBrowser(L"SubstLink:bus-test"));
    EXPECT_TRUE(journal.waitFor(L"quillon-recorder received quillon-demo://links.quillon.test/bus/" + tag +
                                L"?affid=55&lang=en-us"))
        << "journal lines seen: " << journal.newLines().size();
    finishModule(handle);
}

TEST_F(LinkOverBusTest, ShowInBrowserStartsAProgramOnlyOnceItIsTrusted)
{
    QuillonTest::TempFolder folder;
    const std::wstring program = folder.path() + L"bus-program.exe";
    ASSERT_TRUE(::CopyFileW((QuillonTest::BinFolder() + L"quillon-launched.exe").c_str(), program.c_str(), FALSE));
    ScopedRegistryValue trusted(QuillonTest::kTrustedKey, L"bus-program.exe");
    trusted.remove();
    ModuleHandle* handle = initializeModule();

    QuillonTest::JournalWatch journal;
    {
        QuillonTest::LogCapture log;
        EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, showInBrowser(program + L" /refused"));
        EXPECT_TRUE(log.contains(4, L"ExecuteUrl - Refused to start " + program +
                                        L": a program or script must pass the trust check (0x800B0100)"));
        EXPECT_TRUE(log.contains(4, L"Failed to execute url, error: -2146762496"));
    }
    trusted.setText(QuillonTest::DigestHexOf(program));
    // The link's query parameters are the program's parameters, as after ".exe" in any link.
    EXPECT_EQ(MODULE_STATUS_SUCCESS, showInBrowser(program));
    EXPECT_TRUE(journal.waitForLine(L"quillon-launched " + program + L": affid=55&lang=en-us"));
    for (const std::wstring& line : journal.newLines()) {
        EXPECT_EQ(std::wstring::npos, line.find(L"/refused")) << "the untrusted program started";
    }
    finishModule(handle);
}

}  // namespace
