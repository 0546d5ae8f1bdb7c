// The loader over real libraries: which copy is taken, what the trust check
// and the block list keep from the loader (a probe's entry point leaves a
// marker beside its file when a process maps it), and what is freed.

#include "LoaderMocks.h"

#include "dll/SharedLibrary.h"
#include "kdrcmn/SandboxFixture.h"
#include "message/ModuleException.h"
#include "registry/CObfuscatedRegKey.h"
#include "support/CapturingLogger.h"
#include "trust/FileIdentity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QuillonTest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrEq;
using ::testing::StrictMock;

// Each test copies one of these built probes into a temporary folder, usually as foo.dll, so the
// name a descriptor asks for is independent of the build.
constexpr const wchar_t* kVersioned = L"QuillonProbeBus.dll";      // FileVersion 1.2.3.4
constexpr const wchar_t* kBare = L"QuillonProbeBusBare.dll";       // no version resource
constexpr const wchar_t* kPartial = L"QuillonProbeBusPartial.dll";  // no "GetVersionNum"
// Holds the Install Dir value that the install-folder placeholder reads.
constexpr const wchar_t* kPlexaKey = L"SOFTWARE\\ZELVORA\\PLEXA";

// Copies a built probe into folder under the given name; its path.
std::wstring Place(const std::wstring& folder, const wchar_t* probe, const std::wstring& name)
{
    const std::wstring path = folder + name;
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; a failed copy still fails the test.
    EXPECT_TRUE(::CopyFileW((BinFolder() + probe).c_str(), path.c_str(), FALSE)) << Narrow(path);
    return path;
}

bool Marked(const std::wstring& path)
{
    // The marker outlives the module, so it shows that the file was mapped at some point, even
    // after it has been freed.
    return ::GetFileAttributesW((path + L".loaded").c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Loaded(const std::wstring& path)
{
    // True only while a module is mapped from this path in this process; the lookup leaves the
    // reference count unchanged.
    return ::GetModuleHandleW(path.c_str()) != nullptr;
}

// Whether the library's exports come from the file at path.
bool ExportsFrom(const Tessel::SharedLibrary& library, const std::wstring& path)
{
    HMODULE module = nullptr;
    Tessel::FileIdentity loaded;
    Tessel::FileIdentity expected;
    // Finds the module containing the getVersionStr export without taking a reference, then
    // compares file identities rather than paths, so a copy under another path does not count.
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(library.getFunctions()->getVersionStr), &module) &&
           Tessel::ReadModuleFileIdentity(module, loaded) == ERROR_SUCCESS &&
           Tessel::ReadPathIdentity(path.c_str(), expected) == ERROR_SUCCESS && Tessel::SameFile(loaded, expected);
}

// The trusted list's entry for a file name, holding the digests of the given
// files; restored afterwards.
class Trust {
public:
    Trust(const std::wstring& name, const std::vector<std::wstring>& files) : entry_(kTrustedKey, name)
    {
        // Every digest is followed by a space, so two files give "d1 d2 ". A file left out of the
        // list has no digest in it, which is how the tests make a copy fail the check.
        std::wstring digests;
        for (const std::wstring& file : files) {
            digests += DigestHexOf(file) + L" ";
        }
        entry_.setText(digests);
    }

private:
    ScopedRegistryValue entry_;
};

// One key of the block list, removed afterwards.
class BlockListEntry {
public:
    // The key is the block-list root plus the lower-cased file name; copying is deleted so that
    // only one object removes the key.
    explicit BlockListEntry(const std::wstring& lowerName) : key_(Tessel::kBlockListKey + lowerName) {}
    BlockListEntry(const BlockListEntry&) = delete;
    BlockListEntry& operator=(const BlockListEntry&) = delete;
    ~BlockListEntry()
    {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());  // the key with everything below it
    }

    // As the suite stores it (scrambled), or in plain form.
    void set(const std::wstring& name, const std::wstring& data, bool scrambled = true)
    {
        // The scrambled flag picks the key class that stores values as the suite does; plain form
        // writes through the base CRegKey, which the block test shows is not matched.
        std::unique_ptr<Basalt::CRegKey> key = scrambled ? std::make_unique<Basalt::CObfuscatedRegKey>()
                                                         : std::make_unique<Basalt::CRegKey>();
        ASSERT_EQ(0, key->Create(HKEY_LOCAL_MACHINE, key_.c_str()));
        ASSERT_EQ(0, key->SetStringValue(name.c_str(), data.c_str()));
    }

private:
    std::wstring key_;
};

// Expects construction to throw ModuleException, then requires two records. The first is the given
// reason, logged from loadLibrary. The second is the level-4 throw record from the constructor in
// SharedLibrary.cpp, naming the file.
void ExpectRefused(const Tessel::LibraryDescriptor& descriptor, const std::wstring& reason, const char* what)
{
    LogCapture log;
    try {
        Tessel::SharedLibrary library(descriptor);
        ADD_FAILURE() << what << ": loaded";
    } catch (const Tessel::ModuleException& e) {
        EXPECT_STREQ("Failed to load library", e.what()) << what;
    }
    const std::wstring thrown = L"Failed to load library: " + descriptor.fileName + L". Throwing ModuleException.";
    bool reasonSeen = false;
    bool thrownSeen = false;
    for (const LogRecord& record : log.records()) {
        if (record.text == reason) {
            reasonSeen = true;
            EXPECT_EQ(L"Tessel::SharedLibrary::loadLibrary", record.function) << what;
        } else if (record.text == thrown) {
            thrownSeen = true;
            EXPECT_EQ(4u, record.level) << what;
            EXPECT_EQ(L"Tessel::SharedLibrary::SharedLibrary", record.function) << what;
            EXPECT_EQ(L"SharedLibrary.cpp", record.file) << what;
        }
    }
    EXPECT_TRUE(reasonSeen) << what << ": " << Narrow(reason);
    EXPECT_TRUE(thrownSeen) << what;
}

TEST(SharedLibraryLoad, TheFirstFolderWithATrustedCopyIsLoaded)
{
    // Folder puts a directory called foo.dll in the folder, which must be passed over like a
    // missing copy.
    enum Copy { None, Versioned, Bare, Folder };
    struct Case {
        const char* what;
        Copy first;
        bool firstTrusted;
        Copy second;
        bool secondTrusted;
        int loaded;  // 1 or 2: that folder's copy; 0: none
    };
    const Case cases[] = {
        {"a trusted copy in the first folder wins", Versioned, true, Bare, true, 1},
        {"an untrusted copy in the first folder is skipped", Versioned, false, Bare, true, 2},
        {"no copy in the first folder", None, false, Bare, true, 2},
        {"a folder of that name in the first folder", Folder, false, Bare, true, 2},
        {"no trusted copy anywhere", Versioned, false, Bare, false, 0},
    };
    for (const Case& c : cases) {
        // Fresh folders on each pass keep copies and markers from earlier cases out of the checks.
        TempFolder folders[2];
        std::wstring paths[2];
        std::vector<std::wstring> trusted;
        const Copy places[2] = {c.first, c.second};
        const bool trust[2] = {c.firstTrusted, c.secondTrusted};
        for (int i = 0; i < 2; ++i) {
            paths[i] = folders[i].path() + L"foo.dll";
            if (places[i] == Folder) {
                ::CreateDirectoryW(paths[i].c_str(), nullptr);
            } else if (places[i] != None) {
                Place(folders[i].path(), places[i] == Versioned ? kVersioned : kBare, L"foo.dll");
            }
            if (trust[i]) {
                // Only copies meant to pass the check contribute a digest; the others are simply
                // left out of the entry.
                trusted.push_back(paths[i]);
            }
        }
        const Trust entry(L"foo.dll", trusted);
        // The folders as configured, without their trailing backslash.
        const Tessel::LibraryDescriptor descriptor{
            L"foo.dll", {folders[0].path().substr(0, folders[0].path().size() - 1),
                         folders[1].path().substr(0, folders[1].path().size() - 1)}};
        if (c.loaded == 0) {
            // A refusal names the file rather than a folder; neither copy is mapped, as the marker
            // loop below confirms.
            ExpectRefused(descriptor, L"Failed to find valid path for library: foo.dll.", c.what);
        } else {
            const std::wstring& expected = paths[c.loaded - 1];
            {
                Tessel::SharedLibrary library(descriptor);
                EXPECT_TRUE(ExportsFrom(library, expected)) << c.what;
                // getVersionStr is an export of the probe code, so the versioned and bare builds
                // give the same answer here.
                EXPECT_STREQ("1.2.3.4", library.getFunctions()->getVersionStr()) << c.what;
                EXPECT_TRUE(Loaded(expected)) << c.what;
            }
            // Leaving the scope destroys the SharedLibrary, which must free the module.
            EXPECT_FALSE(Loaded(expected)) << c.what << ": freed with the object";
        }
        for (int i = 0; i < 2; ++i) {
            // A folder's marker appears exactly when its copy was the one loaded, so unlisted and
            // later copies are never mapped, not even to be checked.
            EXPECT_EQ(c.loaded == i + 1, Marked(paths[i])) << c.what << ": folder " << i + 1;
        }
    }
}

TEST(SharedLibraryLoad, TheExecutablesFolderComesBeforeTheInstallFolder)
{
    // QuillonProbeBus.dll is built beside this program; the install folder
    // holds another build under the same name.
    const std::wstring besideUs = BinFolder() + kVersioned;
    ::DeleteFileW((besideUs + L".loaded").c_str());
    TempFolder install;
    // A different build under the same name gives the install copy its own digest, so the entry
    // can admit one copy and not the other.
    const std::wstring installed = Place(install.path(), kBare, kVersioned);
    ScopedRegistryValue installDir(kPlexaKey, L"Install Dir");
    // Stored without the trailing backslash, as an install folder is configured.
    installDir.setText(install.path().substr(0, install.path().size() - 1));
    // App.Folder is listed first, so the executable's folder is searched before the install
    // folder.
    const Tessel::LibraryDescriptor descriptor{kVersioned, {L"$(App.Folder)", L"$(Plexa.InstallDir)"}};

    struct Case {
        const char* what;
        std::vector<std::wstring> trusted;
        const std::wstring* expected;
    };
    const Case cases[] = {
        {"a trusted copy beside the executable wins", {besideUs, installed}, &besideUs},
        {"an untrusted copy beside the executable is skipped", {installed}, &installed},
    };
    for (const Case& c : cases) {
        const Trust entry(kVersioned, c.trusted);
        LogCapture log;
        {
            Tessel::SharedLibrary library(descriptor);
            EXPECT_TRUE(ExportsFrom(library, *c.expected)) << c.what;
        }
        // The loading record names the folder as expanded: BinFolder keeps its trailing backslash,
        // while the install value was stored without one.
        const std::wstring folder = c.expected == &besideUs ? BinFolder() : install.path().substr(0, install.path().size() - 1);
        EXPECT_TRUE(log.contains(1, std::wstring(L"Loading ") + kVersioned + L" from " + folder + L".")) << c.what;
        // Only the chosen copy is mapped; both markers are deleted after each case so the next one
        // starts clean.
        EXPECT_EQ(c.expected == &besideUs, Marked(besideUs)) << c.what;
        EXPECT_EQ(c.expected == &installed, Marked(installed)) << c.what;
        ::DeleteFileW((besideUs + L".loaded").c_str());
        ::DeleteFileW((installed + L".loaded").c_str());
    }

    // The first trusted copy is the one judged: when its version is blocked,
    // the install folder is not tried. The folder keeps its backslash and one
    // more comes before the name.
    const Trust entry(kVersioned, {besideUs, installed});
    BlockListEntry blocked(L"quillonprobebus.dll");
    // Both value name and data carry the version of the copy beside the executable, the form the
    // block test shows is matched.
    blocked.set(L"1.2.3.4", L"1.2.3.4");
    ExpectRefused(descriptor, L"Blocked library: " + BinFolder() + L"\\" + kVersioned + L".", "blocked beside us");
    EXPECT_FALSE(Marked(besideUs));
    EXPECT_FALSE(Marked(installed));
}

TEST(SharedLibraryLoad, AVersionOnTheBlockListNeverReachesTheLoader)
{
    struct Case {
        const char* what;
        const wchar_t* probe;
        const wchar_t* name;
        const wchar_t* valueName;  // null: no list key
        const wchar_t* data;
        bool scrambled;
        bool blocked;
    };
    // The key is taken from the lower-cased name, so Foo.DLL is found under foo.dll, and value
    // name and data must both equal the file's version. A value written in plain form is ignored,
    // and so is the name in the core-library case. An empty listing does not block a file that has
    // no version resource.
    const Case cases[] = {
        {"not listed", kVersioned, L"foo.dll", nullptr, nullptr, true, false},
        {"listed with its version", kVersioned, L"foo.dll", L"1.2.3.4", L"1.2.3.4", true, true},
        {"listed, the file named in another case", kVersioned, L"Foo.DLL", L"1.2.3.4", L"1.2.3.4", true, true},
        {"its version's name with another version's data", kVersioned, L"foo.dll", L"1.2.3.4", L"1.2.3.5", true, false},
        {"another version listed", kVersioned, L"foo.dll", L"1.2.3.5", L"1.2.3.5", true, false},
        {"listed in plain form, not as the suite stores it", kVersioned, L"foo.dll", L"1.2.3.4", L"1.2.3.4", false,
         false},
        {"a core library", kVersioned, L"Pellicor.DLL", L"1.2.3.4", L"1.2.3.4", true, false},
        {"no version resource, an empty version listed", kBare, L"foo.dll", L"", L"", true, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        // Placed under the case's own name, so the loader sees that name with its casing as given.
        const std::wstring path = Place(folder.path(), c.probe, c.name);
        const Trust entry(c.name, {path});
        // The key is built from the lower-cased name, matching the Foo.DLL case against a
        // lower-case list key.
        std::wstring lowerName = c.name;
        for (wchar_t& ch : lowerName) {
            ch = static_cast<wchar_t>(towlower(ch));
        }
        BlockListEntry list(lowerName);
        if (c.valueName != nullptr) {
            list.set(c.valueName, c.data, c.scrambled);
        }
        // The folder keeps its trailing backslash, so the expected refusal below carries a doubled
        // separator.
        const Tessel::LibraryDescriptor descriptor{c.name, {folder.path()}};
        if (c.blocked) {
            LogCapture log;
            ExpectRefused(descriptor, L"Blocked library: " + folder.path() + L"\\" + c.name + L".", c.what);
            // Beyond the checks in ExpectRefused, the block reason itself must also appear at
            // level 3.
            EXPECT_TRUE(log.contains(3, L"Blocked library: " + folder.path() + L"\\" + c.name + L".")) << c.what;
        } else {
            Tessel::SharedLibrary library(descriptor);
            EXPECT_TRUE(ExportsFrom(library, path)) << c.what;
        }
        // A blocked copy is never mapped, so its entry point never leaves a marker.
        EXPECT_EQ(!c.blocked, Marked(path)) << c.what;
    }
}

TEST(SharedLibraryLoad, ALibraryWithoutAllFourExportsFailsAndIsFreed)
{
    TempFolder folder;
    // The partial probe lacks GetVersionNum: the load itself succeeds, but the import step fails
    // with its own exception text, and the module is freed.
    const std::wstring path = Place(folder.path(), kPartial, L"foo.dll");
    const Trust entry(L"foo.dll", {path});
    LogCapture log;
    try {
        Tessel::SharedLibrary library({L"foo.dll", {folder.path()}});
        ADD_FAILURE() << "constructed";
    } catch (const Tessel::ModuleException& e) {
        EXPECT_STREQ("Failed to import functions from library", e.what());
    }
    // texts(4) holds just these two records in order: the missing export first, then the
    // constructor's throw record.
    EXPECT_EQ(log.texts(4), (std::vector<std::wstring>{
                                L"Failed to load GetVersionNum function from library: foo.dll.",
                                L"Failed to import functions from library: foo.dll. Throwing ModuleException.",
                            }));
    EXPECT_TRUE(Marked(path)) << "it was loaded";
    EXPECT_FALSE(Loaded(path)) << "and freed again";
}

TEST(SharedLibraryLoad, AFileTheLoaderRefusesIsReported)
{
    TempFolder folder;
    const std::wstring path = folder.path() + L"foo.dll";
    // The file passes the digest check but is not a loadable image, so the refusal comes from the
    // loader and is logged with the unsuccessful status.
    WriteFileBytes(path, "MZ but no library");
    const Trust entry(L"foo.dll", {path});
    LogCapture log;
    ExpectRefused({L"foo.dll", {folder.path()}}, L"Failed to load library: foo.dll.", "not a library");
    EXPECT_TRUE(log.contains(4, L"Failed to load library. Error code: MODULE_STATUS_UNSUCCESSFUL(2147483650)."));
}

// Checks, while the loader runs, that the checked file cannot be changed,
// renamed or deleted, and that it is loaded by the path it was checked under.
class ProbingLoader : public Tessel::DllLoader {
public:
    // Probes the file just before the real load, so the flags show how the file is held at the
    // moment the loader receives it.
    bool loadTrustedDLL(const Tessel::TrustedFile& file, HMODULE* module) override
    {
        checkedPath = file.path();
        Tessel::UniqueFile writer(::CreateFileW(file.path().c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
        // Only a sharing violation counts as refused; a write open that fails for any other reason
        // leaves the flag false.
        writeRefused = !writer && ::GetLastError() == ERROR_SHARING_VIOLATION;
        // A successful rename or delete leaves its flag false, and the base load then runs on
        // whatever is now at the path.
        renameRefused = !::MoveFileW(file.path().c_str(), (file.path() + L".moved").c_str());
        deleteRefused = !::DeleteFileW(file.path().c_str());
        return DllLoader::loadTrustedDLL(file, module);
    }

    std::wstring checkedPath;
    bool writeRefused = false;
    bool renameRefused = false;
    bool deleteRefused = false;
};

TEST(SharedLibraryLoad, TheCheckedFileIsHeldUntilTheLoaderHasReturned)
{
    TempFolder folder;
    const std::wstring path = Place(folder.path(), kVersioned, L"foo.dll");
    const Trust entry(L"foo.dll", {path});
    auto loader = std::make_shared<ProbingLoader>();
    // The probing loader replaces the default one; the shared pointer stays here so its flags can
    // be read after construction.
    Tessel::SharedLibrary library({L"foo.dll", {folder.path()}}, loader);
    EXPECT_TRUE(loader->writeRefused);
    EXPECT_TRUE(loader->renameRefused);
    EXPECT_TRUE(loader->deleteRefused);
    Tessel::FileIdentity checked;
    Tessel::FileIdentity placed;
    // The path the loader received must identify the same file as the placed copy, compared by
    // identity rather than as text.
    ASSERT_EQ(0u, Tessel::ReadPathIdentity(loader->checkedPath.c_str(), checked));
    ASSERT_EQ(0u, Tessel::ReadPathIdentity(path.c_str(), placed));
    EXPECT_TRUE(Tessel::SameFile(checked, placed));
    EXPECT_TRUE(ExportsFrom(library, path));
}

// A loader that hands back a module mapped from another file than the one
// checked (as a redirection could).
class ElsewhereDllAPI : public Tessel::DllAPI {
public:
    // Only the identity check is replaced; loading stays real, so a module really gets mapped and
    // must then be released.
    bool isModuleOfFile(HMODULE, const Tessel::FileIdentity&) override { return false; }
};

TEST(SharedLibraryLoad, AModuleThatIsNotTheCheckedFileIsFreedAgain)
{
    TempFolder folder;
    const std::wstring path = Place(folder.path(), kVersioned, L"foo.dll");
    const Trust entry(L"foo.dll", {path});
    auto loader = std::make_shared<Tessel::DllLoader>(std::make_shared<ElsewhereDllAPI>());
    LogCapture log;
    // The load succeeds, but the failed identity check makes construction throw.
    EXPECT_THROW(Tessel::SharedLibrary({L"foo.dll", {folder.path()}}, loader), Tessel::ModuleException);
    EXPECT_TRUE(log.contains(4, L"Failed to load library: foo.dll."));
    // The mapped module was released, so nothing remains loaded from the path.
    EXPECT_FALSE(Loaded(path));
}

TEST(SharedLibraryLoad, ImportsStopAtTheFirstMissingExportAndAFailedFreeIsRecorded)
{
    TempFolder folder;
    const std::wstring path = Place(folder.path(), kVersioned, L"foo.dll");
    const Trust entry(L"foo.dll", {path});
    // Neither value comes from a real load: the handle only matches mock arguments, and found
    // points at a real function so that each import is non-null.
    const HMODULE fake = reinterpret_cast<HMODULE>(0x10000);
    const FARPROC found = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&::GetTickCount));

    struct Case {
        const char* what;
        bool lastMissing;
    };
    // Imports are asked for in order: CreateObject, ReleaseObject, GetVersionStr, GetVersionNum. A
    // null GetVersionStr ends the import, so the StrictMock expects GetVersionNum only when all
    // four are present.
    for (const Case& c : {Case{"GetVersionStr missing", true}, Case{"all four there", false}}) {
        auto loader = std::make_shared<StrictMock<MockDllLoader>>();
        EXPECT_CALL(*loader, loadTrustedDLL(_, _)).WillOnce(DoAll(SetArgPointee<1>(fake), Return(true)));
        EXPECT_CALL(*loader, getProcAddress(fake, StrEq("CreateObject"))).WillOnce(Return(found));
        EXPECT_CALL(*loader, getProcAddress(fake, StrEq("ReleaseObject"))).WillOnce(Return(found));
        EXPECT_CALL(*loader, getProcAddress(fake, StrEq("GetVersionStr")))
            .WillOnce(Return(c.lastMissing ? nullptr : found));
        if (!c.lastMissing) {
            EXPECT_CALL(*loader, getProcAddress(fake, StrEq("GetVersionNum"))).WillOnce(Return(found));
        }
        // One free is expected in both cases: after the failed import, or when the constructed
        // library is destroyed at the end of the try block.
        EXPECT_CALL(*loader, freeLibrary(fake)).WillOnce(Return(false));
        LogCapture log;
        try {
            Tessel::SharedLibrary library({L"foo.dll", {folder.path()}}, loader);
            EXPECT_FALSE(c.lastMissing) << c.what;
        } catch (const Tessel::ModuleException&) {
            EXPECT_TRUE(c.lastMissing) << c.what;
            EXPECT_TRUE(log.contains(4, L"Failed to load GetVersionStr function from library: foo.dll.")) << c.what;
        }
        // A free that reports failure is recorded at level 4 from a lambda in unloadLibrary. The
        // destructor does not throw ModuleException over it, or the catch would fail the second
        // case.
        const auto records = log.records();
        const auto freeFailed = std::find_if(records.begin(), records.end(), [](const LogRecord& r) {
            return r.text == L"Failed to free library: foo.dll.";
        });
        ASSERT_NE(freeFailed, records.end()) << c.what;
        EXPECT_EQ(4u, freeFailed->level);
        EXPECT_EQ(L"Tessel::SharedLibrary::unloadLibrary::<lambda>::operator ()", freeFailed->function);
    }
    // foo.dll was placed and listed, but the mocked loader never maps it, so no marker appears.
    EXPECT_FALSE(Marked(path)) << "only substitutes loaded";
}

}  // namespace
}  // namespace QuillonTest
