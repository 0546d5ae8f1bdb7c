// The four helper operations against the sandbox's UI helper (a real in-process
// COM server registered in the prefix), and against substitutes where the
// sandbox cannot produce the fault.

#include "kdrcmn/KDRCommon.h"
#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/kdrcmn.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace QuillonTest {
namespace {

// Levels passed to LogCapture::texts: 1 selects the Enter and Leave records, 4 the error records.
constexpr DWORD kLevelNormal = 1;
constexpr DWORD kLevelError = 4;

// One operation's calls and expected output. Each test loops over Cases(), so every check runs for
// all four operations.
struct HelperCase {
    const char* name;
    // Takes the creation function, so the substitute tests can pass their own in place of
    // ZvCreateInstance2.
    std::function<DWORD(ZvCreateInstanceFunction)> call;  // with a valid first argument
    std::function<DWORD()> callWithNull;                  // null first argument
    // Function name expected in every log record. It is also the prefix of the error texts and the
    // value name under kSandboxFailuresKey.
    const wchar_t* dispatchName;
    // Expected source file of every record; OpenApp's file differs from the other three.
    const wchar_t* sourceFile;
    std::wstring journalCall;  // the helper's journal line without its result
    std::vector<std::wstring> normalRecords;  // at level 1, result 0
};

// Built once, on the first call, as a function-local static.
const std::vector<HelperCase>& Cases()
{
    // OpenUrl passes 4294967295, the largest UI4, which the journal must show unchanged. Its null
    // last argument reaches the helper as an empty BSTR but is logged as NULL.
    static const std::vector<HelperCase> cases = {
        {"OpenInternal",
         [](ZvCreateInstanceFunction create) { return OpenInternal(L"firewall_settings", create); },
         [] { return OpenInternal(nullptr); },
         L"OpenInternal",
         L"OpenUrlInContainer.cpp",
         L"ZvKdrHelper OpenInternal(BSTR \"firewall_settings\")",
         {L"OpenInternal - Enter (firewall_settings)", L"OpenInternal - Leave. ReturnCode: 0x0"}},
        {"OpenUrl",
         [](ZvCreateInstanceFunction create) { return OpenUrl(L"https://a.test/x", 3, 4294967295u, nullptr, create); },
         [] { return OpenUrl(nullptr, 1, 2, L"p"); },
         L"OpenUrl",
         L"OpenUrlInContainer.cpp",
         L"ZvKdrHelper OpenUrl(BSTR \"https://a.test/x\", UI4 3, UI4 4294967295, BSTR \"\")",
         {L"OpenUrl - Enter (https://a.test/x, 3, 4294967295, NULL)", L"OpenUrl - Leave. ReturnCode: 0x0"}},
        {"OpenUrlInContainer",
         [](ZvCreateInstanceFunction create) { return OpenUrlInContainer(L"https://a.test/c", nullptr, create); },
         [] { return OpenUrlInContainer(nullptr, L"p"); },
         L"OpenUrlInContainer",
         L"OpenUrlInContainer.cpp",
         L"ZvKdrHelper OpenUrlInContainer(BSTR \"https://a.test/c\", BSTR \"\")",
         {L"OpenUrlInContainer - Enter (https://a.test/c, NULL)", L"OpenUrlInContainer - Leave. ReturnCode: 0x0"}},
        {"OpenApp",
         [](ZvCreateInstanceFunction create) {
             // The ü checks that non-ASCII text reaches the helper and the log unchanged.
             return OpenApp(L"zvknownapp:uihost::qrex://kdrjsres.dll::seite_\u00fc?x=1", create);
         },
         [] { return OpenApp(nullptr); },
         L"OpenApp",
         L"kdrcmn.cpp",
         L"ZvKdrHelper OpenApp(BSTR \"zvknownapp:uihost::qrex://kdrjsres.dll::seite_\u00fc?x=1\")",
         {L"OpenApp - Enter function",
          L"OpenApp(zvknownapp:uihost::qrex://kdrjsres.dll::seite_\u00fc?x=1, NULL) returned (0x00000000)",
          L"OpenApp - Leave function. ReturnCode: 0x0"}},
    };
    return cases;
}

// Every test gets a COM apartment and a prepared sandbox.
class HelperOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureSandbox(); }

    ComApartment apartment_;
};

// For each operation it expects result 0, one journal line, exactly the listed Enter and Leave
// records and no errors. Every record must carry the operation's function, its file and one shared
// line number.
TEST_F(HelperOperationsTest, EachOperationReachesTheHelperWithItsArgumentTypes)
{
    // One (file, line) pair per operation, gathered for the count check after the loop.
    std::set<std::pair<std::wstring, DWORD>> operationLines;
    for (const HelperCase& c : Cases()) {
        // LogCapture and JournalWatch are created per operation, so each operation's output is
        // checked on its own.
        LogCapture log;
        JournalWatch journal;
        // The real ZvCreateInstance2, so the call reaches the sandbox's registered helper.
        EXPECT_EQ(0u, c.call(&ZvCreateInstance2)) << c.name;
        EXPECT_EQ(std::vector<std::wstring>{c.journalCall + L" -> 0x00000000"}, journal.newLines()) << c.name;
        EXPECT_EQ(c.normalRecords, log.texts(kLevelNormal)) << c.name;
        EXPECT_TRUE(log.texts(kLevelError).empty()) << c.name;
        const std::vector<LogRecord> records = log.records();
        ASSERT_FALSE(records.empty()) << c.name;
        for (const LogRecord& record : records) {
            EXPECT_EQ(c.dispatchName, record.function) << c.name;
            EXPECT_EQ(c.sourceFile, record.file) << c.name;
            // Every record of one operation must carry the same line as its first record.
            EXPECT_EQ(records.front().line, record.line) << c.name << ": every record carries the operation's line";
        }
        operationLines.insert({records.front().file, records.front().line});
    }
    // Lines of the shared helper call would be the same for every operation.
    EXPECT_EQ(Cases().size(), operationLines.size()) << "each operation's records carry a line of its own";
}

// A null first argument gives 87 and nothing reaches the helper. One error names the parameter:
// pwszPageID for OpenInternal, pwszAppName for OpenApp, pwszUrl for the other two.
TEST_F(HelperOperationsTest, NullFirstArgumentGives87WithoutCallingTheHelper)
{
    for (const HelperCase& c : Cases()) {
        LogCapture log;
        JournalWatch journal;
        EXPECT_EQ(87u, c.callWithNull()) << c.name;
        EXPECT_TRUE(journal.newLines().empty()) << c.name;
        // For OpenUrl this builds "OpenUrl - Invalid parameter: pwszUrl is NULL".
        const std::wstring invalid = std::wstring(c.dispatchName) + L" - Invalid parameter: " +
                                     (std::wstring(c.dispatchName) == L"OpenInternal" ? L"pwszPageID"
                                      : std::wstring(c.dispatchName) == L"OpenApp"    ? L"pwszAppName"
                                                                                      : L"pwszUrl") +
                                     L" is NULL";
        EXPECT_EQ(std::vector<std::wstring>{invalid}, log.texts(kLevelError)) << c.name;
        // Only OpenApp announces itself before checking.
        const std::vector<std::wstring> expectedNormal =
            std::wstring(c.dispatchName) == L"OpenApp" ? std::vector<std::wstring>{L"OpenApp - Enter function"}
                                                       : std::vector<std::wstring>{};
        EXPECT_EQ(expectedNormal, log.texts(kLevelNormal)) << c.name;
    }
}

// Makes the helper return a failure code for one operation at a time. The operation must return
// that code unchanged and log it as its ReturnCode.
TEST_F(HelperOperationsTest, HelperFailurePassesThroughAsTheResult)
{
    constexpr DWORD kFailure = 0x80070057;  // E_INVALIDARG
    for (const HelperCase& c : Cases()) {
        // Named after the operation and scoped to this iteration, so only the current operation
        // fails.
        ScopedRegistryValue failure(kSandboxFailuresKey, c.dispatchName);
        failure.setNumber(kFailure);
        LogCapture log;
        JournalWatch journal;
        EXPECT_EQ(kFailure, c.call(&ZvCreateInstance2)) << c.name;
        // The journal shows the helper itself returned the failure.
        EXPECT_EQ(std::vector<std::wstring>{c.journalCall + L" -> 0x80070057"}, journal.newLines()) << c.name;
        // Takes the last normal record from "ReturnCode" on, so "OpenUrl - Leave. ReturnCode:
        // 0x80070057" becomes "ReturnCode: 0x80070057".
        EXPECT_EQ(L"ReturnCode: 0x80070057", log.texts(kLevelNormal).back().substr(
                                                  log.texts(kLevelNormal).back().find(L"ReturnCode")))
            << c.name;
    }
}

// With RefusePrimaryFactory set, the helper refuses the first factory interface asked for, and the
// call must still reach the helper through the other one.
TEST_F(HelperOperationsTest, FallbackFactoryInterfaceIsUsedWhenTheFirstIsRefused)
{
    ScopedRegistryValue refuse(kSandboxSettingsKey, L"RefusePrimaryFactory");
    refuse.setNumber(1);
    JournalWatch journal;
    EXPECT_EQ(0u, OpenInternal(L"fallback_page"));
    EXPECT_EQ(std::vector<std::wstring>{L"ZvKdrHelper OpenInternal(BSTR \"fallback_page\") -> 0x00000000"},
              journal.newLines());
}

// With a wrong digest listed for the helper, each operation fails with E_ACCESSDENIED and does not
// call the helper.
TEST_F(HelperOperationsTest, UntrustedFactoryModuleGivesAccessDeniedWithoutCallingTheHelper)
{
    ScopedRegistryValue helperEntry(kTrustedKey, L"ZvKdrHelper.dll");
    helperEntry.setText(L"0000000000000000000000000000000000000000000000000000000000000001");
    for (const HelperCase& c : Cases()) {
        LogCapture log;
        JournalWatch journal;
        EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), c.call(&ZvCreateInstance2)) << c.name;
        EXPECT_TRUE(journal.newLines().empty()) << c.name;
        // Why, from the check, and then that the operation gave up.
        const std::vector<std::wstring> errors = log.texts(kLevelError);
        ASSERT_EQ(2u, errors.size()) << c.name;
        // A position of 0 means the first error starts with the check's name.
        EXPECT_EQ(0u, errors[0].find(L"ZvCheckModuleTrust - ")) << c.name;
        // 0x80070005 is the E_ACCESSDENIED that the operation returned above.
        EXPECT_EQ(std::wstring(c.dispatchName) + L" - ZvCreateInstance2 IID_IZvKdrHelper failed: (0x80070005)",
                  errors[1])
            << c.name;
    }
}

// Substitutes for ZvCreateInstance2: an object without IDispatch, and one
// whose Invoke raises a C++ exception.
class FakeObject : public IDispatch {
public:
    // dispatch decides whether QueryInterface gives out IDispatch, and throws makes Invoke raise
    // an exception.
    explicit FakeObject(bool dispatch, bool throws) : dispatch_(dispatch), throws_(throws) {}
    virtual ~FakeObject() = default;

    // IUnknown is always answered and IDispatch only with dispatch_, which is how
    // CreateWithoutDispatch makes an object the operations cannot call.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || (dispatch_ && iid == IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            // Each interface handed out carries a reference of its own, which the caller releases.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counting starts at 1, the reference held by whoever created the object.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        // The last release counts the object in released_, so a test can check that every object
        // handed out was freed.
        if (left == 0) {
            ++released_;
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Answers DISPID 1 for any name, so looking up any operation succeeds and Invoke is reached.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override
    {
        ids[0] = 1;
        return S_OK;
    }
    // Raises a C++ exception out of a COM method. The fault test then expects 574 and a Leave
    // record with ReturnCode 0x23e.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (throws_) {
            throw std::runtime_error("helper failed");
        }
        return S_OK;
    }

    // Shared by all instances; the fault test resets it to 0 before each call.
    static int released_;

private:
    ULONG references_ = 1;
    bool dispatch_;
    bool throws_;
};
int FakeObject::released_ = 0;

// Gives out the object as IUnknown whatever iid was asked for, and its single reference belongs to
// the caller.
HRESULT CreateWithoutDispatch(REFCLSID, IUnknown*, DWORD, REFIID, void** object, BOOL)
{
    *object = static_cast<IUnknown*>(new FakeObject(false, false));
    return S_OK;
}

// Same as above, but the object answers IDispatch and throws from Invoke.
HRESULT CreateThrowing(REFCLSID, IUnknown*, DWORD, REFIID, void** object, BOOL)
{
    *object = static_cast<IUnknown*>(new FakeObject(true, true));
    return S_OK;
}

// Reports class-not-registered and clears the out pointer, so no object needs releasing.
HRESULT CreateNotRegistered(REFCLSID, IUnknown*, DWORD, REFIID, void** object, BOOL)
{
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// Reports success yet gives no object; the fault test expects the operations to turn this into
// E_POINTER.
HRESULT CreateNothingWithSuccess(REFCLSID, IUnknown*, DWORD, REFIID, void** object, BOOL)
{
    *object = nullptr;
    return S_OK;
}

// Runs every fault against every operation, checking the result, the exact error line (or none)
// and how many FakeObjects were deleted.
TEST_F(HelperOperationsTest, SubstituteFaultsGiveTheirCodesAndReleaseTheHelper)
{
    struct Fault {
        const char* name;
        ZvCreateInstanceFunction create;
        DWORD expected;
        const wchar_t* errorText;  // after "<operation> - ", or null for none
        // 1 when a FakeObject was created, which the operation must then release; 0 when no object
        // was made.
        int objectsReleased;
    };
    // The exception case expects 574 with no error record. 574 is 0x23e, the value the Leave
    // record must show.
    const Fault faults[] = {
        {"not registered", &CreateNotRegistered, static_cast<DWORD>(REGDB_E_CLASSNOTREG),
         L"ZvCreateInstance2 IID_IZvKdrHelper failed: (0x80040154)", 0},
        {"success without an object", &CreateNothingWithSuccess, static_cast<DWORD>(E_POINTER),
         L"ZvCreateInstance2 IID_IZvKdrHelper failed: (0x80004003)", 0},
        {"no IDispatch", &CreateWithoutDispatch, static_cast<DWORD>(E_NOINTERFACE),
         L"pZvKdrHelper QueryInterface failed: (0x80004002)", 1},
        {"exception while calling", &CreateThrowing, 574u, nullptr, 1},
    };
    for (const Fault& fault : faults) {
        for (const HelperCase& c : Cases()) {
            LogCapture log;
            // Reset before each call, so the count covers only this call's objects.
            FakeObject::released_ = 0;
            EXPECT_EQ(fault.expected, c.call(fault.create)) << fault.name << ", " << c.name;
            const std::vector<std::wstring> errors =
                fault.errorText == nullptr
                    ? std::vector<std::wstring>{}
                    : std::vector<std::wstring>{std::wstring(c.dispatchName) + L" - " + fault.errorText};
            EXPECT_EQ(errors, log.texts(kLevelError)) << fault.name << ", " << c.name;
            EXPECT_EQ(fault.objectsReleased, FakeObject::released_) << fault.name << ", " << c.name;
            // Only the exception case is checked for the Leave record's ReturnCode.
            if (fault.expected == 574u) {
                EXPECT_NE(std::wstring::npos, log.texts(kLevelNormal).back().find(L"ReturnCode: 0x23e"))
                    << c.name;
            }
        }
    }
}

// A null out pointer gives E_POINTER. With the helper's trust entry removed, the FALSE form and
// ZvCreateInstanceNoAuth still create the object, while the TRUE form refuses and nulls the out
// pointer.
TEST_F(HelperOperationsTest, CreateInstanceChecksItsOutPointerAndCreatesUnauthenticatedWithoutTrust)
{
    EXPECT_EQ(E_POINTER, ZvCreateInstance2(CLSID_ZvKdrHelper, nullptr, kKdrHelperClassContext, IID_IZvKdrHelper,
                                           nullptr, TRUE));
    ScopedRegistryValue helperEntry(kTrustedKey, L"ZvKdrHelper.dll");
    // Removed for the rest of the test, so only a path that skips the trust check can succeed.
    helperEntry.remove();
    // Non-null before each call, so a success that writes nothing or a failure that clears nothing
    // would both show.
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    ASSERT_EQ(S_OK, ZvCreateInstance2(CLSID_ZvKdrHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IZvKdrHelper,
                                      reinterpret_cast<void**>(&object), FALSE));
    ASSERT_NE(nullptr, object);
    object->Release();
    // Set to non-null again, so the refused call must clear it.
    object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(E_ACCESSDENIED, ZvCreateInstance2(CLSID_ZvKdrHelper, nullptr, kKdrHelperClassContext,
                                                IID_IZvKdrHelper, reinterpret_cast<void**>(&object), TRUE));
    EXPECT_EQ(nullptr, object);
    // The trust check belongs to the authenticated form only.
    EXPECT_EQ(S_OK, ZvCreateInstanceNoAuth(CLSID_ZvKdrHelper, nullptr, kKdrHelperClassContext, IID_IZvKdrHelper,
                                           reinterpret_cast<void**>(&object), FALSE));
    ASSERT_NE(nullptr, object);
    object->Release();
}

// ExpandQrexUrl on a substlink:extURL:: link fails with 87 and nulls its output. It logs two
// records, the first from ZvExpandQrexUrl reporting an external URL.
TEST(KDRCommonDefault, ExpandQrexUrlIsTheLinkExpansion)
{
    Tessel::KDRCommon ui;
    LogCapture log;
    // Non-null before the call, so the check below shows the call cleared it.
    wchar_t* expanded = reinterpret_cast<wchar_t*>(0x1);
    EXPECT_EQ(87u, ui.ExpandQrexUrl(L"substlink:extURL::https://x.test/", &expanded));
    EXPECT_EQ(nullptr, expanded);
    const std::vector<LogRecord> records = log.records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(L"CZvUtil::ZvExpandQrexUrl APP_EXTERNAL_URL detected.", records[0].text);
    EXPECT_EQ(L"ZvExpandQrexUrl", records[0].function);
}

}  // namespace
}  // namespace QuillonTest
