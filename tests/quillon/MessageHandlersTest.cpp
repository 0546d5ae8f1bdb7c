/*
 * Drives each request handler of the module directly through a member-function pointer. For each
 * request it checks three things: the calls made on the strict UI, COM and registry substitutes,
 * the boolean returned, and the Error records logged. Each test lists HandlerCase rows and hands
 * them to run, which reuses one module built from the compiled-in mapping. Between rows, run
 * clears the substitutes' expectations so that a leftover expectation cannot carry into the next
 * row. Helper lambdas build the expectation setters, and a null setter means the row allows no
 * substitute call at all.
 */
#include "quillon/QuillonFixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace QuillonTest;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::StrEq;

using Handler = bool (Tessel::QuillonImpl::*)(const std::wstring&) const;
using Records = std::vector<std::wstring>;

// One request handed to a handler: the payload, what the UI substitutes
// expect, the result, and the Error records in order.
struct HandlerCase {
    // Shown by SCOPED_TRACE, so a failed check names its row.
    const char* name;
    Handler handler;
    const wchar_t* payload;
    // Runs before the handler is called, to set the substitute expectations; when left empty, the
    // strict substitutes reject any call.
    std::function<void(QuillonFixture&)> expect;
    bool result;
    // Texts of the level-4 records, in the order the handler logged them; empty when the request
    // succeeds without complaint.
    Records errors;
};

class HandlersTest : public QuillonFixture {
protected:
    // All rows share one mapped module; only the substitutes' expectations are reset between rows.
    void run(const std::vector<HandlerCase>& cases)
    {
        auto module = makeMappedModule();
        for (const HandlerCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.expect) {
                c.expect(*this);
            }
            // Built after the expectations are set and just before the call, so only the records
            // of this one handler call are compared.
            LogCapture log;
            EXPECT_EQ(((*module).*c.handler)(c.payload), c.result);
            // The level-4 list must match in content and order. The verifications that follow both
            // check that each expected call happened and remove the expectations before the next
            // row.
            EXPECT_EQ(log.texts(4), c.errors);
            ::testing::Mock::VerifyAndClearExpectations(ui.get());
            ::testing::Mock::VerifyAndClearExpectations(com.get());
            ::testing::Mock::VerifyAndClearExpectations(registry.get());
        }
    }
};

// Builds a setter expecting exactly one OpenInternal call with the given page id. rc is what the
// UI returns; the default 0 is taken as success. The page-id pointer is captured by value, so the
// string it points to must outlive the row.
auto OpenInternal(const wchar_t* pageId, DWORD rc = 0)
{
    return [=](QuillonFixture& f) { EXPECT_CALL(*f.ui, OpenInternal(StrEq(pageId))).WillOnce(Return(rc)); };
}

// Member pointers shared by the tests; each takes the payload text and returns whether the request
// was carried out.
const Handler kShowScreen = &Tessel::QuillonImpl::showScreenMessageHandler;
const Handler kShowWithPageID = &Tessel::QuillonImpl::showWithPageIDMessageHandler;
const Handler kShowWithResource = &Tessel::QuillonImpl::showWithResourceMessageHandler;
const Handler kShowInContainer = &Tessel::QuillonImpl::showInContainerMessageHandler;
const Handler kOpenUrl = &Tessel::QuillonImpl::openUrl;

// The name member is looked up in the mapping and the page id it maps to goes to OpenInternal; the
// parameters member plays no part in that call.
TEST_F(HandlersTest, ShowScreen)
{
    // Shared by a missing name and a non-object root: both fail the lookup as "not found", then
    // log the two handler records.
    const Records nameMissing = {L"Failed to get string member, not found",
                                 L"Message payload invalid, unable to get 'name' member",
                                 L"Failed to process show screen message"};
    // A missing parameters member is logged but does not stop the handler, so it comes first in
    // rows that go on to the lookup without one.
    const std::wstring noParameters = L"Failed to get string member, not found";
    // Worked rows: "firewall.settings" maps to firewall_settings. "Support" finds nothing because
    // the lookup is case-sensitive and the mapping holds "support". A UI return of 0x80004005 is
    // logged as its signed value -2147467259. A trailing "{}" after a complete object, and an
    // empty payload, both fail parsing before any lookup.
    run({
        {"mapped", kShowScreen, L"{\"name\": \"firewall.settings\", \"parameters\": \"\"}",
         OpenInternal(L"firewall_settings"), true, {}},
        {"parameters not passed on", kShowScreen, L"{\"name\": \"parental_controls.settings\", \"parameters\": \"x=1\"}",
         OpenInternal(L"kpc_settings"), true, {}},
        {"case matters", kShowScreen, L"{\"name\": \"Support\"}", nullptr, false,
         {noParameters, L"No command for 'Support' found"}},
        {"ui fails", kShowScreen, L"{\"name\": \"support\"}", OpenInternal(L"help_support", 0x80004005), false,
         {noParameters, L"Failed to call OpenInternal with error: -2147467259"}},
        {"name missing", kShowScreen, L"{\"parameters\": \"\"}", nullptr, false, nameMissing},
        {"root not an object", kShowScreen, L"[\"name\"]", nullptr, false, nameMissing},
        {"name empty", kShowScreen, L"{\"name\": \"\"}", nullptr, false,
         {L"Failed to get string member, empty", L"Message payload invalid, unable to get 'name' member",
          L"Failed to process show screen message"}},
        {"not parsable", kShowScreen, L"{\"name\": \"support\"} {}", nullptr, false,
         {L"String is not valid JSON, 2", L"Message payload invalid, not parsable",
          L"Failed to process show screen message"}},
        {"empty payload", kShowScreen, L"", nullptr, false,
         {L"String empty, not valid JSON", L"Message payload invalid, not parsable",
          L"Failed to process show screen message"}},
    });
}

// The page-id handler passes page_id to OpenInternal as given, without the mapping, so an unknown
// id still reaches the UI and only the UI's return code decides the result.
TEST_F(HandlersTest, ShowWithPageIDAndResource)
{
    // Setter expecting one OpenApp call with exactly this link.
    auto openApp = [](const wchar_t* link, DWORD rc = 0) {
        return [=](QuillonFixture& f) { EXPECT_CALL(*f.ui, OpenApp(StrEq(link))).WillOnce(Return(rc)); };
    };
    // The resource link is the fixed prefix plus resource_name, then '?' and the parameters only
    // when they are non-empty. So "main" with "a=1" ends in ::main?a=1, while empty or missing
    // parameters end in ::main. Missing parameters are logged but not fatal; that row fails only
    // because OpenApp returns 2. A numeric page_id is refused as not a string before any UI call.
    run({
        {"page id", kShowWithPageID, L"{\"page_id\": \"vul_main\"}", OpenInternal(L"vul_main"), true, {}},
        {"page id unmapped", kShowWithPageID, L"{\"page_id\": \"anything\"}", OpenInternal(L"anything", 5), false,
         {L"Failed to call OpenInternal with anything, error: 5"}},
        {"page id mistyped", kShowWithPageID, L"{\"page_id\": 3}", nullptr, false,
         {L"Failed to get string member, not string type",
          L"Message payload for show with page id is invalid, unable to get 'page_id' member",
          L"Message payload invalid"}},
        {"resource with parameters", kShowWithResource, L"{\"resource_name\": \"main\", \"parameters\": \"a=1\"}",
         openApp(L"zvknownapp:uihost::qrex://kdrjsres.dll::main?a=1"), true, {}},
        {"resource, empty parameters", kShowWithResource, L"{\"resource_name\": \"main\", \"parameters\": \"\"}",
         openApp(L"zvknownapp:uihost::qrex://kdrjsres.dll::main"), true, {}},
        {"resource, no parameters", kShowWithResource, L"{\"resource_name\": \"main\"}",
         openApp(L"zvknownapp:uihost::qrex://kdrjsres.dll::main", 2), false,
         {L"Failed to get string member, not found", L"Failed to call OpenApp with error: 2"}},
        {"resource missing", kShowWithResource, L"{}", nullptr, false,
         {L"Failed to get string member, not found", L"Invalid payload, unable to get 'resource_name' member",
          L"Failed to process show with resource message"}},
    });
}

// An int launch_point goes to SetLaunchPoint before the container opens. Anything else is logged
// and skipped without failing the request.
TEST_F(HandlersTest, ShowInContainerAndItsLaunchPoint)
{
    // Setter expecting one OpenUrlInContainer call with both texts matched exactly.
    auto container = [](const wchar_t* link, const wchar_t* parameters, DWORD rc = 0) {
        return [=](QuillonFixture& f) {
            EXPECT_CALL(*f.ui, OpenUrlInContainer(StrEq(link), StrEq(parameters))).WillOnce(Return(rc));
        };
    };
    // InSequence requires SetLaunchPoint to come before OpenUrlInContainer; recorded is what
    // SetLaunchPoint returns.
    auto launchThenContainer = [=](int launchPoint, bool recorded) {
        return [=](QuillonFixture& f) {
            ::testing::InSequence order;
            EXPECT_CALL(*f.ui, SetLaunchPoint(launchPoint)).WillOnce(Return(recorded));
            container(L"l", L"p")(f);
        };
    };
    // The single record for a launch_point that is present but not an int.
    const std::wstring notInt = L"Failed to get int member, not int type";
    // Traced rows: 7 and -7 both reach SetLaunchPoint; when it returns false for -7, the handler
    // logs the value and still returns true. 7.0 (a double), 2147483648 (one past 2147483647, the
    // largest int) and "7" (a string) are each refused as not int. In those rows SetLaunchPoint is
    // never called and the container still opens. Missing parameters become an empty text, while a
    // missing link stops the handler before any UI call.
    run({
        {"launch point 7", kShowInContainer, L"{\"link\": \"l\", \"parameters\": \"p\", \"launch_point\": 7}",
         launchThenContainer(7, true), true, {}},
        {"launch point -7 not recorded", kShowInContainer,
         L"{\"link\": \"l\", \"parameters\": \"p\", \"launch_point\": -7}", launchThenContainer(-7, false), true,
         {L"Failed to set launch point value: -7"}},
        {"launch point 7.0", kShowInContainer, L"{\"link\": \"l\", \"parameters\": \"p\", \"launch_point\": 7.0}",
         container(L"l", L"p"), true, {notInt}},
        {"launch point 2147483648", kShowInContainer,
         L"{\"link\": \"l\", \"parameters\": \"p\", \"launch_point\": 2147483648}", container(L"l", L"p"), true,
         {notInt}},
        {"launch point \"7\"", kShowInContainer, L"{\"link\": \"l\", \"parameters\": \"p\", \"launch_point\": \"7\"}",
         container(L"l", L"p"), true, {notInt}},
        {"no launch point, no parameters", kShowInContainer, L"{\"link\": \"l\"}", container(L"l", L"", 7), false,
         {L"Failed to get string member, not found", L"Failed to get int member, not found",
          L"Failed to call OpenUrlInContainer with error: 7"}},
        {"link missing", kShowInContainer, L"{\"launch_point\": 1}", nullptr, false,
         {L"Failed to get string member, not found", L"Mapping definition invalid, unable to get link member",
          L"Failed to process show in container message"}},
    });
}

// Whatever ExpandQrexUrl returns, any non-null text it hands out through its second argument must
// reach CoTaskMemFree once, and nothing is freed when it hands out null.
TEST_F(HandlersTest, ShowInBrowserFreesTheExpandedUrlOnEveryPath)
{
    // Static, so the address handed out by the expansion is the same one that the ExecuteUrl and
    // CoTaskMemFree expectations match in every row.
    static wchar_t expandedText[] = L"https://expanded/";
    // Setter in which the expansion writes result into its out-parameter and returns rc.
    auto expand = [](DWORD rc, wchar_t* result) {
        return [=](QuillonFixture& f) {
            EXPECT_CALL(*f.ui, ExpandQrexUrl(StrEq(L"substlink:x"), _))
                .WillOnce(DoAll(::testing::SetArgPointee<1>(result), Return(rc)));
        };
    };
    // Orders the three calls: expand, execute the expanded text, free that text. executeRc is what
    // ExecuteUrl returns.
    auto expandExecuteFree = [=](DWORD executeRc) {
        return [=](QuillonFixture& f) {
            ::testing::InSequence order;
            expand(0, expandedText)(f);
            EXPECT_CALL(*f.ui, ExecuteUrl(StrEq(expandedText))).WillOnce(Return(executeRc));
            // The free is expected even when execution fails, as the "execute fails" row shows.
            EXPECT_CALL(*f.com, CoTaskMemFree(expandedText));
        };
    };
    const Handler showInBrowser = &Tessel::QuillonImpl::showInBrowserMessageHandler;
    // A zero return with a null text still counts as a failed expansion (logged with error 0), and
    // nothing is executed or freed. A failing return that still hands out text has that text freed
    // without executing it. An empty url is refused before the UI is called.
    run({
        {"executed", showInBrowser, L"{\"url\": \"substlink:x\"}", expandExecuteFree(0), true, {}},
        {"execute fails", showInBrowser, L"{\"url\": \"substlink:x\"}", expandExecuteFree(2), false,
         {L"Failed to execute url, error: 2"}},
        {"expansion fails", showInBrowser, L"{\"url\": \"substlink:x\"}", expand(0x80004005, nullptr), false,
         {L"Failed to expand any qrex arguments in url, error: -2147467259"}},
        {"expansion gives nothing", showInBrowser, L"{\"url\": \"substlink:x\"}", expand(0, nullptr), false,
         {L"Failed to expand any qrex arguments in url, error: 0"}},
        {"expansion fails but hands out text", showInBrowser, L"{\"url\": \"substlink:x\"}",
         [=](QuillonFixture& f) {
             // No ExecuteUrl expectation here, so the strict UI substitute fails the row if the
             // handler executes after a failed expansion.
             expand(5, expandedText)(f);
             EXPECT_CALL(*f.com, CoTaskMemFree(expandedText));
         },
         false, {L"Failed to expand any qrex arguments in url, error: 5"}},
        {"url empty", showInBrowser, L"{\"url\": \"\"}", nullptr, false,
         {L"Failed to get string member, empty", L"Mapping definition invalid, unable to get url member",
          L"Failed to process show in browser message"}},
    });
}

// openUrl reads url and parameters as texts and destination and web_overlay_option as numbers,
// then passes all four to the UI's OpenUrl.
TEST_F(HandlersTest, OpenUrl)
{
    // Setter expecting one OpenUrl call; destination and overlay are matched by value.
    auto open = [](const wchar_t* url, DWORD destination, DWORD overlay, const wchar_t* parameters, DWORD rc = 0) {
        return [=](QuillonFixture& f) {
            EXPECT_CALL(*f.ui, OpenUrl(StrEq(url), destination, overlay, StrEq(parameters))).WillOnce(Return(rc));
        };
    };
    // Shared by the -1 and 1.5 rows, which are both refused; 4294967295, the largest DWORD, is
    // accepted in the full row.
    const Records destination = {L"Invalid payload, unable to get 'destination' member",
                                 L"Failed to process openUrl message"};
    // An empty url is not refused: it reaches OpenUrl. A missing parameters member goes out as an
    // empty text with no "not found" record, so the only record in that row comes from UI code 9.
    // An array root fails at the first member read, url. An empty payload fails parsing with the
    // OpenUrl-specific record.
    run({
        {"full", kOpenUrl,
         L"{\"url\": \"https://a/\", \"destination\": 4294967295, \"web_overlay_option\": 2, \"parameters\": \"q\"}",
         open(L"https://a/", 4294967295u, 2, L"q"), true, {}},
        {"empty url, no parameters", kOpenUrl, L"{\"url\": \"\", \"destination\": 0, \"web_overlay_option\": 0}",
         open(L"", 0, 0, L"", 9), false, {L"Failed to call OpenUrl with error: 9"}},
        {"destination -1", kOpenUrl, L"{\"url\": \"u\", \"destination\": -1, \"web_overlay_option\": 0}", nullptr,
         false, destination},
        {"destination 1.5", kOpenUrl, L"{\"url\": \"u\", \"destination\": 1.5, \"web_overlay_option\": 0}", nullptr,
         false, destination},
        {"overlay missing", kOpenUrl, L"{\"url\": \"u\", \"destination\": 1}", nullptr, false,
         {L"Invalid payload, unable to get 'web_overlay_option' member", L"Failed to process openUrl message"}},
        {"root is an array", kOpenUrl, L"[{\"url\": \"u\"}]", nullptr, false,
         {L"Invalid payload, unable to get 'url' member", L"Failed to process openUrl message"}},
        {"empty payload", kOpenUrl, L"", nullptr, false,
         {L"Message payload for OpenUrl is invalid, not parsable", L"Failed to process openUrl message"}},
    });
}

// The registry substitute answers with a type and the bytes of a text.
auto ReadValue(DWORD rc, DWORD type, std::wstring text)
{
    // Expects one read of the LinkContext value under the fixed HKLM key; the three placeholders
    // match the type, data and size pointers, and the flags must be 0.
    return [=](QuillonFixture& f) {
        EXPECT_CALL(*f.registry,
                    ZvRegReadValue(HKEY_LOCAL_MACHINE,
                                   StrEq(L"SOFTWARE\\Zelvora\\KDR\\Settings\\toc\\A12341F7-A130-4447-97AD-2675F46516FB"),
                                   StrEq(L"LinkContext"), _, _, _, 0u))
            .WillOnce(Invoke([=](HKEY, const wchar_t*, const wchar_t*, DWORD* outType, void* data, DWORD* size, DWORD) {
                // The module offers 4168 bytes, that is 2084 wide characters.
                EXPECT_EQ(*size, 4168u);
                // The module asks for REG_SZ; the substitute then overwrites the type with the one
                // the row gives.
                EXPECT_EQ(*outType, static_cast<DWORD>(REG_SZ));
                *outType = type;
                const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
                std::memcpy(data, text.c_str(), bytes);
                *size = bytes;
                return rc;
            }));
    };
}

// The waymark handler never parses its payload, so "not json at all" succeeds. It opens the text
// stored under LinkContext in the container with empty parameters. An expandable-string value
// (type 2), an empty text and a failing read each fail with one record.
TEST_F(HandlersTest, ShowWaymarkReadsItsLinkFromTheRegistry)
{
    const Handler waymark = &Tessel::QuillonImpl::showInBrowserWaymark;
    const std::wstring key = L"SOFTWARE\\Zelvora\\KDR\\Settings\\toc\\A12341F7-A130-4447-97AD-2675F46516FB";
    run({
        {"opened, payload ignored", waymark, L"not json at all",
         [=](QuillonFixture& f) {
             ReadValue(0, REG_SZ, L"https://safety/")(f);
             EXPECT_CALL(*f.ui, OpenUrlInContainer(StrEq(L"https://safety/"), StrEq(L""))).WillOnce(Return(0));
         },
         true, {}},
        {"expandable string", waymark, L"", ReadValue(0, REG_EXPAND_SZ, L"x"), false,
         {L"Failed to read registry key " + key + L" key LinkContext of type 2"}},
        {"empty", waymark, L"", ReadValue(0, REG_SZ, L""), false,
         {L"Failed to read registry path " + key + L" key(empty) LinkContext"}},
        {"read fails", waymark, L"", ReadValue(2, REG_SZ, L""), false,
         {L"Failed to read registry key " + key + L" value LinkContext with error: 2"}},
    });
}

// The read fills the whole buffer with 'a', writes no terminator, and claims 10000 bytes, more
// than the 4168 offered. The url handed to the container must hold just the characters the buffer
// had.
TEST_F(HandlersTest, ShowWaymarkNeverReadsPastTheBuffer)
{
    auto module = makeMappedModule();
    EXPECT_CALL(*registry, ZvRegReadValue(_, _, _, _, _, _, _))
        .WillOnce(Invoke([](HKEY, const wchar_t*, const wchar_t*, DWORD* type, void* data, DWORD* size, DWORD) {
            // A full buffer without a terminator, and a size that claims more.
            std::fill_n(static_cast<wchar_t*>(data), *size / sizeof(wchar_t), L'a');
            *type = REG_SZ;
            *size = 10000;
            return DWORD{0};
        }));
    EXPECT_CALL(*ui, OpenUrlInContainer(_, _)).WillOnce(Invoke([](const wchar_t* url, const wchar_t*) {
        // 4168 / 2 = 2084 characters, so the text ends at the buffer's end whatever size the read
        // claims.
        EXPECT_EQ(std::wcslen(url), 2084u);
        return DWORD{0};
    }));
    EXPECT_TRUE(module->showInBrowserWaymark(L""));
}

// Each malformed payload goes to each of the six payload-parsing handlers; each call must return
// false and log at least one Error record. Because the strict substitutes are given no
// expectations, any UI, COM or registry call fails the test.
TEST_F(HandlersTest, MalformedPayloadsAreRefusedWithoutAnyUiCall)
{
    auto module = makeMappedModule();
    // 100000 opening brackets, then as many closing ones: balanced nesting of a depth every
    // handler is expected to refuse.
    const std::wstring deep = std::wstring(100000, L'[') + std::wstring(100000, L']');
    // In order: very deep nesting, lone UTF-16 surrogate escapes, an unclosed object, a name with
    // an embedded NUL, and a member with no value. The length argument of the fourth keeps the
    // characters after the NUL, which the pointer-only constructor would drop.
    const std::wstring payloads[] = {
        deep,
        L"{\"name\": \"\\uD800\", \"page_id\": \"\\uDC00x\", \"url\": \"\\uD800\"}",
        L"{\"name\": \"support\"",
        std::wstring(L"{\"name\": \"sup\0port\"}", 19),
        L"{\"name\": \"support\", \"name\": }",
    };
    // The waymark handler is left out because it ignores its payload.
    const Handler handlers[] = {kShowScreen, kShowWithPageID, kShowWithResource, kShowInContainer, kOpenUrl,
                                &Tessel::QuillonImpl::showInBrowserMessageHandler};
    for (size_t p = 0; p < std::size(payloads); ++p) {
        for (size_t h = 0; h < std::size(handlers); ++h) {
            LogCapture log;
            EXPECT_FALSE(((*module).*handlers[h])(payloads[p])) << "payload " << p << ", handler " << h;
            // The streamed indices name the payload and handler of a failing pair.
            EXPECT_FALSE(log.texts(4).empty()) << "payload " << p << ", handler " << h;
        }
    }
}

}  // namespace
