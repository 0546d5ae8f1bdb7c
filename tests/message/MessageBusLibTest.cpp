/*
 * Checks MessageBusLib against the FakeBus table, reached through a FakeLibrary whose first
 * export, CreateObject, records the version asked for and returns the table, or null when
 * g_createObjectReturnsNull is set. Each test reads FakeBus::instance().events, an ordered list of
 * the table entries called plus the library's own "library freed" note. That list proves the order
 * of binding and teardown: handle opened, shim work, shim teardown, handle released, library
 * freed. SetUp resets the shared FakeBus and both globals, so a test that loops over cases calls
 * it again for each case.
 */
#include "message/MessageBusLib.h"
#include "message/ModuleException.h"
#include "support/CapturingLogger.h"
#include "BusMocks.h"
#include "FakeBusTable.h"

#include <gtest/gtest.h>

namespace {

using QuillonTest::FakeBus;
using QuillonTest::LogCapture;
using testing::Return;

// When true, CreateObject returns null, which the construction-failure case uses to leave the
// library without a functions object.
bool g_createObjectReturnsNull = false;
uint32_t g_createObjectArgument = 0;

// Serves as the library's create export; it returns the one shared FakeBus table, so every
// MessageBusLib built here drives the same FakeBus state.
const void* CreateObject(uint32_t version)
{
    g_createObjectArgument = version;
    return g_createObjectReturnsNull ? nullptr : FakeBus::table();
}

// A library that is "loaded" with the fake bus table and notes when it is freed.
class FakeLibrary : public Tessel::SharedLibrary {
public:
    // Only the first export slot is filled; the other three stay null.
    FakeLibrary() : SharedLibrary(L"Pellicor.dll", Tessel::LibraryExports{&CreateObject, nullptr, nullptr, nullptr}) {}
    // Pushed into the shared event list, so tests can check the library is freed only after every
    // bus entry has been called.
    ~FakeLibrary() override { FakeBus::instance().events.push_back("library freed"); }
};

class MessageBusLibTest : public testing::Test {
protected:
    void SetUp() override
    {
        // FakeBus is a process-wide singleton, so it is reset before each test; otherwise events
        // from earlier tests would leak into the comparisons.
        FakeBus::reset();
        g_createObjectReturnsNull = false;
        g_createObjectArgument = 0;
    }
    FakeBus& bus() { return FakeBus::instance(); }

    LogCapture log_;
};

TEST_F(MessageBusLibTest, BindsTheBusAndReleasesItInOrder)
{
    {
        Tessel::MessageBusLib lib(std::make_shared<FakeLibrary>());
        // The constructor passes this exact version to CreateObject; the value is compared as it
        // stands.
        EXPECT_EQ(1005000u, g_createObjectArgument);
        // With no inner shim supplied, subscribe reaches the table as entry 4, and FakeBus hands
        // out 21 as the first subscription id.
        EXPECT_EQ(21u, lib.subscribe(L"Name", this)) << "the default inner shim uses the opened handle";
        EXPECT_EQ(bus().handle, bus().lastHandle);
    }
    // Teardown order: entry 7 is the shim unregistering its reply callback, entry 1 releases the
    // handle opened by entry 0, and only then is the library freed.
    EXPECT_EQ((std::vector<std::string>{"entry 0", "entry 4", "entry 7", "entry 1", "library freed"}), bus().events);
    EXPECT_EQ(bus().handle, bus().lastHandle);
    // No records at level 2, the level of the release warning in the next test, nor at level 4,
    // the level of the throw records.
    EXPECT_TRUE(log_.texts(2).empty());
    EXPECT_TRUE(log_.texts(4).empty());

    const auto records = log_.records();
    const auto timer = std::find_if(records.begin(), records.end(), [](const QuillonTest::LogRecord& r) {
        // rfind from position 0 only matches at the start of the text, so this is a starts-with
        // test for the constructor's timer record.
        return r.text.rfind(L"M12NPerfTimer|MessageBusLib::MessageBusLib|", 0) == 0;
    });
    ASSERT_NE(records.end(), timer) << "construction is timed";
    EXPECT_EQ(1u, timer->level);
}

TEST_F(MessageBusLibTest, AFailedReleaseIsAWarningAndTheLibraryIsStillFreed)
{
    // A failing release must not stop teardown: the events match the first test minus the
    // subscribe, and one level-2 record names the status code.
    bus().releaseStatus = MODULE_STATUS_UNSUCCESSFUL;
    { Tessel::MessageBusLib lib(std::make_shared<FakeLibrary>()); }
    EXPECT_EQ((std::vector<std::string>{"entry 0", "entry 7", "entry 1", "library freed"}), bus().events);
    EXPECT_EQ(std::vector<std::wstring>{L"Failed to release message bus. Error code MODULE_STATUS_UNSUCCESSFUL(2147483650)."},
              log_.texts(2));
}

TEST_F(MessageBusLibTest, ConstructionFailuresThrowAndFreeTheLibrary)
{
    // Each case gives the exception text, the failure to force, and the events and single level-4
    // record it must leave.
    struct Case {
        const char* what;
        bool nullTable;
        DWORD handleStatus;
        std::vector<std::string> events;
        const wchar_t* record;
    };
    // A null table throws before any entry is called; a failing entry 0 leaves no handle, so entry
    // 1 is not called. In both cases the library is still freed.
    const Case cases[] = {
        {"Failed to get message bus functions object", true, 0, {"library freed"},
         L"Failed to get message bus functions object. Throwing ModuleException."},
        {"Failed to get message bus handle", false, MODULE_STATUS_UNSUCCESSFUL, {"entry 0", "library freed"},
         L"Failed to get message bus handle. Error code: MODULE_STATUS_UNSUCCESSFUL(2147483650). Throwing "
         L"ModuleException."},
    };
    for (const Case& c : cases) {
        // The fixture's SetUp runs once per TEST_F, so it is called by hand to reset FakeBus and
        // the globals between cases.
        SetUp();
        // A fresh capture per case keeps each case's level-4 records apart from those of the
        // previous case.
        LogCapture log;
        g_createObjectReturnsNull = c.nullTable;
        bus().getHandleStatus = c.handleStatus;
        try {
            Tessel::MessageBusLib lib(std::make_shared<FakeLibrary>());
            ADD_FAILURE() << "no exception for " << c.what;
        } catch (const Tessel::ModuleException& e) {
            EXPECT_STREQ(c.what, e.what());
        }
        EXPECT_EQ(c.events, bus().events) << c.what;
        EXPECT_EQ(std::vector<std::wstring>{c.record}, log.texts(4)) << c.what;
        for (const auto& record : log.records()) {
            if (record.level == 4) {
                // Error records must carry the constructor's qualified name as their function.
                EXPECT_EQ(L"Tessel::MessageBusLib::MessageBusLib", record.function) << c.what;
            }
        }
    }
}

// Even when entry 0 reports success with a null handle, entry 1 is still called on it before the
// throw.
TEST_F(MessageBusLibTest, AnInvalidHandleIsReleasedBeforeTheThrow)
{
    bus().handle = nullptr;  // entry 0 reports success but hands out nothing
    EXPECT_THROW(Tessel::MessageBusLib(std::make_shared<FakeLibrary>()), Tessel::ModuleException);
    EXPECT_EQ((std::vector<std::string>{"entry 0", "entry 1", "library freed"}), bus().events);
}

TEST_F(MessageBusLibTest, ShimOperationsGoToTheInnerShim)
{
    // A StrictMock fails on any call not expected, so the library may reach the inner shim only
    // through the six calls below.
    auto inner = std::make_shared<testing::StrictMock<QuillonTest::MockShim>>();
    auto message = QuillonTest::messageNamed(L"M");
    int context = 0;
    {
        Tessel::MessageBusLib lib(std::make_shared<FakeLibrary>(), inner);
        // InSequence makes the six expectations match only in the order written.
        testing::InSequence order;
        EXPECT_CALL(*inner, publish(message)).WillOnce(Return(1));
        EXPECT_CALL(*inner, request(message, 9u, &context, 300u)).WillOnce(Return(2));
        EXPECT_CALL(*inner, unregisterReplyCallback()).WillOnce(Return(3));
        EXPECT_CALL(*inner, subscribe(std::wstring(L"S"), &context)).WillOnce(Return(4));
        EXPECT_CALL(*inner, subscribeFilter(std::wstring(L"F"), &context)).WillOnce(Return(5));
        EXPECT_CALL(*inner, unsubscribe(6u)).WillOnce(Return(6));
        EXPECT_EQ(1u, lib.publish(message));
        EXPECT_EQ(2u, lib.request(message, 9, &context, 300));
        EXPECT_EQ(3u, lib.unregisterReplyCallback());
        EXPECT_EQ(4u, lib.subscribe(L"S", &context));
        EXPECT_EQ(5u, lib.subscribeFilter(L"F", &context));
        EXPECT_EQ(6u, lib.unsubscribe(6));
    }
    // With an inner shim given, no operation entry and no entry 7 is called on the table; the
    // library still opens and releases the handle.
    EXPECT_EQ((std::vector<std::string>{"entry 0", "entry 1", "library freed"}), bus().events);
}

}  // namespace
