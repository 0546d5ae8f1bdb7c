// The authenticated form of ZvCreateInstance2 against the sandbox's UI helper:
// which file may serve the class, and that no code of any other file runs.

#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/kdrcmn.h"
#include "support/CapturingLogger.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {
namespace {

constexpr DWORD kLevelError = 4;
// Registration path of the helper class, relative to a root: the tests use it below
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, and change its InprocServer32 and LocalServer32
// subkeys.
const std::wstring kHelperClassKey = L"Software\\Classes\\CLSID\\{DF659FF1-A244-4D36-9F84-75BB2D03EB2E}";
// Written over the helper's entry in the trusted list so that the registered helper no longer
// matches the digest listed for it.
const std::wstring kUntrustedDigest = L"0000000000000000000000000000000000000000000000000000000000000001";
// Start of the journal line that a load of the helper writes while RecordLoads is set; the first
// test loads a copy by hand to show that the line appears.
constexpr const wchar_t* kLoadMarker = L"ZvKdrHelper loaded from ";

// A registry key made by a test, removed with everything below it at the end.
class ScopedKeyTree {
public:
    // Creates nothing in the registry. The key appears only when setText first writes below it.
    ScopedKeyTree(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {}
    // Copying is disabled so that two objects can never delete the same tree.
    ScopedKeyTree(const ScopedKeyTree&) = delete;
    ScopedKeyTree& operator=(const ScopedKeyTree&) = delete;
    // Deletes path_ with every subkey and value below it. The result is ignored, so a tree that
    // was never created causes no error.
    ~ScopedKeyTree() { ::RegDeleteTreeW(root_, path_.c_str()); }

    // Writes text as the default (unnamed) value of subkey below path_, and RegSetKeyValueW
    // creates any missing keys on the way. The size counts the terminator, so "abc" is written as
    // (3 + 1) * 2 = 8 bytes.
    void setText(const std::wstring& subkey, const std::wstring& text)
    {
        // An empty subkey must not add a trailing backslash, so path_ is used as it is.
        const std::wstring key = subkey.empty() ? path_ : path_ + L"\\" + subkey;
        ::RegSetKeyValueW(root_, key.c_str(), nullptr, REG_SZ, text.c_str(),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    HKEY root_;
    std::wstring path_;
};

// A copy of a sandbox file with one byte more: it still loads or runs, but
// its digest is not the listed one.
std::wstring UntrustedCopy(const TempFolder& folder, const wchar_t* file)
{
    // folder.path() is joined to the name with no separator, so it already ends in a backslash.
    const std::wstring copy = folder.path() + file;
    // The extra zero byte changes the file's digest, but the image still loads: the first test
    // loads it with LoadLibraryExW.
    WriteFileBytes(copy, ReadFileBytes(BinFolder() + file) + std::string(1, '\0'));
    return copy;
}

// Each test gets a COM apartment and a temporary folder for its copies, both alive for the whole
// test, and SetUp calls EnsureSandbox before the test body runs.
class AuthenticatedFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureSandbox(); }

    ComApartment apartment_;
    TempFolder folder_;
};

// Works through these steps in order. The registered helper works. A copy with a changed digest
// does load on its own. Registering that copy makes the request fail before the copy is loaded or
// called. Both the registration and the trusted list are read again on the next request.
TEST_F(AuthenticatedFactoryTest, AServerFileThatIsNotTrustedIsNeverLoaded)
{
    // Baseline: with the unchanged registration the request succeeds, so a later E_ACCESSDENIED
    // can come only from the changed registration.
    ASSERT_EQ(0u, OpenInternal(L"before")) << "the registered helper is trusted";
    const std::wstring copy = UntrustedCopy(folder_, L"ZvKdrHelper.dll");
    ScopedRegistryValue recordLoads(kSandboxSettingsKey, L"RecordLoads");
    // With RecordLoads on, a load writes kLoadMarker to the journal, which is how the blocks below
    // detect whether the copy was loaded.
    recordLoads.setNumber(1);
    {
        // The marker works: loading the copy by hand writes it.
        JournalWatch journal;
        // UniqueLibrary frees the module at the end of this block, and the GetModuleHandleW check
        // after the block depends on that.
        Tessel::UniqueLibrary loaded(::LoadLibraryExW(copy.c_str(), nullptr, 0));
        ASSERT_TRUE(loaded.valid());
        EXPECT_TRUE(journal.waitFor(kLoadMarker));
    }
    // If the manual load were still in the process, the later GetModuleHandleW check could not
    // tell whether the request loaded the copy.
    ASSERT_EQ(nullptr, ::GetModuleHandleW(copy.c_str()));
    {
        // Points InprocServer32's default value at the copy for this block only.
        ScopedRegistryValue server(kHelperClassKey + L"\\InprocServer32", L"");
        server.setText(copy);
        LogCapture log;
        JournalWatch journal;
        EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), OpenInternal(L"untrusted_server"));
        // Neither the load marker nor a call line may appear: the copy is refused before it is
        // loaded.
        EXPECT_EQ(std::vector<std::wstring>{}, journal.newLines()) << "neither loaded nor called";
        EXPECT_EQ(nullptr, ::GetModuleHandleW(copy.c_str()));
        const std::vector<std::wstring> errors = log.texts(kLevelError);
        // Exactly two error records are expected. Only the first is checked, for the digest
        // mismatch naming the file.
        ASSERT_EQ(2u, errors.size());
        EXPECT_NE(std::wstring::npos, errors[0].find(L"does not match a digest listed for ZvKdrHelper.dll"));
    }
    // The watch starts here, so the final check sees every helper call from this point on,
    // including any call from the revoked request.
    JournalWatch journal;
    EXPECT_EQ(0u, OpenInternal(L"registered_again")) << "the registration is read on every request";
    {
        // Replaces the helper's listed digest for this block only.
        ScopedRegistryValue helperEntry(kTrustedKey, L"ZvKdrHelper.dll");
        helperEntry.setText(kUntrustedDigest);
        EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), OpenInternal(L"revoked"))
            << "so is the trusted list, though the server is loaded already";
    }
    EXPECT_EQ(0u, OpenInternal(L"listed_again"));
    // Only the two successful requests reach the helper; the revoked one adds no line.
    EXPECT_EQ((std::vector<std::wstring>{L"ZvKdrHelper OpenInternal(BSTR \"registered_again\") -> 0x00000000",
                                         L"ZvKdrHelper OpenInternal(BSTR \"listed_again\") -> 0x00000000"}),
              journal.newLines());
}

// Registers the helper as apartment-threaded and calls it from a thread in the multithreaded
// apartment, where COM hands out a proxy instead of the helper's own factory. The trust check must
// still pass there, and must still refuse once the listed digest is changed.
TEST_F(AuthenticatedFactoryTest, AnApartmentHelperCalledFromTheMultithreadedApartmentWorksWhenTrusted)
{
    ScopedRegistryValue threadingModel(kHelperClassKey + L"\\InprocServer32", L"ThreadingModel");
    threadingModel.setText(L"Apartment");
    JournalWatch journal;
    // An ASSERT inside the lambda only returns from the lambda. A failure there ends the thread
    // early, and the journal check after join then fails too.
    std::thread caller([] {
        ASSERT_EQ(S_OK, ::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            // COM serves this thread through a proxy of its own.
            Microsoft::WRL::ComPtr<IClassFactory> factory;
            ASSERT_EQ(S_OK, ::CoGetClassObject(CLSID_ZvKdrHelper, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                               reinterpret_cast<void**>(factory.GetAddressOf())));
            // The first vtable entry of the returned factory is its QueryInterface, so the module
            // holding that code shows whose factory this is.
            HMODULE code = nullptr;
            ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>((*reinterpret_cast<void* const* const*>(factory.Get()))[0]),
                                 &code);
            // A module other than the helper DLL means the factory returned is COM's proxy, not
            // the helper's own.
            ASSERT_NE(::GetModuleHandleW((BinFolder() + L"ZvKdrHelper.dll").c_str()), code);

            // Two calls in a row show that a second request through the proxy works as the first
            // did.
            EXPECT_EQ(0u, OpenInternal(L"from_mta"));
            EXPECT_EQ(0u, OpenInternal(L"from_mta_again"));
            // Scoped to the inner block, so it ends before CoUninitialize runs on this thread.
            ScopedRegistryValue helperEntry(kTrustedKey, L"ZvKdrHelper.dll");
            helperEntry.setText(kUntrustedDigest);
            EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), OpenInternal(L"from_mta_untrusted"));
        }
        ::CoUninitialize();
    });
    // Joining before reading the journal makes sure every line written from the thread is in.
    caller.join();
    // The refused request adds no line, so only the two successful calls appear.
    EXPECT_EQ((std::vector<std::wstring>{L"ZvKdrHelper OpenInternal(BSTR \"from_mta\") -> 0x00000000",
                                         L"ZvKdrHelper OpenInternal(BSTR \"from_mta_again\") -> 0x00000000"}),
              journal.newLines());
}

// Puts an untrusted copy under the per-user class key, first beside the machine registration and
// then alone. The copy must not be loaded or called in either case.
TEST_F(AuthenticatedFactoryTest, APerUserRegistrationIsNeverUsed)
{
    const std::wstring copy = UntrustedCopy(folder_, L"ZvKdrHelper.dll");
    ScopedRegistryValue recordLoads(kSandboxSettingsKey, L"RecordLoads");
    recordLoads.setNumber(1);
    // ScopedKeyTree deletes the whole per-user class key when the test ends, so no per-user
    // registration is left behind.
    ScopedKeyTree perUser(HKEY_CURRENT_USER, kHelperClassKey);
    // The copy is written as InprocServer32's default value, the value COM reads for an in-process
    // server.
    perUser.setText(L"InprocServer32", copy);
    JournalWatch journal;
    {
        LogCapture log;
        EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), OpenInternal(L"per_user_beside_machine"));
        // The first error names the user's own registration as the reason, even though a machine
        // registration exists beside it.
        EXPECT_NE(std::wstring::npos, log.texts(kLevelError).front().find(L"registration of the user's own"));
    }
    {
        ScopedRegistryValue machine(kHelperClassKey + L"\\InprocServer32", L"");
        // With the machine value gone only the per-user entry is left, and the request then gives
        // class-not-registered instead of access denied.
        machine.remove();
        EXPECT_EQ(static_cast<DWORD>(REGDB_E_CLASSNOTREG), OpenInternal(L"per_user_only"));
        wchar_t path[MAX_PATH];
        // Same class identifier as in kHelperClassKey. ModulePathFromClsid does not report the
        // per-user path either.
        EXPECT_FALSE(ModulePathFromClsid(L"{DF659FF1-A244-4D36-9F84-75BB2D03EB2E}", path, MAX_PATH));
    }
    // The watch spans both blocks, so neither request may have loaded or called the copy.
    EXPECT_EQ(std::vector<std::wstring>{}, journal.newLines()) << "neither loaded nor called";
    EXPECT_EQ(nullptr, ::GetModuleHandleW(copy.c_str()));
}

// Replaces the in-process registration with a LocalServer32 command line naming an untrusted copy
// of ZvUpdate.exe. The request must be refused and the program must not be started.
TEST_F(AuthenticatedFactoryTest, ALocalServerThatIsNotTrustedIsNeverStarted)
{
    const std::wstring copy = UntrustedCopy(folder_, L"ZvUpdate.exe");
    ScopedRegistryValue inProcess(kHelperClassKey + L"\\InprocServer32", L"");
    inProcess.remove();
    // Created under HKEY_LOCAL_MACHINE, and the whole LocalServer32 key is deleted when the test
    // ends.
    ScopedKeyTree localServer(HKEY_LOCAL_MACHINE, kHelperClassKey + L"\\LocalServer32");
    // A quoted path followed by an argument, so the program has to be split from its arguments
    // before its file is checked.
    localServer.setText(L"", L"\"" + copy + L"\" -Embedding");
    JournalWatch journal;
    LogCapture log;
    EXPECT_EQ(static_cast<DWORD>(E_ACCESSDENIED), OpenInternal(L"local_untrusted"));
    EXPECT_NE(std::wstring::npos, log.texts(kLevelError).front().find(copy)) << "the program without its arguments";
    // Waits up to the given timeout for any journal line naming the program; none may come.
    EXPECT_FALSE(journal.waitFor(L"ZvUpdate.exe", 1500)) << "nothing started";
}

// With CreateNothing set, creation reports success but yields no object. Both the direct call and
// OpenInternal must turn that into E_POINTER.
TEST_F(AuthenticatedFactoryTest, AFactoryThatSucceedsWithoutAnObjectGivesEPointer)
{
    ScopedRegistryValue createNothing(kSandboxSettingsKey, L"CreateNothing");
    createNothing.setNumber(1);
    // A non-null value, so the test can see that the call writes null to the out pointer.
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(E_POINTER, ZvCreateInstance2(CLSID_ZvKdrHelper, nullptr, kKdrHelperClassContext, IID_IZvKdrHelper,
                                           reinterpret_cast<void**>(&object), TRUE));
    EXPECT_EQ(nullptr, object);
    // The capture starts after the direct call, so only OpenInternal's single error record is
    // compared.
    LogCapture log;
    EXPECT_EQ(static_cast<DWORD>(E_POINTER), OpenInternal(L"nothing"));
    EXPECT_EQ(std::vector<std::wstring>{L"OpenInternal - ZvCreateInstance2 IID_IZvKdrHelper failed: (0x80004003)"},
              log.texts(kLevelError));
}

}  // namespace
}  // namespace QuillonTest
