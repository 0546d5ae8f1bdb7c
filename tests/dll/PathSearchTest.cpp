/*
 * Tests PathSearch, which walks an ordered list of folders for a file name and can run the DllAPI
 * trust check on each existing candidate. It also tests PathAPI, whose existence checks PathSearch
 * uses. Mocks script which candidates exist and which pass, and the captured log shows the exact
 * order of the checks. The output folder is written only on success, and it holds the list entry
 * as configured rather than the joined path. The last test uses the real file system to show that
 * directories do not count as files.
 */
#include "LoaderMocks.h"

#include "dll/PathSearch.h"
#include "kdrcmn/SandboxFixture.h"
#include "module/ModuleStatus.h"
#include "support/CapturingLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuillonTest {
namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;
using ::testing::Throw;

using Texts = std::vector<std::wstring>;

TEST(PathSearch, TakesTheFirstFolderWhoseCopyExistsAndPasses)
{
    auto paths = std::make_shared<NiceMock<MockPathAPI>>();
    ON_CALL(*paths, fileExists(StrEq(L"A\\lib.dll"))).WillByDefault(Return(false));
    ON_CALL(*paths, fileExists(StrEq(L"B\\lib.dll"))).WillByDefault(Return(true));
    // A candidate is the folder, one backslash and the name, even when the folder already ends in
    // a backslash, which gives C\\lib.dll.
    ON_CALL(*paths, fileExists(StrEq(L"C\\\\lib.dll"))).WillByDefault(Return(true));
    auto dll = std::make_shared<MockDllAPI>();
    // A false answer on B is logged as a failed authentication with the unsuccessful status, and
    // the search moves on to C.
    EXPECT_CALL(*dll, checkTrust(std::wstring(L"B\\lib.dll"), _)).WillOnce(Return(false));
    EXPECT_CALL(*dll, checkTrust(std::wstring(L"C\\\\lib.dll"), _)).WillOnce(Return(true));
    Tessel::PathSearch search(paths, dll);
    // setSearchPaths replaces the list and addSearchPath appends to it, so the order is A, B, C\.
    search.setSearchPaths({L"A", L"B"});
    search.addSearchPath(L"C\\");
    std::vector<std::wstring> listed;
    search.getSearchPaths(listed);
    EXPECT_EQ(listed, (Texts{L"A", L"B", L"C\\"}));

    LogCapture log;
    std::wstring folder;
    EXPECT_TRUE(search.findFilePath(L"lib.dll", folder, true));
    EXPECT_EQ(folder, L"C\\") << "the list's entry, not the file's path";
    Texts texts = log.texts();
    // Each trust check also logs a timing record whose tail varies; these records are matched by
    // prefix, counted and then dropped, so the rest can be compared exactly.
    const auto timers = std::remove_if(texts.begin(), texts.end(), [](const std::wstring& text) {
        return text.rfind(L"M12NPerfTimer|PathSearch::validateModule: ", 0) == 0;
    });
    EXPECT_EQ(2, texts.end() - timers) << "each trust check is timed";
    texts.erase(timers, texts.end());
    EXPECT_EQ(texts, (Texts{
                               L"Entering findFilePath for file lib.dll",
                               L"Entering checkIfExists for A\\lib.dll",
                               L"File does not exist.",
                               L"Entering checkIfExists for B\\lib.dll",
                               L"Unable to authenticate DLL: returned erro code 2147483650",
                               L"Entering checkIfExists for C\\\\lib.dll",
                               L"File exists",
                               L"File found at path C\\. Returning success.",
                           }));

    // Without validation the first existing copy counts.
    EXPECT_TRUE(search.findFilePath(L"lib.dll", folder, false));
    // Without validation, B wins as the first existing copy, and checkTrust is not called again;
    // its one-shot expectations would fail on a third call.
    EXPECT_EQ(folder, L"B");
}

TEST(PathSearch, NothingFoundLeavesTheFolderAlone)
{
    auto paths = std::make_shared<NiceMock<MockPathAPI>>();
    auto dll = std::make_shared<NiceMock<MockDllAPI>>();
    // Every candidate exists and every trust check throws; each case must fail, leave the output
    // alone and end with the not-found record.
    ON_CALL(*paths, fileExists(_)).WillByDefault(Return(true));
    ON_CALL(*dll, checkTrust(_, _)).WillByDefault(Throw(std::runtime_error("trust check broke")));
    Tessel::PathSearch search(paths, dll);

    struct Case {
        const char* what;
        Texts folders;
        std::wstring lastRecord;
    };
    // "C:\" is 3 characters and the x run adds MAX_PATH - 11, giving 252; adding "\lib.dll" (8)
    // makes 260, one more than the 259 the search accepts.
    const std::wstring deep = L"C:\\" + std::wstring(MAX_PATH - 11, L'x');  // with "\lib.dll": MAX_PATH characters
    const Case cases[] = {
        {"no folders", {}, L"File not found."},
        {"the trust check throws", {L"C:\\x"}, L"Unable to authenticate DLL: returned erro code 2147483663"},
        {"a candidate too long for the platform", {deep}, L"The path is 260 characters long, more than 259: it is not searched."},
    };
    for (const Case& c : cases) {
        search.setSearchPaths(c.folders);
        LogCapture log;
        std::wstring folder = L"untouched";
        EXPECT_FALSE(search.findFilePath(L"lib.dll", folder, true)) << c.what;
        EXPECT_EQ(folder, L"untouched") << c.what;
        const Texts texts = log.texts();
        EXPECT_TRUE(log.contains(2, c.lastRecord)) << c.what;
        EXPECT_EQ(texts.back(), L"File not found.") << c.what;
    }
}

TEST(PathAPI, OnlyRegularFilesExist)
{
    TempFolder folder;
    WriteFileBytes(folder.path() + L"file.dll", "x");
    Tessel::PathAPI api;
    struct Case {
        std::wstring path;
        bool file;
        bool directory;
    };
    const Case cases[] = {
        {folder.path() + L"file.dll", true, false},
        {folder.path(), false, true},
        {folder.path() + L"missing.dll", false, false},
        {L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.file, api.fileExists(c.path.c_str())) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(c.directory, api.folderExists(c.path.c_str())) << std::string(c.path.begin(), c.path.end());
    }
    EXPECT_FALSE(api.fileExists(nullptr));
    EXPECT_FALSE(api.folderExists(nullptr));
    // createFolderPath reports ERROR_ALREADY_EXISTS for an existing folder, and it returns 0 when
    // it creates a missing chain such as a\b.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), api.createFolderPath(folder.path().c_str()));
    EXPECT_EQ(0u, api.createFolderPath((folder.path() + L"a\\b").c_str()));
    EXPECT_TRUE(api.folderExists((folder.path() + L"a\\b").c_str()));

    // A folder path is no file to load.
    Tessel::PathSearch search;
    // A default-constructed PathSearch uses the real file checks; without validation, a folder
    // does not count as a loadable file.
    EXPECT_FALSE(search.checkIfExists(folder.path() + L"a", false));
    EXPECT_TRUE(search.checkIfExists(folder.path() + L"file.dll", false));
}

}  // namespace
}  // namespace QuillonTest
