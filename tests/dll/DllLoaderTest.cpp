/*
 * Tests DllLoader against a strict mock of DllAPI, then tests DllAPI itself on a real library. The
 * loader tests drive each failure path and compare the captured log texts: a null output pointer,
 * a loadLibrary that refuses or throws, a getProcAddress that finds nothing or throws, and a
 * TrustedFile that holds no file. Because the mock is a StrictMock, any API call beyond the
 * expected ones fails the test. The last test copies a probe library into a temporary folder to
 * show that its import resolves only once the dependency sits beside the copy.
 */
#include "LoaderMocks.h"

#include "dll/DllLoader.h"
#include "kdrcmn/SandboxFixture.h"
#include "support/CapturingLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace QuillonTest {
namespace {

using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;
using ::testing::Throw;

// A handle value that no test here loads: mocks match it as an argument, and tests preset outputs
// with it to see whether a call overwrote them.
const HMODULE kFakeModule = reinterpret_cast<HMODULE>(0x10000);

TEST(DllLoader, LoadFailuresAreRecordedWithTheirStatus)
{
    auto api = std::make_shared<StrictMock<MockDllAPI>>();
    Tessel::DllLoader loader(api);
    {
        LogCapture log;
        // The null output pointer is rejected before the API is touched; the StrictMock has no
        // expectations yet, so any call would fail the test.
        EXPECT_FALSE(loader.loadDLL(L"C:\\x.dll", nullptr));
        EXPECT_EQ(log.texts(2), std::vector<std::wstring>{L"Invalid pHandle specified. Exiting."});
    }
    // what labels failure messages, throws picks whether the mocked loadLibrary throws or returns
    // false, and record is the single text expected in texts(4).
    struct Case {
        const char* what;
        bool throws;
        const wchar_t* record;
    };
    // A thrown exception is reported with a different status than a plain false return, and
    // loadDLL still returns false, so the exception does not escape the loader.
    const Case cases[] = {
        {"refused", false, L"Failed to load library. Error code: MODULE_STATUS_UNSUCCESSFUL(2147483650)."},
        {"throws", true, L"Failed to load library. Error code: MODULE_STATUS_UNKNOWN_EXCEPTION(2147483663)."},
    };
    for (const Case& c : cases) {
        if (c.throws) {
            // Each pass adds a fresh one-shot expectation; gMock matches the newest one first, so
            // the loop's single loadDLL call consumes it.
            EXPECT_CALL(*api, loadLibrary(_, _)).WillOnce(Throw(std::runtime_error("loader broke")));
        } else {
            EXPECT_CALL(*api, loadLibrary(_, _)).WillOnce(Return(false));
        }
        // A new capture per case keeps the previous case's record out of the comparison.
        LogCapture log;
        HMODULE module = nullptr;
        EXPECT_FALSE(loader.loadDLL(L"C:\\x.dll", &module)) << c.what;
        EXPECT_EQ(log.texts(4), std::vector<std::wstring>{c.record}) << c.what;
    }
}

TEST(DllLoader, AMissingExportIsNullWithAWarning)
{
    auto api = std::make_shared<StrictMock<MockDllAPI>>();
    Tessel::DllLoader loader(api);
    // The two actions are used in order by the loop's two passes: first a null result, then an
    // exception.
    EXPECT_CALL(*api, getProcAddress(kFakeModule, _))
        .WillOnce(Return(nullptr))
        .WillOnce(Throw(std::runtime_error("lookup broke")));
    for (const char* what : {"missing", "throws"}) {
        LogCapture log;
        EXPECT_EQ(nullptr, loader.getProcAddress(kFakeModule, "CreateObject")) << what;
        const auto records = log.records();
        ASSERT_EQ(1u, records.size()) << what;
        EXPECT_EQ(2u, records[0].level) << what;
        EXPECT_EQ(L"getProcAddress was unsuccessful in finding the handle's address", records[0].text) << what;
        // The function name shows that the API call runs inside a lambda within
        // DllLoader::getProcAddress, which both logs and absorbs the failure.
        EXPECT_EQ(L"Tessel::DllLoader::getProcAddress::<lambda>::operator ()", records[0].function) << what;
    }
}

TEST(DllLoader, OnlyAFileHeldFromItsCheckIsLoaded)
{
    auto api = std::make_shared<StrictMock<MockDllAPI>>();
    Tessel::DllLoader loader(api);
    // A default-constructed TrustedFile is refused without any API call, the preset handle stays
    // untouched, and exactly one text is logged.
    const Tessel::TrustedFile notHeld;
    HMODULE module = kFakeModule;
    LogCapture log;
    EXPECT_FALSE(loader.loadTrustedDLL(notHeld, &module));
    EXPECT_EQ(kFakeModule, module);
    EXPECT_EQ(1u, log.texts(4).size());
}

TEST(DllAPI, LoadsWithImportsFromTheLibrarysFolderAndTheSystemOnly)
{
    // The probe imports QuillonProbeDep.dll, which lies beside this program
    // (in the process's search path) but not beside the copy.
    TempFolder folder;
    const std::wstring library = folder.path() + L"QuillonProbeUtil.dll";
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"QuillonProbeUtil.dll").c_str(), library.c_str(), FALSE));
    Tessel::DllAPI api;
    HMODULE module = kFakeModule;
    {
        LogCapture log;
        // The dependency lies on the process's own search path but not beside the copy, yet the
        // load fails; the API therefore limits where imports are looked up. On failure it nulls
        // the output and logs GetLastError's code.
        EXPECT_FALSE(api.loadLibrary(library.c_str(), &module));
        EXPECT_EQ(nullptr, module);
        EXPECT_EQ(log.texts(4), std::vector<std::wstring>{L"LoadLibrary Failed. GLE: 126"});
    }
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"QuillonProbeDep.dll").c_str(), (folder.path() + L"QuillonProbeDep.dll").c_str(),
                            FALSE));
    // With the dependency copied beside the library, the same call succeeds, so the library's own
    // folder is searched for imports.
    ASSERT_TRUE(api.loadLibrary(library.c_str(), &module));
    EXPECT_NE(nullptr, api.getProcAddress(module, "ProbeUtilAnswer"));
    EXPECT_EQ(nullptr, api.getProcAddress(module, "NoSuchExport"));
    EXPECT_TRUE(api.freeLibrary(module));
    EXPECT_FALSE(api.isTrusted(L""));
}

}  // namespace
}  // namespace QuillonTest
