// Product links: root key splitting, variables, query parameters, the volatile
// copy and the whole expansion, against the real registry (a subtree of the
// test's own).

#include "kdrcmn/RegistryTree.h"
#include "kdrcmn/ZvExpandEnvironmentString.h"
#include "kdrcmn/ZvExpandQrexUrl.h"
#include "kdrcmn/ZvSubstitution.h"
#include "kdrcmn/ZvVolatileSubstitute.h"
#include "support/CapturingLogger.h"
#include "wrappers/ComOwners.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QuillonTest {
namespace {

// Log level at which the expansion writes its "external URL detected" note; ExpansionTexts uses it
// to select records.
constexpr DWORD kLevelNormal = 1;
// Log level at which the expansion writes its result and its stage failures, as the
// LogsTheExpansionUnderItsOwnName and FailuresOfEachStage tests expect.
constexpr DWORD kLevelWarning = 2;
const wchar_t* const kSubstitute = L"KDR\\AppInfo\\Substitute";
// QueryParams sits below the substitution key, so its values are read from a subkey of the key
// that holds the variables.
const wchar_t* const kQueryParams = L"KDR\\AppInfo\\Substitute\\QueryParams";

using Values = std::vector<std::pair<std::wstring, std::wstring>>;

// With an empty list no value is written at all, which is how a case in RunExpansionCases leaves
// QueryParams out of the tree.
void WriteValues(const RegistryTree& tree, const wchar_t* key, const Values& values)
{
    for (const auto& [name, text] : values) {
        tree.setText(key, name, text);
    }
}

// Expansion as the module asks for it: the size first, then into a buffer of
// exactly that size. Both calls must agree.
DWORD Expand(const RegistryTree& tree, const std::wstring& input, std::wstring& output)
{
    const ZvProductRegistry& registry = tree.registry();
    DWORD size = 0;
    // A null buffer with size 0 only asks for the needed size; the two flags at 1 include the
    // query parameters, since with both at 0 the SizesAndBuffers test gets the size without them.
    const DWORD sized = ZvExpandEnvironmentStringEx(registry.substitute.c_str(), input.c_str(), 1, 0, nullptr, &size,
                                                    1, registry);
    if (sized != ERROR_SUCCESS) {
        return sized;
    }
    // Filled with '#' so that any unit the second call leaves unwritten stays visible, and sized
    // exactly as the first call reported, with no spare room.
    std::wstring buffer(size, L'#');
    DWORD filledSize = size;
    const DWORD filled = ZvExpandEnvironmentStringEx(registry.substitute.c_str(), input.c_str(), 1, 0, &buffer[0],
                                                     &filledSize, 1, registry);
    EXPECT_EQ(size, filledSize) << "the needed size of both calls";
    if (filled == ERROR_SUCCESS) {
        // The reported size counts the terminator: for "p/en?affid=0", 12 units and the null give
        // 13, and the null lands at index 12.
        EXPECT_EQ(L'\0', buffer[size - 1]) << "terminated in the last unit";
        // Taking c_str() stops the copy at the first null; on failure output keeps what the caller
        // passed in.
        output = buffer.c_str();
    }
    return filled;
}

TEST(SplitRootKeyTest, TakesTheRootFromTheFirstPartOrDefaultsToLocalMachine)
{
    // 258 units of subkey plus its null make 259; the cases below show that 260 is accepted and
    // 261 is refused.
    const std::wstring longRest(258, L'k');
    const struct {
        std::wstring path;
        bool ok;
        HKEY root;
        std::wstring subkey;
    } cases[] = {
        {L"HKCU\\Software\\X", true, HKEY_CURRENT_USER, L"Software\\X"},
        {L"hkey_current_user\\S", true, HKEY_CURRENT_USER, L"S"},
        {L"HKCR\\CLSID", true, HKEY_CLASSES_ROOT, L"CLSID"},
        {L"HKEY_CLASSES_ROOT\\CLSID", true, HKEY_CLASSES_ROOT, L"CLSID"},
        {L"hkcc\\System", true, HKEY_CURRENT_CONFIG, L"System"},
        {L"HKEY_CURRENT_CONFIG\\System", true, HKEY_CURRENT_CONFIG, L"System"},
        {L"HKLM\\SOFTWARE\\Zelvora", true, HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zelvora"},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE", true, HKEY_LOCAL_MACHINE, L"SOFTWARE"},
        {L"HKU\\.DEFAULT", true, HKEY_USERS, L".DEFAULT"},
        {L"HKEY_USERS\\.DEFAULT", true, HKEY_USERS, L".DEFAULT"},
        {L"SOFTWARE\\Zelvora\\KDR", true, HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zelvora\\KDR"},
        {L"HKXX\\A", true, HKEY_LOCAL_MACHINE, L"HKXX\\A"},
        {L"HKLM\\" + longRest, true, HKEY_LOCAL_MACHINE, longRest},                // 259 units
        {L"HKLM\\" + longRest + L"k", true, HKEY_LOCAL_MACHINE, longRest + L"k"},  // 260 units
        {L"HKLM\\" + longRest + L"kk", false, nullptr, L""},                        // 261 units
        {L"HKLM\\", false, nullptr, L""},
        {L"SOFTWARE\\", false, nullptr, L""},
        {L"HKLM", false, nullptr, L""},
        {L"", false, nullptr, L""},
    };
    // Each call starts from poisoned outputs, so a refused path must leave both the subkey and the
    // root exactly as they were.
    for (const auto& c : cases) {
        std::wstring subkey = L"poison";
        HKEY root = reinterpret_cast<HKEY>(0x1234);
        EXPECT_EQ(c.ok, SplitRootKey(c.path.c_str(), subkey, root)) << testing::PrintToString(c.path);
        EXPECT_EQ(c.ok ? c.subkey : L"poison", subkey) << testing::PrintToString(c.path);
        EXPECT_EQ(c.ok ? c.root : reinterpret_cast<HKEY>(0x1234), root) << testing::PrintToString(c.path);
    }
    std::wstring subkey;
    HKEY root = nullptr;
    // A null path is refused like an empty one, before either output is looked at.
    EXPECT_FALSE(SplitRootKey(nullptr, subkey, root));
}

// One expansion in a fresh tree: the variables go to the substitution key and the parameters to
// QueryParams; expected is the return code and output the text, which stays empty on failure
// because Expand only writes it on success.
struct ExpansionCase {
    const char* name;
    Values variables;
    Values params;  // none: no QueryParams key
    std::wstring input;
    DWORD expected;
    std::wstring output;
};

// Each case in a tree of its own, with its substitution key (empty when the
// case has no variables) and QueryParams (none when it has no parameters).
void RunExpansionCases(const std::vector<ExpansionCase>& cases)
{
    // A new RegistryTree per case keeps values of one case from reaching the next.
    for (const ExpansionCase& c : cases) {
        RegistryTree tree;
        // The key is created even with no variables, so the last case of
        // VariablesThenQueryParameters sees a key without values rather than no key, and still
        // gets ERROR_INVALID_PARAMETER.
        tree.createKey(kSubstitute);
        WriteValues(tree, kSubstitute, c.variables);
        WriteValues(tree, kQueryParams, c.params);
        std::wstring output;
        EXPECT_EQ(c.expected, Expand(tree, c.input, output)) << c.name;
        EXPECT_EQ(c.output, output) << c.name;
    }
}

TEST(LinkSubstitutionTest, VariablesThenQueryParameters)
{
    // Variables are replaced first and parameters appended afterwards: "page?l=%lang%" becomes
    // "page?l=en-us", and then "&affid=0" is added because a '?' is already there.
    const Values lang = {{L"lang", L"en-us"}};
    // A parameter is skipped only when "name=" follows a '?' or '&'; "#affid=9" does not count, so
    // "?affid=0" is still appended.
    const Values params = {{L"affid", L"0"}, {L"lang", L"en"}};
    const std::vector<ExpansionCase> cases = {
        {"variable and parameter", lang, {{L"affid", L"0"}}, L"page?l=%lang%", 0, L"page?l=en-us&affid=0"},
        {"first parameter after ?", lang, params, L"page", 0, L"page?affid=0&lang=en"},
        {"only & after an existing ?", lang, params, L"page?x=1", 0, L"page?x=1&affid=0&lang=en"},
        {"present after ? not added", lang, params, L"page?affid=9", 0, L"page?affid=9&lang=en"},
        {"present after & not added", lang, params, L"page?x=1&lang=fr", 0, L"page?x=1&lang=fr&affid=0"},
        {"presence is case-sensitive", lang, params, L"page?AFFID=9", 0, L"page?AFFID=9&affid=0&lang=en"},
        {"present without ? or & in front", lang, params, L"page#affid=9", 0, L"page#affid=9?affid=0&lang=en"},
        {"patterns are case-sensitive", lang, {}, L"p/%LANG%/%lang%", 0, L"p/%LANG%/en-us"},
        {"unknown variable kept", lang, {}, L"p/%foo%/%lang%", 0, L"p/%foo%/en-us"},
        {"every occurrence", lang, {}, L"%lang%-%lang%%lang%", 0, L"en-us-en-usen-us"},
        {"a value may hold a later pattern", {{L"a", L"<%b%>"}, {L"b", L"x"}}, {}, L"%a%", 0, L"<x>"},
        {"an earlier pattern is not rescanned", {{L"a", L"x"}, {L"b", L"<%a%>"}}, {}, L"%b%", 0, L"<%a%>"},
        {"empty value", {{L"gone", L""}}, {}, L"a%gone%b", 0, L"ab"},
        {"no variables at all", {}, params, L"page", ERROR_INVALID_PARAMETER, L""},
    };
    // The two "pattern" cases depend on the variables being replaced one after another in the
    // order they were written: a value may bring in a pattern that is replaced later, but one
    // already replaced is not looked for again.
    RunExpansionCases(cases);
}

TEST(LinkSubstitutionTest, ValuesOfOtherTypesAndMissingKeys)
{
    // The fresh tree has no substitution key, so the first expansion fails with
    // ERROR_INVALID_PARAMETER before any value is read.
    RegistryTree tree;
    std::wstring output;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, Expand(tree, L"page", output)) << "no substitution key";
    tree.setText(kSubstitute, L"lang", L"en-us");
    // REG_EXPAND_SZ and DWORD values are passed over in both keys: %path% and %count% stay as they
    // are, and the numeric affid adds no parameter while the text lcid does.
    tree.setText(kSubstitute, L"path", L"%lang%", REG_EXPAND_SZ);
    tree.setNumber(kSubstitute, L"count", 3);
    tree.setNumber(kQueryParams, L"affid", 7);
    tree.setText(kQueryParams, L"lcid", L"1033");
    EXPECT_EQ(0u, Expand(tree, L"p/%lang%/%path%/%count%", output));
    EXPECT_EQ(L"p/en-us/%path%/%count%?lcid=1033", output) << "only REG_SZ values take part";
}

TEST(LinkSubstitutionTest, BoundsOfValuesPatternsAndParameters)
{
    // Each limit is tested at one unit below, at the limit, and at one unit over it.
    RunExpansionCases({
        // A value is read into 1040 units, its null included.
        {"value 1039 units", {{L"v", std::wstring(1038, L'a')}}, {}, L"%v%", 0, std::wstring(1038, L'a')},
        {"value 1040 units", {{L"v", std::wstring(1039, L'a')}}, {}, L"%v%", 0, std::wstring(1039, L'a')},
        {"value 1041 units: skipped", {{L"v", std::wstring(1040, L'a')}}, {}, L"%v%", 0, L"%v%"},
        // "%name%" is formatted into 520 units, its null included.
        {"pattern 519 units", {{std::wstring(516, L'n'), L"x"}}, {}, L"%" + std::wstring(516, L'n') + L"%", 0, L"x"},
        {"pattern 520 units", {{std::wstring(517, L'n'), L"x"}}, {}, L"%" + std::wstring(517, L'n') + L"%", 0, L"x"},
        {"pattern 521 units: no expansion", {{std::wstring(518, L'n'), L"x"}}, {}, L"", ERROR_NOT_ENOUGH_MEMORY,
         L""},
        // "?p=value" is formatted into 520 units, its null included.
        {"parameter 519 units", {{L"x", L"y"}}, {{L"p", std::wstring(515, L'v')}}, L"u", 0,
         L"u?p=" + std::wstring(515, L'v')},
        {"parameter 520 units", {{L"x", L"y"}}, {{L"p", std::wstring(516, L'v')}}, L"u", 0,
         L"u?p=" + std::wstring(516, L'v')},
        {"parameter 521 units: skipped", {{L"x", L"y"}}, {{L"p", std::wstring(517, L'v')}, {L"q", L"1"}}, L"u", 0,
         L"u?q=1"},
    });
}

// Checks the size protocol of the full expansion and of its two stages on their own.
TEST(LinkSubstitutionTest, SizesAndBuffers)
{
    RegistryTree tree;
    tree.setText(kSubstitute, L"lang", L"en");
    tree.setText(kQueryParams, L"affid", L"0");
    const ZvProductRegistry& registry = tree.registry();
    const wchar_t* key = registry.substitute.c_str();
    const std::wstring expected = L"p/en?affid=0";  // 12 units and the null
    // 13 units: "p/en?affid=0" is 12 and the null adds one.
    const DWORD needed = static_cast<DWORD>(expected.size() + 1);

    wchar_t buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // One unit short: the call reports ERROR_MORE_DATA and overwrites size with the 13 it needs.
    DWORD size = needed - 1;
    EXPECT_EQ(ERROR_MORE_DATA, ZvExpandEnvironmentStringEx(key, L"p/%lang%", 1, 0, buffer, &size, 1, registry));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(L'#', buffer[0]) << "a buffer too small stays untouched";
    size = needed;
    EXPECT_EQ(0u, ZvExpandEnvironmentStringEx(key, L"p/%lang%", 1, 0, buffer, &size, 1, registry));
    EXPECT_EQ(expected, buffer);
    // buffer[13] is the first unit past the needed size, so it must still hold the fill.
    EXPECT_EQ(L'#', buffer[needed]) << "nothing written past the needed size";
    size = 0;
    // With both flags at 0 no parameters are appended: "p/en" plus the null is 5.
    EXPECT_EQ(0u, ZvExpandEnvironmentStringEx(key, L"p/%lang%", 0, 0, nullptr, &size, 0, registry));
    EXPECT_EQ(5u, size) << "without the parameters";
    // A null key, a null input or a null size pointer is refused; a null buffer alone is not,
    // since that is the size query.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              ZvExpandEnvironmentStringEx(nullptr, L"p", 1, 0, nullptr, &size, 1, registry));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, ZvExpandEnvironmentStringEx(key, nullptr, 1, 0, nullptr, &size, 1, registry));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, ZvExpandEnvironmentStringEx(key, L"p", 1, 0, nullptr, nullptr, 1, registry));

    // The two stages on their own, with the same size rules.
    const std::wstring fullKey = L"HKLM\\" + registry.substitute;
    size = 0;
    // The stages take a full path with its root, which SplitRootKey splits, and read through the
    // product's reader.
    EXPECT_EQ(0u, SubstituteVariables(fullKey.c_str(), L"p/%lang%", 0, nullptr, &size, *registry.reader));
    EXPECT_EQ(5u, size);
    size = 4;
    EXPECT_EQ(ERROR_MORE_DATA, SubstituteVariables(fullKey.c_str(), L"p/%lang%", 0, buffer, &size, *registry.reader));
    EXPECT_EQ(5u, size);
    size = 1;
    // "p?affid=0" is 9 units, 10 with the null; a size of 9 in the next call is one short.
    EXPECT_EQ(0u, AppendQueryParams(fullKey.c_str(), L"p", 0, nullptr, &size, *registry.reader));
    EXPECT_EQ(10u, size) << "p?affid=0";
    size = 9;
    EXPECT_EQ(ERROR_MORE_DATA, AppendQueryParams(fullKey.c_str(), L"p", 0, buffer, &size, *registry.reader));
    EXPECT_EQ(10u, size);

    // A key without values: nothing written, not even the size.
    tree.createKey(L"Empty");
    // The poison value 77 shows that a key without values returns success without touching size,
    // unlike the full expansion, which fails in that case.
    size = 77;
    EXPECT_EQ(0u, SubstituteVariables(tree.path(L"Empty").c_str(), L"p", 0, buffer, &size, *registry.reader));
    EXPECT_EQ(77u, size);
}

// Texts of the records that the expansion itself wrote at the level.
std::vector<std::wstring> ExpansionTexts(const LogCapture& log, DWORD level)
{
    std::vector<std::wstring> texts;
    for (const LogRecord& record : log.records()) {
        // Only records from ZvExpandQrexUrl count, so log lines written by other functions during
        // the expansion do not change the result.
        if (record.level == level && record.function == L"ZvExpandQrexUrl") {
            // Every record the expansion writes must name kdrcmn.cpp as its source file.
            EXPECT_EQ(L"kdrcmn.cpp", record.file);
            texts.push_back(record.text);
        }
    }
    return texts;
}

// The whole expansion of a product link.
class ExpandQrexUrlTest : public ::testing::Test {
protected:
    // Base links, a numeric link, and a partner override that redefines only "home":
    // "substlink:home" resolves to the partner's value, while "help" falls back to the base link.
    void SetUp() override
    {
        tree_.setText(L"KDR\\Settings\\Links", L"home", L"https://base.test/home?l=%lang%");
        tree_.setText(L"KDR\\Settings\\Links", L"help", L"https://base.test/help");
        tree_.setNumber(L"KDR\\Settings\\Links", L"number", 3);
        tree_.setNumber(L"KDR\\overrides\\partner", L"priority", 5);
        tree_.setText(L"KDR\\overrides\\partner\\Settings\\Links", L"home", L"https://partner.test/%lang%");
        tree_.setText(kSubstitute, L"lang", L"en-us");
        tree_.setText(kQueryParams, L"affid", L"0");
    }

    // Wraps ZvExpandQrexUrl and checks that a failure leaves no result behind.
    DWORD expand(const wchar_t* url, std::wstring& output)
    {
        Tessel::CoTaskMem<wchar_t> expanded;
        *expanded.put() = reinterpret_cast<wchar_t*>(0x1);  // poison: must be cleared
        const DWORD result = ZvExpandQrexUrl(url, expanded.put(), tree_.registry());
        if (result != ERROR_SUCCESS) {
            // Release drops the pointer so the owner never frees the poison value if the call
            // failed without clearing it.
            EXPECT_EQ(nullptr, expanded.get()) << "no result on failure";
            (void)expanded.release();
            return result;
        }
        output = expanded.get();
        return result;
    }

    RegistryTree tree_;
};

TEST_F(ExpandQrexUrlTest, LinksAndPlainUrls)
{
    // "h" plus 258 units is 259, 260 with the null; the three links below sit at one unit under,
    // at, and over the 260 limit.
    const std::wstring link = std::wstring(258, L'l');
    tree_.setText(L"KDR\\Settings\\Links", L"259", L"h" + link.substr(1));        // 259 units with the null
    tree_.setText(L"KDR\\Settings\\Links", L"260", L"h" + link);                  // 260 units
    tree_.setText(L"KDR\\Settings\\Links", L"261", L"h" + link + L"l");           // 261 units
    const struct {
        const wchar_t* url;
        DWORD expected;
        std::wstring output;
    } cases[] = {
        {L"substlink:help", 0, L"https://base.test/help?affid=0"},
        {L"substlink:home", 0, L"https://partner.test/en-us?affid=0"},
        {L"SubstLink:home", 0, L"https://partner.test/en-us?affid=0"},
        {L"https://plain.test/%lang%?x=1", 0, L"https://plain.test/en-us?x=1&affid=0"},
        {L"substlink:nope", 0x80004005, L""},
        {L"substlink:number", 0x8007065E, L""},
        {L"substlink:259", 0, L"h" + link.substr(1) + L"?affid=0"},
        {L"substlink:260", 0, L"h" + link + L"?affid=0"},
        {L"substlink:261", 0x800700EA, L""},
    };
    for (const auto& c : cases) {
        std::wstring output;
        EXPECT_EQ(c.expected, expand(c.url, output)) << testing::PrintToString(c.url);
        EXPECT_EQ(c.output, output) << testing::PrintToString(c.url);
    }
}

TEST_F(ExpandQrexUrlTest, LogsTheExpansionUnderItsOwnName)
{
    LogCapture log;
    std::wstring output;
    ASSERT_EQ(0u, expand(L"substlink:home", output));
    // The single warning record holds the link text as read, before any variable is replaced, and
    // the final URL.
    EXPECT_EQ(std::vector<std::wstring>{L"url https://partner.test/%lang% has been expanded to "
                                        L"https://partner.test/en-us?affid=0"},
              ExpansionTexts(log, kLevelWarning));
}

TEST_F(ExpandQrexUrlTest, ExternalUrlLinksAreRefusedInAnyCase)
{
    // The extURL verb is matched in any case of both the prefix and the verb, and is always
    // refused.
    for (const wchar_t* url : {L"substlink:extURL::https://x.test/", L"SUBSTLINK:EXTurl::x"}) {
        LogCapture log;
        std::wstring output;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, expand(url, output)) << testing::PrintToString(url);
        EXPECT_EQ(std::vector<std::wstring>{L"CZvUtil::ZvExpandQrexUrl APP_EXTERNAL_URL detected."},
                  ExpansionTexts(log, kLevelNormal));
        EXPECT_EQ(std::vector<std::wstring>{L"CZvUtil::ZvExpandQrexUrl APP_EXTERNAL_URL detected, but uknown verb "
                                            L"passed."},
                  ExpansionTexts(log, kLevelWarning));
        // Exactly the normal note and the warning: no other record from any function is written.
        EXPECT_EQ(2u, log.records().size()) << "nothing else happened";
    }
}

TEST_F(ExpandQrexUrlTest, FailuresOfEachStage)
{
    std::wstring output;
    wchar_t* expanded = nullptr;
    // A null URL or a null result pointer is refused before the registry is read.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, ZvExpandQrexUrl(nullptr, &expanded, tree_.registry()));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, ZvExpandQrexUrl(L"x", nullptr, tree_.registry()));

    {
        LogCapture log;
        tree_.removeKey(kSubstitute);
        tree_.createKey(kSubstitute);
        // Emptying the substitution key makes the environment stage fail, and the log shows the
        // same code the call returned.
        EXPECT_EQ(ERROR_INVALID_PARAMETER, expand(L"substlink:help", output)) << "substitution key without values";
        EXPECT_EQ(std::vector<std::wstring>{L"CZvUtil::ZvExpandEnvironmentStringEx failed - error 87"},
                  ExpansionTexts(log, kLevelWarning));
    }
    {
        LogCapture log;
        // With Links removed from both the base settings and the overrides, resolving the link
        // fails; the message is logged at the normal level, by a function other than the
        // expansion.
        tree_.removeKey(L"KDR\\Settings\\Links");
        tree_.removeKey(L"KDR\\overrides");
        EXPECT_EQ(0x80004005u, expand(L"substlink:help", output)) << "no Links key";
        EXPECT_EQ(std::vector<std::wstring>{L"Couldn't open key 'Links' in any hives"}, log.texts(kLevelNormal));
    }
    {
        // A vendor key that does not exist: the expansion stops at it.
        const ZvProductRegistry missing(L"Zelvora\\QuillonTest\\no-such-vendor", *tree_.registry().reader);
        LogCapture log;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, ZvExpandQrexUrl(L"https://x.test/", &expanded, missing));
        EXPECT_EQ(nullptr, expanded);
        EXPECT_EQ(std::vector<std::wstring>{L"CZvUtil::ZvExpandEnvironmentStringEx failed - error 2"},
                  ExpansionTexts(log, kLevelWarning));
    }
}

// The copy of the substitution values made once per system start.
class VolatileSubstituteTest : public ::testing::Test {
protected:
    // Only some names are copied: domain, lang and the numeric affid from the substitution key,
    // and lang and langid from QueryParams; "other" and "extra" show that the rest are left out.
    void SetUp() override
    {
        tree_.setText(kSubstitute, L"domain", L"quillon.test");
        tree_.setText(kSubstitute, L"lang", L"en-us");
        tree_.setNumber(kSubstitute, L"affid", 42);
        tree_.setText(kSubstitute, L"other", L"not copied");
        tree_.setText(kQueryParams, L"lang", L"en");
        tree_.setText(kQueryParams, L"langid", L"9");
        tree_.setText(kQueryParams, L"extra", L"not copied");
    }

    // Any key other than the kSubstitute pointer, compared by address rather than by text, reads
    // from the copy of QueryParams.
    std::optional<std::wstring> copied(const wchar_t* key, const wchar_t* name, DWORD* type = nullptr) const
    {
        return tree_.read(std::wstring(L"Volatile\\") + (key == kSubstitute ? L"KDR\\Substitute"
                                                                             : L"KDR\\Substitute\\QueryParams"),
                          name, type);
    }

    // What a system restart does to the volatile key.
    void restart() const { tree_.removeKey(L"Volatile"); }

    RegistryTree tree_;
};

TEST_F(VolatileSubstituteTest, MadeByTheFirstExpansionAndKeptUntilRestart)
{
    std::wstring output;
    // The first expansion in a tree with no volatile key makes the copy on its way.
    ASSERT_EQ(0u, Expand(tree_, L"p", output));
    EXPECT_EQ(L"quillon.test", copied(kSubstitute, L"domain"));
    EXPECT_EQ(L"en-us", copied(kSubstitute, L"lang"));
    DWORD type = REG_NONE;
    // The numeric affid comes back as the text "42", while its stored type stays REG_DWORD.
    EXPECT_EQ(L"42", copied(kSubstitute, L"affid", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type) << "the copy keeps the type";
    // lcid was never set in the source, so the copy has no such value.
    EXPECT_EQ(std::nullopt, copied(kSubstitute, L"lcid")) << "missing: not copied";
    EXPECT_EQ(std::nullopt, copied(kSubstitute, L"other"));
    EXPECT_EQ(L"en", copied(kQueryParams, L"lang"));
    EXPECT_EQ(L"9", copied(kQueryParams, L"langid"));
    EXPECT_EQ(std::nullopt, copied(kQueryParams, L"extra"));

    tree_.setText(kSubstitute, L"lang", L"de-de");
    // Starts as true, so the false that follows must have been written by the call.
    bool made = true;
    // The copy already exists, so the call succeeds without copying again, and the new "de-de"
    // does not reach it.
    EXPECT_EQ(0u, ZvMakeVolatileSubstitute(tree_.registry(), &made));
    EXPECT_FALSE(made);
    EXPECT_EQ(L"en-us", copied(kSubstitute, L"lang")) << "unchanged until the next start";

    restart();
    // After the volatile key is removed, the next call copies again and picks up the current
    // values.
    EXPECT_EQ(0u, ZvMakeVolatileSubstitute(tree_.registry(), &made));
    EXPECT_TRUE(made);
    EXPECT_EQ(L"de-de", copied(kSubstitute, L"lang"));
}

TEST_F(VolatileSubstituteTest, ConcurrentFirstCallsCopyOnce)
{
    // Eight threads are started together in each of 25 rounds; each round starts from a removed
    // copy.
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        restart();
        // A manual-reset event, so a single SetEvent releases every waiting thread at once and
        // makes the calls overlap.
        Tessel::UniqueKernelHandle start(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(start.valid());
        std::atomic<int> copies{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The lambda captures by reference; every thread is joined below, before the event,
            // the counters and the tree are used again.
            threads.emplace_back([&] {
                ::WaitForSingleObject(start.get(), INFINITE);
                bool made = false;
                if (ZvMakeVolatileSubstitute(tree_.registry(), &made) != ERROR_SUCCESS) {
                    ++failures;
                }
                copies += made ? 1 : 0;
            });
        }
        ::SetEvent(start.get());
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(0, failures.load()) << "round " << round;
        // Exactly one thread in each round reports that it made the copy, and no call fails.
        EXPECT_EQ(1, copies.load()) << "round " << round;
    }
    // No value was changed between rounds, so the copy still holds the lang written in SetUp.
    EXPECT_EQ(L"en-us", copied(kSubstitute, L"lang"));
}

}  // namespace
}  // namespace QuillonTest
