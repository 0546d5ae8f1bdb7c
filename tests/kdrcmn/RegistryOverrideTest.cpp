// Registry paths, reading across override hives, and building the hive list
// from the product's registry layout, against the real registry (a subtree of
// the test's own).

#include "kdrcmn/RegistryTree.h"
#include "kdrcmn/ZvPartnerCustomizationBase.h"
#include "kdrcmn/ZvRegistryOverride.h"
#include "kdrcmn/ZvRegistryPath.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QuillonTest {
namespace {

// Log levels as LogCapture files them: Normal, Warning and Error.
constexpr DWORD kLevelNormal = 1;
constexpr DWORD kLevelWarning = 2;
constexpr DWORD kLevelError = 4;
// ReadValue returns this whenever no key is open: with no hives, before OpenKey, after a failed
// OpenKey and after CloseKeys.
constexpr HRESULT kNoKeyOpen = static_cast<HRESULT>(0x80070006);
// Returned when the value is too big for the buffer; size is then set to the bytes needed.
constexpr HRESULT kMoreData = static_cast<HRESULT>(0x800700EA);

TEST(ZvRegistryPathTest, NormalisesAssignedTextAndJoins)
{
    // Separators are collapsed, leading ones are dropped and exactly one trailing one is added; a
    // text made only of separators becomes empty.
    const struct {
        const wchar_t* text;
        const wchar_t* normalised;
    } cases[] = {
        {L"A\\B", L"A\\B\\"},
        {L"\\\\A\\\\\\B\\\\", L"A\\B\\"},
        {L"A", L"A\\"},
        {L"A\\", L"A\\"},
        {L"\\\\\\", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.normalised, ZvRegistryPath(c.text).Text()) << "text " << testing::PrintToString(c.text);
    }
    ZvRegistryPath path(L"Software\\X");
    // Assigning an empty text keeps the old path.
    path.Assign(L"");
    EXPECT_EQ(L"Software\\X\\", path.Text()) << "an empty text leaves the path as it was";
    // Join normalises the added part in the same way, returns the path unchanged for an empty
    // part, and on an empty path gives just the part.
    EXPECT_EQ(L"Software\\X\\Links\\", path.Join(L"\\\\Links").Text());
    EXPECT_EQ(L"Software\\X\\Links\\Deep\\", path.Join(L"Links\\\\Deep\\").Text());
    EXPECT_EQ(L"Software\\X\\", path.Join(L"").Text());
    EXPECT_EQ(L"Links\\", ZvRegistryPath().Join(L"Links").Text());
}

// One hive of a reading case: its key below the test tree, its priority and
// readable flag, and the "Links" value "home" it holds (none: the key exists
// without the value; the hive has no Links key when hasLinks is false).
struct HiveSpec {
    const wchar_t* name;
    DWORD priority;
    // Zero makes the hive one that reading skips, as the "unreadable" cases show.
    DWORD readable;
    std::optional<std::wstring> home;
    bool hasLinks = true;
};

struct ReadCase {
    const char* name;
    std::vector<HiveSpec> hives;  // in the order they are added
    HRESULT expected;
    std::wstring expectedText;    // on success: the value read
    std::wstring expectedActive;  // the active hive afterwards (its name; empty: none)
    // Every log record the read must leave, as level and text, in order.
    std::vector<std::pair<DWORD, std::wstring>> records;
};

TEST(ZvRegistryOverrideTest, ReadsFromTheHighestHiveThatHasTheValue)
{
    // That is 522 bytes needed against the 520 the buffer offers.
    const std::wstring tooLong(260, L'x');  // 261 units with its null: one more than the buffer
    // Reading picks the highest priority, with ties going to the later added hive, and skips
    // unreadable hives. A missing value falls back to the next hive, but a value that is too long
    // stops the search. With no readable Links key there is no active hive, even though OpenKey
    // succeeded on the unreadable one.
    const std::vector<ReadCase> cases = {
        {"higher priority wins", {{L"base", 0, 1, L"base"}, {L"partner", 5, 1, L"partner"}}, S_OK, L"partner",
         L"partner", {}},
        {"added out of order", {{L"partner", 5, 1, L"partner"}, {L"base", 0, 1, L"base"}}, S_OK, L"partner",
         L"partner", {}},
        {"missing value falls back", {{L"base", 0, 1, L"base"}, {L"partner", 5, 1, std::nullopt}}, S_OK, L"base",
         L"base", {}},
        {"equal priorities: later added wins",
         {{L"base", 0, 1, L"base"}, {L"first", 5, 1, L"first"}, {L"second", 5, 1, L"second"}}, S_OK, L"second",
         L"second", {}},
        {"unreadable hive skipped", {{L"base", 0, 1, L"base"}, {L"partner", 5, 0, L"partner"}}, S_OK, L"base",
         L"base", {}},
        {"value in no hive", {{L"base", 0, 1, std::nullopt}, {L"partner", 5, 1, std::nullopt}}, E_FAIL, L"",
         L"base", {{kLevelNormal, L"Failed to read value 'home' from hive (2)"}}},
        {"only unreadable hives hold the key",
         {{L"base", 0, 1, std::nullopt, false}, {L"partner", 5, 0, L"partner"}},
         E_FAIL, L"", L"", {{kLevelError, L"Couldn't find an active hive"}}},
        {"too long in the winning hive: no fallback", {{L"base", 0, 1, L"base"}, {L"partner", 5, 1, tooLong}},
         kMoreData, L"", L"partner", {{kLevelNormal, L"Failed to read value 'home' from hive (234)"}}},
    };
    for (const ReadCase& c : cases) {
        // A fresh tree per case, so no key or value carries over into the next case.
        RegistryTree tree;
        ZvRegistryOverride hives(*tree.registry().reader);
        for (const HiveSpec& hive : c.hives) {
            // The Links key exists even without "home", which separates a missing value from a
            // missing key.
            if (hive.hasLinks) {
                tree.createKey(std::wstring(hive.name) + L"\\Links");
            }
            if (hive.home) {
                tree.setText(std::wstring(hive.name) + L"\\Links", L"home", *hive.home);
            }
            ASSERT_EQ(S_OK, hives.AddHive(HKEY_LOCAL_MACHINE, tree.path(hive.name), hive.priority, hive.readable))
                << c.name;
        }
        LogCapture log;
        // Expected to succeed in every case, including the one where only an unreadable hive has
        // the key.
        ASSERT_EQ(S_OK, hives.OpenKey(L"Links", KEY_READ)) << c.name;
        wchar_t buffer[260];
        // Filled with '#' so the failing cases can show that nothing was written.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        DWORD type = 99;
        // Size is in bytes: 260 units make 520.
        DWORD size = sizeof(buffer);
        EXPECT_EQ(c.expected, hives.ReadValue(L"home", &type, buffer, &size, 0)) << c.name;
        if (c.expected == S_OK) {
            EXPECT_EQ(REG_SZ, type) << c.name;
            EXPECT_EQ(c.expectedText, std::wstring(buffer)) << c.name;
        } else {
            EXPECT_EQ(L'#', buffer[0]) << c.name << ": nothing written";
        }
        if (c.expected == kMoreData) {
            // For example (260 + 1) * 2 = 522 bytes.
            EXPECT_EQ((tooLong.size() + 1) * sizeof(wchar_t), size) << c.name << ": the needed size";
        }
        const std::optional<ZvHive>& active = hives.ActiveHive();
        // Both sides are normalised path texts; an empty string stands for "no active hive".
        EXPECT_EQ(c.expectedActive.empty() ? L"" : ZvRegistryPath(tree.path(c.expectedActive)).Text(),
                  active ? active->Path().Text() : L"")
            << c.name;
        std::vector<std::pair<DWORD, std::wstring>> records;
        for (const LogRecord& record : log.records()) {
            records.emplace_back(record.level, record.text);
        }
        EXPECT_EQ(c.records, records) << c.name;
    }
}

// ReadValue needs an open key, and a key only opens when at least one hive has it.
TEST(ZvRegistryOverrideTest, ReadValueNeedsAnOpenKeyAndOpenKeyNeedsAHiveWithIt)
{
    RegistryTree tree;
    tree.setText(L"base\\Links", L"home", L"base");
    ZvRegistryOverride hives(*tree.registry().reader);
    wchar_t buffer[16] = {};
    DWORD size = sizeof(buffer);
    EXPECT_EQ(kNoKeyOpen, hives.ReadValue(L"home", nullptr, buffer, &size, 0)) << "no hive at all";
    ASSERT_EQ(S_OK, hives.AddHive(HKEY_LOCAL_MACHINE, tree.path(L"base"), 0, 1));
    EXPECT_EQ(kNoKeyOpen, hives.ReadValue(L"home", nullptr, buffer, &size, 0)) << "before OpenKey";

    LogCapture log;
    // A key found in no hive fails and is logged once at Normal level.
    EXPECT_EQ(E_FAIL, hives.OpenKey(L"Nowhere", KEY_READ));
    EXPECT_EQ(std::vector<std::wstring>{L"Couldn't open key 'Nowhere' in any hives"}, log.texts(kLevelNormal));
    EXPECT_EQ(kNoKeyOpen, hives.ReadValue(L"home", nullptr, buffer, &size, 0)) << "after a failed OpenKey";

    ASSERT_EQ(S_OK, hives.OpenKey(L"Links", KEY_READ));
    EXPECT_EQ(S_OK, hives.ReadValue(L"home", nullptr, buffer, &size, 0));
    // CloseKeys returns the object to the "no key open" state.
    hives.CloseKeys();
    EXPECT_EQ(kNoKeyOpen, hives.ReadValue(L"home", nullptr, buffer, &size, 0)) << "after CloseKeys";
}

// The product layout of one Initialize case, written below the test tree.
class PartnerCustomizationTest : public ::testing::Test {
protected:
    // The normalised text of a test path, with one trailing separator.
    std::wstring hivePath(const std::wstring& relative) const { return ZvRegistryPath(tree_.path(relative)).Text(); }

    // Hive paths and priorities in list order.
    std::vector<std::pair<std::wstring, DWORD>> hives(const ZvPartnerCustomizationBase& customization) const
    {
        std::vector<std::pair<std::wstring, DWORD>> list;
        // Kept in list order, which is not sorted by priority: in the next tests the base hive
        // comes first, then plugins, then overrides.
        for (const ZvHive& hive : customization.Override().Hives()) {
            list.emplace_back(hive.Path().Text(), hive.Priority());
        }
        return list;
    }

    static std::wstring dllOf(const ZvPartnerCustomizationBase& customization, const std::wstring& hive)
    {
        const std::wstring* dll = customization.ResDllCache().FindDll(ZvHive(HKEY_LOCAL_MACHINE, hive, 0, 1));
        return dll != nullptr ? *dll : L"<none>";
    }

    RegistryTree tree_;
};

TEST_F(PartnerCustomizationTest, BaseHiveAloneOpensLinksBelowSettings)
{
    tree_.setText(L"KDR\\Settings\\Links", L"home", L"https://base.test/");
    ZvPartnerCustomizationBase customization(tree_.registry());
    LogCapture log;
    ASSERT_EQ(S_OK, customization.Initialize());
    EXPECT_EQ((std::vector<std::pair<std::wstring, DWORD>>{{hivePath(L"KDR\\Settings"), 0}}), hives(customization));
    // No generalSettings: logged, and Initialize goes on.
    const std::wstring generalSettings = L"Software\\" + tree_.path(L"KDR\\Settings\\generalSettings\\").substr(9);
    EXPECT_EQ(std::vector<std::wstring>{L"Couldn't open key '" + generalSettings + L"' (2) - continuing"},
              log.texts(kLevelError));
    // Every record from Initialize is tagged with the same function and file.
    for (const LogRecord& record : log.records()) {
        EXPECT_EQ(L"ZvPartnerCustomizationBase::Initialize", record.function);
        EXPECT_EQ(L"ZvPartnerCustomizationCommon.cpp", record.file);
    }
    ASSERT_EQ(S_OK, customization.OpenKey(L"Links", KEY_READ));
    // Only the base hive exists, so it is the only one opened.
    ASSERT_EQ(1u, customization.Override().OpenedHives().size());
    EXPECT_EQ(hivePath(L"KDR\\Settings"), customization.Override().OpenedHives()[0].Path().Text());
    wchar_t buffer[260] = {};
    DWORD size = sizeof(buffer);
    ASSERT_EQ(S_OK, customization.ReadValue(L"home", nullptr, buffer, &size, 0));
    EXPECT_STREQ(L"https://base.test/", buffer);
}

TEST_F(PartnerCustomizationTest, PluginsAndOverridesEachBringAHiveAndALibraryName)
{
    tree_.setText(L"KDR\\Settings\\generalSettings", L"ResDll", L"base.dll");
    tree_.setNumber(L"KDR\\plugins\\a-unprioritised", L"other", 1);
    tree_.setText(L"KDR\\plugins\\b-textpriority", L"priority", L"5");
    tree_.setNumber(L"KDR\\plugins\\c-full", L"priority", 2);
    tree_.setText(L"KDR\\plugins\\c-full\\Settings\\generalSettings", L"ResDll", L"plugin.dll");
    tree_.setNumber(L"KDR\\plugins\\d-nodll", L"priority", 7);
    tree_.setNumber(L"KDR\\overrides\\partner", L"priority", 5);
    tree_.setText(L"KDR\\overrides\\unprioritised\\Settings\\Links", L"home", L"never");
    tree_.setNumber(L"KDR\\overrides\\withdll", L"priority", 3);
    tree_.setText(L"KDR\\overrides\\withdll\\Settings\\generalSettings", L"ResDll", L"partner.dll");

    ZvPartnerCustomizationBase customization(tree_.registry());
    LogCapture log;
    ASSERT_EQ(S_OK, customization.Initialize());
    const std::wstring plugins = L"Software\\" + tree_.path(L"KDR\\plugins\\").substr(9);
    const std::wstring overrides = L"Software\\" + tree_.path(L"KDR\\overrides\\").substr(9);
    EXPECT_EQ((std::vector<std::pair<std::wstring, DWORD>>{
                  {hivePath(L"KDR\\Settings"), 0},
                  {plugins + L"c-full\\Settings\\", 2},
                  {plugins + L"d-nodll\\Settings\\", 7},
                  {overrides + L"partner\\Settings\\", 5},
                  {overrides + L"withdll\\Settings\\", 3},
              }),
              hives(customization));
    // A plugin without ResDll gets no entry and logs an error, while an override without one takes
    // base.dll and logs a warning. That leaves four entries: base, c-full, partner and withdll.
    EXPECT_EQ(L"base.dll", dllOf(customization, hivePath(L"KDR\\Settings")));
    EXPECT_EQ(L"plugin.dll", dllOf(customization, plugins + L"c-full\\Settings\\"));
    EXPECT_EQ(L"<none>", dllOf(customization, plugins + L"d-nodll\\Settings\\"));
    EXPECT_EQ(L"base.dll", dllOf(customization, overrides + L"partner\\Settings\\"));
    EXPECT_EQ(L"partner.dll", dllOf(customization, overrides + L"withdll\\Settings\\"));
    EXPECT_EQ(4u, customization.ResDllCache().Size());
    EXPECT_EQ((std::vector<std::wstring>{
                  L"Couldn't get value 'priority' (2) - skipping",
                  L"Couldn't get value 'priority' (1630) - skipping",
                  L"Couldn't open key '" + plugins + L"d-nodll\\Settings\\generalSettings\\' (2)",
              }),
              log.texts(kLevelError));
    EXPECT_EQ(std::vector<std::wstring>{L"Couldn't get DLL for hive '" + overrides +
                                        L"partner\\Settings\\' using default 'base.dll'"},
              log.texts(kLevelWarning));
    EXPECT_EQ(std::vector<std::wstring>{L"Couldn't query value 'priority' (2)"}, log.texts(kLevelNormal));

    // Initialize again: the same list, not a second copy.
    ASSERT_EQ(S_OK, customization.Initialize());
    EXPECT_EQ(5u, customization.Override().Hives().size());
    EXPECT_EQ(4u, customization.ResDllCache().Size());
}

TEST_F(PartnerCustomizationTest, ActivePackageAddsItsSettingsTree)
{
    // The value is "3" followed by 257 blanks; these cases still read it as package 3.
    const std::wstring padded = L"3" + std::wstring(257, L' ');  // 259 units with its null: 518 bytes
    const struct {
        const char* name;
        const wchar_t* valueName;
        std::wstring text;
        DWORD type;
        bool packageKeyExists;
        bool expectPackage;
    } cases[] = {
        {"ui package", L"activeuipackages", L"3", REG_SZ, true, true},
        {"package", L"activepackages", L"3", REG_SZ, true, true},
        {"expandable text", L"activeuipackages", L"3", REG_EXPAND_SZ, true, true},
        {"a list", L"activeuipackages", L"3;4", REG_SZ, true, false},
        {"zero", L"activeuipackages", L"0", REG_SZ, true, false},
        {"no such tree", L"activeuipackages", L"3", REG_SZ, false, false},
        {"259 units fit", L"activeuipackages", padded, REG_SZ, true, true},
        {"260 units fit", L"activeuipackages", padded + L" ", REG_SZ, true, true},
        {"261 units do not", L"activeuipackages", padded + L"  ", REG_SZ, true, false},
    };
    for (const auto& c : cases) {
        RegistryTree tree;
        // A new tree per case, so only this case's package value and keys exist.
        tree.setText(L"KDR\\Packages", c.valueName, c.text, c.type);
        tree.createKey(L"KDR\\Settings");
        if (c.packageKeyExists) {
            tree.createKey(L"KDR\\Settings3");
        }
        ZvPartnerCustomizationBase customization(tree.registry());
        ASSERT_EQ(S_OK, customization.Initialize()) << c.name;
        std::vector<std::pair<std::wstring, DWORD>> expected = {{ZvRegistryPath(tree.path(L"KDR\\Settings")).Text(),
                                                                 0}};
        if (c.expectPackage) {
            expected.emplace_back(ZvRegistryPath(tree.path(L"KDR\\Settings3")).Text(), 1);
        }
        std::vector<std::pair<std::wstring, DWORD>> seen;
        for (const ZvHive& hive : customization.Override().Hives()) {
            seen.emplace_back(hive.Path().Text(), hive.Priority());
        }
        EXPECT_EQ(expected, seen) << c.name;
    }
}

TEST_F(PartnerCustomizationTest, OverridesOfEqualPriorityLaterEnumeratedWins)
{
    tree_.setText(L"KDR\\Settings\\Links", L"home", L"base");
    // Both overrides have priority 5 and beta is created after alpha. The read returning beta
    // shows that the later hive in the list wins the tie.
    for (const wchar_t* name : {L"alpha", L"beta"}) {
        tree_.setNumber(std::wstring(L"KDR\\overrides\\") + name, L"priority", 5);
        tree_.setText(std::wstring(L"KDR\\overrides\\") + name + L"\\Settings\\Links", L"home", name);
    }
    ZvPartnerCustomizationBase customization(tree_.registry());
    ASSERT_EQ(S_OK, customization.Initialize());
    ASSERT_EQ(S_OK, customization.OpenKey(L"Links", KEY_READ));
    wchar_t buffer[260] = {};
    DWORD size = sizeof(buffer);
    ASSERT_EQ(S_OK, customization.ReadValue(L"home", nullptr, buffer, &size, 0));
    EXPECT_STREQ(L"beta", buffer);
}

}  // namespace
}  // namespace QuillonTest
