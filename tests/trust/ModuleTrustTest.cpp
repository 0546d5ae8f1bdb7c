/*
 * Checks ZvCheckModuleTrust, which trusts a file when its SHA-256 digest appears in the registry
 * entry named after the file under kTrustedKey. The fixture writes "abc" to a temporary file whose
 * name includes the process id, and it owns that file's entry through ScopedRegistryValue, so each
 * test only sets the entry's text. The tests cover digest formats, case, path forms that must be
 * refused, named pipes, odd spellings, file sharing and the file a TrustedFile holds. They end
 * with DigestCache, which keeps a bounded set of digests keyed by file identity.
 */
#include "trust/ModuleTrust.h"

#include "kdrcmn/SandboxFixture.h"
#include "support/CapturingLogger.h"
#include "trust/DigestCache.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>
#include <wintrust.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {
namespace {

// The level that error records carry, used to count them through LogCapture.
constexpr DWORD kLevelError = 4;
// The status the check returns when it does not trust a file.
constexpr DWORD kNotTrusted = static_cast<DWORD>(TRUST_E_NOSIGNATURE);
// SHA-256 of "abc" and of nothing.
const std::wstring kAbcDigest = L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::wstring kEmptyDigest = L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// A well-formed 64-digit digest that matches neither file.
const std::wstring kOtherDigest = L"0000000000000000000000000000000000000000000000000000000000000001";

// Case-folds each character with towupper, for the tests that vary the case of digests, names and
// paths.
std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(::towupper(c));
    }
    return text;
}

// "X:\" of a drive letter that is not a local fixed disk in this prefix.
std::wstring DriveThatIsNotFixed()
{
    // Scans from Y down to D; a letter with nothing mounted also counts as not fixed, and the
    // result is empty only when every such letter is a fixed disk.
    for (wchar_t letter = L'Y'; letter > L'C'; --letter) {
        const std::wstring root = std::wstring(1, letter) + L":\\";
        if (::GetDriveTypeW(root.c_str()) != DRIVE_FIXED) {
            return root;
        }
    }
    return L"";
}

// A file holding "abc" under a name no other test lists, and its entry in
// the trusted list (restored afterwards).
class ModuleTrustTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so folder_ and name_ are ready before path_
    // and entry_ use them.
    ModuleTrustTest()
        : name_(L"trust-probe-" + std::to_wstring(::GetCurrentProcessId()) + L".bin"),
          path_(folder_.path() + name_), entry_(kTrustedKey, name_)
    {
        WriteFileBytes(path_, "abc");
    }

    TempFolder folder_;
    std::wstring name_;
    std::wstring path_;
    ScopedRegistryValue entry_;
};

TEST_F(ModuleTrustTest, ListedDigestInEitherCaseOrAmongSeveralIsTrusted)
{
    struct Case {
        const char* name;
        std::wstring value;
        DWORD type;
    };
    // In a REG_MULTI_SZ value the strings are separated by embedded nulls and end with an extra
    // one; a REG_SZ may hold several digests separated by a blank.
    const Case cases[] = {
        {"lower-case REG_SZ", kAbcDigest, REG_SZ},
        {"upper-case REG_SZ", Upper(kAbcDigest), REG_SZ},
        {"second of a REG_MULTI_SZ", kOtherDigest + L'\0' + kAbcDigest + L'\0', REG_MULTI_SZ},
        {"second of a REG_SZ list", kOtherDigest + L" " + kAbcDigest, REG_SZ},
    };
    for (const Case& c : cases) {
        entry_.setText(c.value, c.type);
        EXPECT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str())) << c.name;
    }
}

TEST_F(ModuleTrustTest, EntryNameComparesWithoutRegardToCase)
{
    // After the removal, the only entry left is one whose name differs from the file's by case.
    ScopedRegistryValue upperEntry(kTrustedKey, Upper(name_));
    entry_.remove();
    upperEntry.setText(kAbcDigest);
    EXPECT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str()));
}

TEST_F(ModuleTrustTest, MissingEntryWrongDigestOrMalformedDigestIsNotTrusted)
{
    struct Case {
        const char* name;
        const wchar_t* value;  // null: no entry
    };
    // A digest must be exactly 64 hex digits, so one digit short or one digit over is refused.
    const std::wstring short63 = kAbcDigest.substr(0, 63);
    const std::wstring long65 = kAbcDigest + L"0";
    const Case cases[] = {
        {"unlisted", nullptr},
        {"wrong digest", kOtherDigest.c_str()},
        {"63 digits", short63.c_str()},
        {"65 digits", long65.c_str()},
    };
    for (const Case& c : cases) {
        if (c.value == nullptr) {
            entry_.remove();
        } else {
            entry_.setText(c.value);
        }
        // Constructed inside the loop, so each case counts only its own error records, and each
        // refusal must write exactly one.
        LogCapture log;
        EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str())) << c.name;
        EXPECT_EQ(1u, log.texts(kLevelError).size()) << c.name;
    }
}

TEST_F(ModuleTrustTest, FileChangedAfterListingIsNotTrusted)
{
    entry_.setText(kAbcDigest);
    ASSERT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str()));
    WriteFileBytes(path_, "abd");  // same size: only its write time tells
    // The digest kept from the earlier check must not apply here, because the write time changed
    // the file's identity.
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str()));
}

TEST_F(ModuleTrustTest, TheListIsReadOnEveryCheckWhileTheDigestIsKeptPerFile)
{
    entry_.setText(kAbcDigest);
    Tessel::TrustedFile trusted;
    // The overload that takes a TrustedFile fills it with the file's identity and digest.
    ASSERT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str(), trusted));
    const std::optional<Tessel::Sha256Digest> cached = Tessel::ProcessDigestCache().find(trusted.identity());
    ASSERT_TRUE(cached.has_value()) << "the digest is kept under the file's identity";
    EXPECT_EQ(trusted.digest(), *cached);
    trusted.close();

    // The digest is still cached, yet removing it from the list refuses the file at once, and
    // listing it again trusts the file again.
    entry_.setText(kOtherDigest);
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str())) << "a digest taken off the list counts at once";
    entry_.setText(kAbcDigest);
    EXPECT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str()));
}

TEST_F(ModuleTrustTest, PathsNotOnALocalFixedDriveOrNotFullAreRefusedWithAnErrorRecord)
{
    entry_.setText(kAbcDigest);
    // Listed so that reading the NUL device would match; its refusal below then shows that the
    // path form itself is refused.
    ScopedRegistryValue nulEntry(kTrustedKey, L"NUL");
    nulEntry.setText(kEmptyDigest);  // what the null device reads
    const std::wstring notFixed = DriveThatIsNotFixed();
    ASSERT_FALSE(notFixed.empty());
    struct Case {
        const char* name;
        std::wstring path;
        DWORD expected;
    };
    const Case cases[] = {
        {"empty", L"", 87},
        {"relative", name_, 87},
        {"drive-relative", L"C:" + name_, 87},
        {"rooted on the current drive", path_.substr(2), 87},
        {"UNC", L"\\\\quillon-test-host\\share\\" + name_, kNotTrusted},
        {"UNC with forward slashes", L"//quillon-test-host/share/" + name_, kNotTrusted},
        {"long-form UNC", L"\\\\?\\UNC\\quillon-test-host\\share\\" + name_, kNotTrusted},
        {"device path to the listed file", L"\\\\.\\" + path_, kNotTrusted},
        {"object path to the listed file", L"\\??\\" + path_, kNotTrusted},
        {"global root", L"\\\\?\\GLOBALROOT\\??\\" + path_, kNotTrusted},
        {"drive that is not a fixed disk", notFixed + name_, kNotTrusted},
        {"device behind a drive path", folder_.path() + L"NUL", kNotTrusted},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Tessel::TrustedFile untouched;
        EXPECT_EQ(c.expected, Tessel::ZvCheckModuleTrust(c.path.c_str(), untouched)) << c.name;
        // A refused check leaves the TrustedFile holding nothing.
        EXPECT_FALSE(untouched.held()) << c.name;
        EXPECT_EQ(1u, log.texts(kLevelError).size()) << c.name;
    }
    LogCapture log;
    EXPECT_EQ(87u, Tessel::ZvCheckModuleTrust(nullptr));
    EXPECT_EQ(1u, log.texts(kLevelError).size()) << "null";
    EXPECT_EQ(0u, Tessel::ZvCheckModuleTrust((L"\\\\?\\" + path_).c_str())) << "long form of a drive path";
}

TEST_F(ModuleTrustTest, APipeServedUnderAListedNameIsNeverOpened)
{
    entry_.setText(kAbcDigest);
    const std::wstring pipeName = L"\\\\.\\pipe\\" + name_;
    // Opened overlapped, so ConnectNamedPipe returns at once with ERROR_IO_PENDING, and the event
    // then shows whether anyone connected.
    Tessel::UniqueFile pipe(::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                               PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe.valid());
    Tessel::UniqueKernelHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED waiting{};
    waiting.hEvent = connected.get();
    ASSERT_FALSE(::ConnectNamedPipe(pipe.get(), &waiting));
    ASSERT_EQ(static_cast<DWORD>(ERROR_IO_PENDING), ::GetLastError());

    // Four spellings of the same pipe; each must be refused without the pipe being opened.
    const std::wstring spellings[] = {
        pipeName,
        L"\\\\?\\pipe\\" + name_,
        L"//./pipe/" + name_,
        L"\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + name_,
    };
    for (const std::wstring& spelling : spellings) {
        EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(spelling.c_str()))
            << std::string(spelling.begin(), spelling.end());
    }
    // A zero wait: the connect event is still unsignalled, so no check connected to the pipe.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(connected.get(), 0))
        << "the check never connected to the pipe";

    // The pipe was there to be opened all along.
    Tessel::UniqueFile client(::CreateFileW(pipeName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(client.valid());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(connected.get(), 5000));
    // GetOverlappedResult waits for the connect to finish before the OVERLAPPED and the handles it
    // uses go out of scope.
    DWORD transferred = 0;
    ::GetOverlappedResult(pipe.get(), &waiting, &transferred, TRUE);
}

TEST_F(ModuleTrustTest, OddSpellingsOfAListedFileAreCheckedUnderItsOwnName)
{
    entry_.setText(kAbcDigest);
    wchar_t shortPath[MAX_PATH] = {};
    // A volume may lack 8.3 names, and the test needs a short name that differs from the long
    // path.
    ASSERT_NE(0u, ::GetShortPathNameW(path_.c_str(), shortPath, MAX_PATH));
    ASSERT_NE(path_, std::wstring(shortPath)) << "the file has a short name of its own";
    struct Case {
        const char* name;
        std::wstring path;
    };
    // Trailing dots and blanks are dropped by Win32 path handling, and slashes and case do not
    // change which file is meant, so every spelling must reach the entry under name_.
    const Case cases[] = {
        {"trailing dot", path_ + L"."},
        {"trailing blank", path_ + L" "},
        {"short name", shortPath},
        {"forward slashes", WithForwardSlashes(path_)},
        {"other case", Upper(path_)},
    };
    for (const Case& c : cases) {
        Tessel::TrustedFile trusted;
        EXPECT_EQ(0u, Tessel::ZvCheckModuleTrust(c.path.c_str(), trusted)) << c.name;
        EXPECT_EQ(name_, std::wstring(trusted.listedName())) << c.name;
        // The path that the TrustedFile reports equals the file's own path apart from case.
        EXPECT_EQ(::CompareStringOrdinal(path_.c_str(), -1, trusted.path().c_str(), -1, TRUE), CSTR_EQUAL) << c.name;
    }
}

TEST_F(ModuleTrustTest, FilesThatCannotBeOpenedForReadingOnlyGiveTheSystemError)
{
    entry_.setText(kAbcDigest);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND),
              Tessel::ZvCheckModuleTrust((folder_.path() + L"missing.bin").c_str()));
    // This writer lets others both read and write, so the check's failure shows that its own open
    // will not share the file with a writer.
    Tessel::UniqueFile writer(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), Tessel::ZvCheckModuleTrust(path_.c_str()))
        << "a file open for writing is not hashed";
}

TEST_F(ModuleTrustTest, HeldFileKeepsWritersAndDeletersOutUntilClosedAndIsLeftAloneOnFailure)
{
    entry_.setText(kAbcDigest);
    Tessel::TrustedFile trusted;
    ASSERT_EQ(0u, Tessel::ZvCheckModuleTrust(path_.c_str(), trusted));
    ASSERT_TRUE(trusted.held());
    const HANDLE held = trusted.handle();

    // While held, the file refuses to share writing, deletion and renaming.
    Tessel::UniqueFile writer(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.valid()) << "writer";
    EXPECT_FALSE(::DeleteFileW(path_.c_str())) << "deleter";
    EXPECT_FALSE(::MoveFileW(path_.c_str(), (path_ + L".moved").c_str())) << "renamer";

    entry_.setText(kOtherDigest);
    // The same TrustedFile that already holds the file is passed to a check that fails.
    EXPECT_EQ(kNotTrusted, Tessel::ZvCheckModuleTrust(path_.c_str(), trusted));
    EXPECT_EQ(held, trusted.handle()) << "a failed check leaves the held file alone";

    trusted.close();
    // reset closes the failed handle and takes the new one.
    writer.reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(writer.valid()) << "writers come in once the file is let go";
}

// Every field derives from n, so distinct numbers give distinct identities on one volume; n = 3
// gives index 3, size 30 and write time 300.
Tessel::FileIdentity IdentityNumber(ULONGLONG n)
{
    Tessel::FileIdentity identity;
    identity.volumeSerial = 7;
    identity.fileIndex = n;
    identity.size = n * 10;
    identity.lastWrite = n * 100;
    return identity;
}

Tessel::Sha256Digest DigestNumber(ULONGLONG n)
{
    // Puts the bytes of n into the first eight bytes, lowest first, and leaves the rest zero; n =
    // 22 yields 22 followed by zeros.
    Tessel::Sha256Digest digest{};
    for (size_t i = 0; i < sizeof(n); ++i) {
        digest[i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return digest;
}

TEST(DigestCache, KeepsTheNewestEntriesUpToItsBoundAndTellsContentApart)
{
    Tessel::DigestCache cache(2);
    cache.insert(IdentityNumber(1), DigestNumber(1));
    cache.insert(IdentityNumber(2), DigestNumber(2));
    cache.insert(IdentityNumber(2), DigestNumber(22));  // replaces, does not grow
    EXPECT_EQ(2u, cache.size());
    // The capacity is 2, so inserting a third identity evicts identity 1, the first one inserted.
    cache.insert(IdentityNumber(3), DigestNumber(3));
    EXPECT_EQ(2u, cache.size());
    EXPECT_FALSE(cache.find(IdentityNumber(1)).has_value()) << "the oldest went";
    EXPECT_EQ(DigestNumber(22), cache.find(IdentityNumber(2)).value_or(Tessel::Sha256Digest{}));
    EXPECT_EQ(DigestNumber(3), cache.find(IdentityNumber(3)).value_or(Tessel::Sha256Digest{}));

    // An identity that differs only in write time or only in size is a different key.
    Tessel::FileIdentity rewritten = IdentityNumber(3);
    rewritten.lastWrite += 1;
    EXPECT_FALSE(cache.find(rewritten).has_value()) << "same file, written since";
    Tessel::FileIdentity regrown = IdentityNumber(3);
    regrown.size += 1;
    EXPECT_FALSE(cache.find(regrown).has_value()) << "same file, another size";
}

TEST(DigestCache, ConcurrentUseStaysWithinItsBoundAndNeverMixesEntries)
{
    constexpr size_t kCapacity = 16;
    Tessel::DigestCache cache(kCapacity);
    std::atomic<int> mixed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&cache, &mixed, t] {
            for (ULONGLONG i = 0; i < 2000; ++i) {
                // Forty identities against a capacity of 16 keep evictions going; for example, t =
                // 1 and i = 2 inserts 15 and looks up 18.
                const ULONGLONG n = (i * 7 + static_cast<ULONGLONG>(t)) % 40;
                cache.insert(IdentityNumber(n), DigestNumber(n));
                const auto found = cache.find(IdentityNumber((n + 3) % 40));
                // Any digest that is found must be the one that belongs to the identity looked up.
                if (found && *found != DigestNumber((n + 3) % 40)) {
                    ++mixed;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, mixed.load());
    EXPECT_LE(cache.size(), kCapacity);
}

}  // namespace
}  // namespace QuillonTest
