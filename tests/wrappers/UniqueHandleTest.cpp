/*
 * Checks Tessel::UniqueHandle through RecordingTraits, traits over plain ints whose close appends
 * the value to a shared list and then overwrites the thread's last-error code. Each fixture test
 * clears that list in SetUp, drives an owner through construction, destruction, move, release,
 * reset or put, and compares the list with the values it expects closed. The last-error tests set
 * an error after the owner is made and expect it to survive the close, so the owner must keep the
 * caller's error around close. The OwnerAliasesTest cases run the real file, kernel-handle and
 * registry-key aliases against Windows itself.
 */
#include "wrappers/UniqueHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Traits over plain numbers that record every close, and spoil the thread's
// last-error code as a real close function may.
constexpr DWORD kCloseError = 0x5A5A;

// A function-local static, so the list exists before any test touches it; it is shared by every
// test, which is why SetUp clears it.
std::vector<int>& closed()
{
    static std::vector<int> values;
    return values;
}

// Supplies what the owner needs from its traits: the held Type, the empty value invalid() (here
// -1) and close().
struct RecordingTraits {
    using Type = int;
    static Type invalid() noexcept { return -1; }
    static void close(Type value) noexcept
    {
        closed().push_back(value);
        ::SetLastError(kCloseError);
    }
};

using Owner = Tessel::UniqueHandle<RecordingTraits>;

class UniqueHandleTest : public ::testing::Test {
protected:
    void SetUp() override { closed().clear(); }
};

TEST_F(UniqueHandleTest, ClosesItsValueOnceWhenItGoes)
{
    {
        Owner owner(7);
        EXPECT_EQ(owner.get(), 7);
        EXPECT_TRUE(owner);
    }
    // Exactly one close, of 7, when the inner scope ends; a second close would show as {7, 7}.
    EXPECT_EQ(closed(), std::vector<int>{7});
}

TEST_F(UniqueHandleTest, EmptyOwnerClosesNothing)
{
    {
        Owner owner;
        EXPECT_EQ(owner.get(), -1);
        EXPECT_FALSE(owner);
    }
    // An owner holding invalid() must not pass it to close.
    EXPECT_TRUE(closed().empty()) << "closed " << closed().size() << " values";
}

TEST_F(UniqueHandleTest, CloseKeepsTheLastErrorOfTheFailedCall)
{
    {
        Owner owner(3);
        ::SetLastError(ERROR_FILE_NOT_FOUND);
    }
    // Closing 3 set kCloseError, so finding ERROR_FILE_NOT_FOUND here means the owner kept the
    // error across the close.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    Owner owner(4);
    ::SetLastError(ERROR_ACCESS_DENIED);
    // reset closes 4 before taking 5, and must likewise keep ERROR_ACCESS_DENIED.
    owner.reset(5);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // 5 is not listed yet: owner still holds it and closes it only when the test body ends.
    EXPECT_EQ(closed(), (std::vector<int>{3, 4}));
}

TEST_F(UniqueHandleTest, MoveHandsOverWithoutClosing)
{
    Owner first(1);
    Owner second(std::move(first));
    // Moving out leaves the source at invalid(), so its destructor closes nothing.
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.get(), 1);
    Owner third(2);
    // Move assignment closes 2, the value third held, before taking 1 from second.
    third = std::move(second);
    EXPECT_EQ(second.get(), -1);
    EXPECT_EQ(third.get(), 1);
    EXPECT_EQ(closed(), std::vector<int>{2}) << "only the value third held before the move goes";
}

TEST_F(UniqueHandleTest, ReleaseGivesUpWithoutClosing)
{
    Owner owner(9);
    EXPECT_EQ(owner.release(), 9);
    EXPECT_EQ(owner.get(), -1);
    // After release the owner is empty, so reset has nothing to close; 9 now belongs to the
    // caller.
    owner.reset();
    EXPECT_TRUE(closed().empty()) << "closed " << closed().size() << " values";
}

TEST_F(UniqueHandleTest, PutClosesTheOldValueAndOffersAnEmptySlot)
{
    Owner owner(6);
    // put closes 6 at once and hands out the address of the owner's own slot, set to -1, for use
    // as an out parameter.
    int* const slot = owner.put();
    EXPECT_EQ(closed(), std::vector<int>{6});
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, -1);
    *slot = 8;
    // Writing through the slot changes what the owner holds, so 8 is what it closes when it goes.
    EXPECT_EQ(owner.get(), 8);
}

// The real aliases: what each treats as empty, and that a closed handle is gone.
TEST(OwnerAliasesTest, EmptyValueOfFileAndOfHandleOwners)
{
    EXPECT_FALSE(Tessel::UniqueFile());
    EXPECT_EQ(Tessel::UniqueFile().get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Tessel::UniqueKernelHandle());
    EXPECT_EQ(Tessel::UniqueKernelHandle().get(), nullptr);
}

TEST(OwnerAliasesTest, HandleOwnerClosesTheHandleAndKeepsTheLastError)
{
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr) << "CreateEventW failed: " << ::GetLastError();
    {
        Tessel::UniqueKernelHandle owner(event);
        ::SetLastError(ERROR_PATH_NOT_FOUND);
    }
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    DWORD flags = 0;
    // GetHandleInformation fails on a handle that is no longer open, so FALSE here shows the owner
    // closed the event.
    EXPECT_FALSE(::GetHandleInformation(event, &flags)) << "the event handle is still open";
}

TEST(OwnerAliasesTest, KeyOwnerTakesAKeyThroughPut)
{
    Tessel::UniqueKey key;
    // put gives RegOpenKeyExW an HKEY slot to fill; the key is opened for querying only.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_QUERY_VALUE, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
    DWORD subkeys = 0;
    // A working query on key.get() shows the key written through put is the one the owner holds.
    EXPECT_EQ(::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

}  // namespace
