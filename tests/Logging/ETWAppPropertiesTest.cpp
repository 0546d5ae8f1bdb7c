/*
 * Tests how ETWAppProperties resolves a logging configuration by application name: the built-in
 * identity for no name or its own name, a configuration read from a test application's registry
 * key, and refusal when a required value is missing or stored unscrambled. EtwApplicationKey
 * writes and removes that key, so each test builds exactly the configuration it checks, and file
 * paths are compared against the machine's ProgramData folder.
 */
#include "EtwApplicationKey.h"
#include "Logging/ETWAppProperties.h"
#include "wrappers/ComOwners.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace {

using ETWLogging::internal::ETWAppProperties;
using QuillonTest::EtwApplicationKey;

// Every expected file path is built on this folder; CoTaskMem frees the string the shell
// allocates, and a failed lookup gives an empty text next to the failed expectation.
std::wstring ProgramDataFolder()
{
    Tessel::CoTaskMem<wchar_t> path;
    EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, path.put()), S_OK);
    return path.get() != nullptr ? path.get() : L"";
}

std::wstring GuidText(const GUID& guid)
{
    // A GUID in braces is 38 characters plus the terminator, so 40 leaves room.
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

TEST(EtwAppProperties, BuiltInIdentitiesServeRVXAlone)
{
    const std::wstring data = ProgramDataFolder();
    // Null, empty, the built-in name and its lower-case form all load the same built-in
    // configuration, so the name is matched without regard to case.
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"", L"RVX", L"rvx"}) {
        const std::wstring shown = name == nullptr ? L"(null)" : name;
        ETWAppProperties properties;
        ASSERT_TRUE(properties.Load(name)) << shown.c_str();
        EXPECT_EQ(properties.CommonDataFolder(), data);
        EXPECT_EQ(properties.LogPath(), data + L"\\Zelvora\\ZVLOGS");
        EXPECT_EQ(properties.EtlPath(), data + L"\\Zelvora\\ZVLOGS\\ETW");
        EXPECT_EQ(properties.EtlFile(), data + L"\\Zelvora\\ZVLOGS\\ETW\\zvlogs.etl");
        EXPECT_EQ(properties.LoggingKeyPath(), L"SOFTWARE\\Zelvora\\Logging");
        EXPECT_EQ(properties.ConfigurationKeyPath(), L"SOFTWARE\\Zelvora\\Logging");
        EXPECT_EQ(properties.ControllerKeyPath(), L"SOFTWARE\\Zelvora\\Logging\\Controller");
        EXPECT_EQ(properties.ProviderKeyPath(), L"SOFTWARE\\Zelvora\\Logging\\Provider");
        EXPECT_EQ(properties.Hive(), HKEY_LOCAL_MACHINE);
        EXPECT_EQ(properties.OwnerMutexName(), L"Global\\Zelvora.{0696D115-BE52-46c3-BFEE-D73A305B6581}");
        EXPECT_EQ(properties.SessionName(), L"Zelvora.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}");
        EXPECT_EQ(GuidText(properties.SessionIdGuid()), L"{491FB070-54CC-11E0-B8AF-0800200C9A66}");
        EXPECT_EQ(GuidText(properties.ProviderGuid()), L"{E16CA450-55CC-11E0-B8AF-0800200C9A66}");
        // A second Load on the same object fails even with a name that loaded before.
        EXPECT_FALSE(properties.Load(L"RVX")) << "an object loads once";
    }

    ETWAppProperties other;
    // A name with no key of its own and no built-in match is refused.
    EXPECT_FALSE(other.Load(L"QuillonEtwTest-NoSuchApplication"));
}

TEST(EtwAppProperties, ReadsAScrambledConfigurationOfTheApplication)
{
    EtwApplicationKey application;
    // writeRequired stores the values checked below; only the log path is added on top of them.
    application.writeRequired();
    // setText stores the value in the scrambled form Load reads; setPlainText, used in the next
    // test, stores it unscrambled.
    application.setText(L"", L"Log Path", L"\\Own\\Logs");
    const std::wstring data = ProgramDataFolder();

    ETWAppProperties properties;
    ASSERT_TRUE(properties.Load(application.name().c_str()));
    EXPECT_EQ(properties.LogPath(), data + L"\\Own\\Logs");
    // A path the key leaves unset falls back to the built-in one, while the file name stays the
    // built-in one.
    EXPECT_EQ(properties.EtlPath(), data + L"\\Zelvora\\ZVLOGS\\ETW") << "missing: the built-in folder";
    EXPECT_EQ(properties.EtlFile(), data + L"\\Zelvora\\ZVLOGS\\ETW\\zvlogs.etl");
    EXPECT_EQ(properties.ControllerPath(), L"C:\\Controller\\ctl.exe");
    EXPECT_EQ(properties.OwnerMutexName(), L"Global\\TestOwner");
    EXPECT_EQ(GuidText(properties.SessionIdGuid()), L"{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(properties.SessionName(), L"Test.Session");
    EXPECT_EQ(GuidText(properties.ProviderGuid()), L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    // Every key path of an application's own configuration is its application key or a sub-key of
    // it.
    EXPECT_EQ(properties.LoggingKeyPath(), application.path());
    EXPECT_EQ(properties.ConfigurationKeyPath(), application.path());
    EXPECT_EQ(properties.ControllerKeyPath(), application.path() + L"\\Controller");
    EXPECT_EQ(properties.ProviderKeyPath(), application.path() + L"\\Provider");

    EtwApplicationKey etl;
    etl.writeRequired();
    etl.setText(L"", L"ETL Path", L"\\Own\\Etl");
    ETWAppProperties withEtl;
    ASSERT_TRUE(withEtl.Load(etl.name().c_str()));
    EXPECT_EQ(withEtl.LogPath(), data + L"\\Zelvora\\ZVLOGS");
    // The ETL file joins the configured ETL folder with the built-in file name, and the unset log
    // path falls back to the built-in one.
    EXPECT_EQ(withEtl.EtlFile(), data + L"\\Own\\Etl\\zvlogs.etl");
}

TEST(EtwAppProperties, AConfigurationLackingARequiredValueIsRefused)
{
    struct Case {
        const wchar_t* subKey;
        const wchar_t* name;  // null: the whole sub-key is missing
        bool plain;           // the value is there, but not scrambled
    } cases[] = {
        {L"Controller", L"Controller Path", false}, {L"Controller", L"Owner Mutex Name", false},
        {L"Session", L"Session ID Guid", false},    {L"Session", L"Session Name", true},
        {L"Provider", L"Provider Guid", false},     {L"Provider", L"Provider Guid", true},
        {L"Session", nullptr, false},
    };
    for (const Case& c : cases) {
        // Labels a failing case, for example "Session\Session Name plain".
        const std::wstring what = std::wstring(c.subKey) + L"\\" + (c.name != nullptr ? c.name : L"*") +
                                  (c.plain ? L" plain" : L"");
        // A fresh key for each case, so one case's removal cannot affect the next.
        EtwApplicationKey application;
        application.writeRequired();
        if (c.name == nullptr) {
            application.removeKey(c.subKey);
        } else if (c.plain) {
            // Even a value that is present is refused when it is stored unscrambled.
            application.setPlainText(c.subKey, c.name, L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
        } else {
            application.remove(c.subKey, c.name);
        }
        ETWAppProperties properties;
        EXPECT_FALSE(properties.Load(application.name().c_str())) << what.c_str();
    }
}

}  // namespace
