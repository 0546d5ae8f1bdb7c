/*
 * Tests CETWLogging against a fake tracing system that records registrations, enable and disable
 * requests and traced events. The logger registers its provider lazily on the first log call,
 * follows one session at a time, takes its severity from the session and then from the registry,
 * and traces each record as an event of a fixed class whose payload is a sequence of tagged
 * fields. The tests pin down the event header and field layout, the level mapping and filtering,
 * message cutting, initialisation rules, log naming, registry overrides and how the builder passes
 * a configuration context into initialisation.
 */
#include "EtwApplicationKey.h"
#include "FakeTraceSession.h"
#include "Logging/CDefaultLogBuilder.h"
#include "Logging/CETWLogging.h"
#include "Logging/ModuleVersionInfo.h"
#include "kdrcmn/SandboxFixture.h"

#include <gtest/gtest.h>
#include <wmistr.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using ETWLogging::CETWLogging;
using QuillonTest::EtwApplicationKey;
using QuillonTest::FakeTraceSession;
using QuillonTest::TracedEvent;

// Two distinct session handles, so the tests can tell which session the logger follows.
constexpr TRACEHANDLE kSessionA = 0xA1;
constexpr TRACEHANDLE kSessionB = 0xB2;

// The identities consumers of the events know.
constexpr GUID kProvider = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// Registered together with the provider and stamped into each event's header.
constexpr GUID kEventClass = {0xCD1DAAD0, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

// The part after the last backslash; payload fields 13 and 9 are expected to equal it.
std::wstring ExecutableFileName()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return slash != nullptr ? slash + 1 : path;
}

// Walks a payload field by field; every read checks the field's id and type.
class PayloadReader {
public:
    explicit PayloadReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // A number must be exactly four bytes; copying at most four keeps a short or long field from
    // reading past its data.
    std::uint32_t number(std::uint32_t id, std::uint32_t type)
    {
        const std::vector<std::uint8_t> data = field(id, type);
        std::uint32_t value = 0;
        EXPECT_EQ(data.size(), sizeof value) << "field " << id;
        std::memcpy(&value, data.data(), std::min(data.size(), sizeof value));
        return value;
    }

    // Text is UTF-16 without a terminator, so 20 bytes such as "Source.cpp" give 10 characters.
    std::wstring text(std::uint32_t id)
    {
        const std::vector<std::uint8_t> data = field(id, 4);
        EXPECT_EQ(data.size() % 2, 0u) << "field " << id;
        return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / 2);
    }

    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    // A wrong id or type is reported, but reading carries on by the stored length, so the checks
    // of later fields still run.
    std::vector<std::uint8_t> field(std::uint32_t id, std::uint32_t type)
    {
        std::uint32_t head[2] = {};
        std::uint16_t length = 0;
        if (offset_ + 10 > bytes_.size()) {
            ADD_FAILURE() << "no field " << id << " at offset " << offset_;
            return {};
        }
        std::memcpy(head, &bytes_[offset_], 8);
        std::memcpy(&length, &bytes_[offset_ + 8], 2);
        EXPECT_EQ(head[0], id) << "at offset " << offset_;
        EXPECT_EQ(head[1], type) << "field " << id;
        offset_ += 10;
        // The header has already been consumed here, so a later read starts past it.
        if (offset_ + length > bytes_.size()) {
            ADD_FAILURE() << "field " << id << " runs past the payload";
            return {};
        }
        std::vector<std::uint8_t> data(bytes_.begin() + offset_, bytes_.begin() + offset_ + length);
        offset_ += length;
        return data;
    }

    // A reference: the payload vector must outlive the reader.
    const std::vector<std::uint8_t>& bytes_;
    size_t offset_ = 0;
};

// A logger of the built-in configuration on a fake tracing system, registered
// as the first log call would register it.
class EtwLogging : public ::testing::Test {
protected:
    // Context 0 selects the built-in configuration; registering here stands in for the first log
    // call.
    void SetUp() override
    {
        ASSERT_EQ(logger_.InitializeEx(0, L"EtwTests", nullptr, nullptr, nullptr), 0u);
        ASSERT_EQ(logger_.RegisterProvider(), 0u);
    }

    size_t traced() const { return trace_->events().size(); }

    // Declared before logger_ so that it is constructed first and can be handed to it.
    std::shared_ptr<FakeTraceSession> trace_ = std::make_shared<FakeTraceSession>();
    CETWLogging logger_{trace_};
};

TEST_F(EtwLogging, RegistersOnceWithTheProviderAndTheEventClass)
{
    EXPECT_EQ(trace_->registrations, 1);
    // The logger passes itself as the context of the control callback.
    EXPECT_EQ(trace_->context, &logger_);
    EXPECT_TRUE(IsEqualGUID(trace_->controlGuid, kProvider));
    ASSERT_EQ(trace_->eventClasses.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(trace_->eventClasses[0], kEventClass));
    // A second RegisterProvider succeeds without registering again, and a second InitializeEx is
    // refused.
    EXPECT_EQ(logger_.RegisterProvider(), 0u);
    EXPECT_EQ(trace_->registrations, 1);
    EXPECT_EQ(logger_.InitializeEx(0, L"EtwTests", nullptr, nullptr, nullptr), ETWLogging::kErrorAlreadyRegistered);
}

TEST_F(EtwLogging, TracesOnlyWhileASessionHasItEnabled)
{
    logger_.LogEx(4, L"f.cpp", L"f", 1, L"before any session");
    EXPECT_EQ(traced(), 0u);

    EXPECT_EQ(trace_->enable(kSessionA, 5), 0u);
    EXPECT_EQ(logger_.Session(), kSessionA);
    logger_.LogEx(5, L"f.cpp", L"f", 1, L"while enabled");
    // An empty message is not traced, so two calls leave one event.
    logger_.LogEx(5, L"f.cpp", L"f", 1, L"");
    ASSERT_EQ(traced(), 1u);
    EXPECT_EQ(trace_->events()[0].session, kSessionA);

    EXPECT_EQ(trace_->disable(kSessionA), 0u);
    // A disable request drops the session, and later records go nowhere.
    EXPECT_EQ(logger_.Session(), 0u);
    logger_.LogEx(5, L"f.cpp", L"f", 1, L"after the session");
    EXPECT_EQ(traced(), 1u);
}

TEST_F(EtwLogging, EventCarriesItsClassLevelAndPayloadFieldByField)
{
    ASSERT_EQ(trace_->enable(kSessionA, 1), 0u);
    logger_.LogEx(4, L"Source.cpp", L"Ns::Class::Function", 42, L"hello \u00e9");
    const std::vector<TracedEvent> events = trace_->events();
    ASSERT_EQ(events.size(), 1u);
    const EVENT_TRACE_HEADER& header = events[0].header;
    // The header's size, class type, level, version, class GUID and flags are fixed values the
    // test pins down.
    EXPECT_EQ(header.Size, 64u);
    EXPECT_EQ(header.Class.Type, 1u);
    EXPECT_EQ(header.Class.Level, 4u);
    EXPECT_EQ(header.Class.Version, 1u);
    EXPECT_TRUE(IsEqualGUID(header.Guid, kEventClass));
    EXPECT_EQ(header.Flags, 0x00120000u);

    PayloadReader payload(events[0].payload);
    // Fields come in a fixed order: process, thread, executable, source file, line, function,
    // module, version, application, message.
    EXPECT_EQ(payload.number(4, 2), ::GetCurrentProcessId());
    EXPECT_EQ(payload.number(5, 2), ::GetCurrentThreadId());
    EXPECT_EQ(payload.text(13), ExecutableFileName());
    EXPECT_EQ(payload.text(6), L"Source.cpp");
    EXPECT_EQ(payload.number(7, 5), 42u);
    EXPECT_EQ(payload.text(8), L"Ns::Class::Function");
    // The logging code is linked into this program, whose version resource
    // says "7, 6, 5, 4".
    EXPECT_EQ(payload.text(9), ExecutableFileName());
    EXPECT_EQ(payload.text(10), L"7.6.5.4");
    EXPECT_EQ(payload.text(11), L"EtwTests");
    // The non-ASCII character arrives unchanged, as UTF-16.
    EXPECT_EQ(payload.text(12), L"hello \u00e9");
    EXPECT_TRUE(payload.atEnd());
}

TEST(ModuleVersion, CommaSeparatedVersionsAreWrittenWithDots)
{
    // Exactly four comma-separated parts become dotted, with spaces after the commas dropped;
    // three parts, dotted text, empty text and letters come back unchanged.
    EXPECT_EQ(ETWLogging::DottedFileVersion(L"1,2,3,4"), L"1.2.3.4");
    EXPECT_EQ(ETWLogging::DottedFileVersion(L"10, 0, 19041, 1"), L"10.0.19041.1");
    for (const wchar_t* unchanged : {L"1.5.0.0", L"1,2,3", L"", L"beta"}) {
        EXPECT_EQ(ETWLogging::DottedFileVersion(unchanged), unchanged);
    }
}

TEST_F(EtwLogging, MapsLevelsAndFiltersBySeverity)
{
    struct Case {
        UCHAR sessionLevel;
        DWORD level;
        // The cases match tracing a level at or above the session's severity; level 0 is never
        // traced, level 3 always is, and levels 6 and 7 trace as class level 3.
        int classLevel;  // 0: not traced
    } cases[] = {
        {1, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {1, 4, 4}, {1, 5, 5}, {1, 6, 3}, {1, 7, 3},
        // Level 3 passes any severity.
        {4, 2, 0}, {4, 3, 3}, {4, 4, 4}, {4, 6, 3}, {6, 5, 0}, {6, 3, 3},
    };
    for (const Case& c : cases) {
        // Enabling the same session again changes the severity for each case.
        ASSERT_EQ(trace_->enable(kSessionA, c.sessionLevel), 0u);
        const size_t before = traced();
        logger_.LogEx(c.level, L"f.cpp", L"f", 1, L"x");
        const auto events = trace_->events();
        const std::string what = "level " + std::to_string(c.level) + " at severity " +
                                 std::to_string(c.sessionLevel);
        if (c.classLevel == 0) {
            EXPECT_EQ(events.size(), before) << what;
            continue;
        }
        ASSERT_EQ(events.size(), before + 1) << what;
        EXPECT_EQ(events.back().header.Class.Level, c.classLevel) << what;
    }
}

TEST_F(EtwLogging, CutsMessagesLongerThan4160CharactersTo2080)
{
    ASSERT_EQ(trace_->enable(kSessionA, 1), 0u);
    // 5000 and 4161 characters are cut to 2080, while exactly 4160 is kept whole.
    for (const auto& [length, traced] : {std::pair<size_t, size_t>{5000, 2080}, {4161, 2080}, {4160, 4160}}) {
        logger_.LogEx(4, L"f.cpp", L"f", 1, std::wstring(length, L'm').c_str());
        const std::vector<TracedEvent> events = trace_->events();
        PayloadReader payload(events.back().payload);
        // Fields 4 to 11 are read only to reach the message in field 12.
        payload.number(4, 2);
        payload.number(5, 2);
        payload.text(13);
        payload.text(6);
        payload.number(7, 5);
        for (std::uint32_t id = 8; id <= 11; ++id) {
            payload.text(id);
        }
        EXPECT_EQ(payload.text(12).size(), traced) << length;
    }
}

TEST_F(EtwLogging, FollowsOneSessionAtATime)
{
    ASSERT_EQ(trace_->enable(kSessionA, 5), 0u);
    // A second session's enable is accepted but ignored: the first keeps the logger and its
    // severity stays 5.
    EXPECT_EQ(trace_->enable(kSessionB, 1), 0u);
    EXPECT_EQ(logger_.Session(), kSessionA);
    EXPECT_EQ(logger_.GetSeverity(), 5u) << "the second session's level is not applied";
    // Disabling the session the logger does not follow leaves it on the first.
    EXPECT_EQ(trace_->disable(kSessionB), 0u);
    EXPECT_EQ(logger_.Session(), kSessionA);

    ASSERT_EQ(trace_->disable(kSessionA), 0u);
    // Once the first is gone, the next enable is followed, with its own level.
    EXPECT_EQ(trace_->enable(kSessionB, 2), 0u);
    EXPECT_EQ(logger_.Session(), kSessionB);
    EXPECT_EQ(logger_.GetSeverity(), 2u);
    EXPECT_TRUE(logger_.IsLoggingEnabled());
}

TEST_F(EtwLogging, AnswersControlRequests)
{
    // A data request the logger does not serve is answered ERROR_INVALID_PARAMETER, as is a
    // callback below with no buffer.
    EXPECT_EQ(trace_->request(WMI_GET_ALL_DATA, kSessionA), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    // A request whose buffer names no session: the tracing system's error.
    EXPECT_EQ(trace_->enable(0, 5), static_cast<ULONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(logger_.Session(), 0u);
    ULONG size = 0;
    EXPECT_EQ(trace_->callback(WMI_ENABLE_EVENTS, nullptr, &size, nullptr),
              static_cast<ULONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(EtwLogging, UninitializeDisablesAndUnregistersOnce)
{
    // Uninitialize turns logging off and unregisters the registration handle; a second call
    // returns 0 and unregisters nothing more.
    EXPECT_EQ(logger_.Uninitialize(), 0u);
    EXPECT_FALSE(logger_.IsLoggingEnabled());
    EXPECT_EQ(trace_->unregistered, std::vector<TRACEHANDLE>{FakeTraceSession::kRegistrationHandle});
    EXPECT_EQ(logger_.Uninitialize(), 0u);
    EXPECT_EQ(trace_->unregistered.size(), 1u);
}

TEST(EtwRegistration, WaitsForTheFirstLogCallAndReportsAFailureOnce)
{
    auto trace = std::make_shared<FakeTraceSession>();
    trace->registerResult = ERROR_ACCESS_DENIED;
    {
        CETWLogging logger(trace);
        // InitializeEx alone registers nothing; registration waits for the first RegisterProvider.
        ASSERT_EQ(logger.InitializeEx(0, L"EtwTests", nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(trace->registrations, 0);
        EXPECT_EQ(logger.RegisterProvider(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The failure is returned once and never retried: later calls return 0 and the
        // registration count stays 1.
        EXPECT_EQ(logger.RegisterProvider(), 0u);
        EXPECT_EQ(trace->registrations, 1);
    }
    EXPECT_TRUE(trace->unregistered.empty()) << "nothing was registered";
}

TEST(EtwRegistration, DestroyingTheLoggerUnregistersIt)
{
    auto trace = std::make_shared<FakeTraceSession>();
    {
        CETWLogging logger(trace);
        ASSERT_EQ(logger.InitializeEx(0, L"EtwTests", nullptr, nullptr, nullptr), 0u);
        ASSERT_EQ(logger.RegisterProvider(), 0u);
    }
    EXPECT_EQ(trace->unregistered, std::vector<TRACEHANDLE>{FakeTraceSession::kRegistrationHandle});
}

// A reentrant RegisterProvider gets ERROR_BUSY and the outer one still completes with a single
// registration.
TEST(EtwRegistration, ALogCallFromInsideTheRegistrationIsDroppedNotRepeated)
{
    // A control request delivered during the registration may log; that
    // record must not register again from inside.
    auto trace = std::make_shared<FakeTraceSession>();
    CETWLogging logger(trace);
    ASSERT_EQ(logger.InitializeEx(0, L"EtwTests", nullptr, nullptr, nullptr), 0u);
    DWORD inner = 0;
    trace->duringRegistration = [&] { inner = logger.RegisterProvider(); };
    EXPECT_EQ(logger.RegisterProvider(), 0u);
    EXPECT_EQ(inner, static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(trace->registrations, 1);
    EXPECT_EQ(logger.RegisterProvider(), 0u);
}

TEST(EtwRegistration, RegistersAndUnregistersThroughTheSystem)
{
    // The default constructor uses the system's tracing functions rather than the fake.
    CETWLogging logger;
    ASSERT_EQ(logger.InitializeEx(0, L"EtwTests", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(logger.RegisterProvider(), 0u);
    // No session here: the record goes nowhere, quietly.
    logger.LogEx(4, L"f.cpp", L"f", 1, L"to no session");
    EXPECT_EQ(logger.Uninitialize(), 0u);
}

TEST(EtwInitialize, RefusesEmptyNamesAndMissingConfigurations)
{
    const wchar_t* unknown = L"QuillonEtwTest-NoSuchApplication";
    // Empty application or component names are refused, and a context naming an unknown
    // configuration is refused too; a null application name is accepted.
    struct Case {
        const wchar_t* application;
        const wchar_t* component;
        ULONGLONG context;
        DWORD result;
    } cases[] = {
        {L"", nullptr, 0, ERROR_INVALID_PARAMETER},
        {L"App", L"", 0, ERROR_INVALID_PARAMETER},
        {L"App", nullptr, reinterpret_cast<ULONGLONG>(unknown), ERROR_INVALID_PARAMETER},
        {L"App", L"Component", 0, 0},
        {nullptr, nullptr, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CETWLogging logger(std::make_shared<FakeTraceSession>());
        EXPECT_EQ(logger.InitializeEx(cases[i].context, cases[i].application, nullptr, cases[i].component, nullptr),
                  cases[i].result)
            << "case " << i;
    }
}

TEST(EtwInitialize, NamesTheLogAfterTheApplicationAndTheModule)
{
    std::wstring executable = ExecutableFileName();
    // Keeps the stem before the last dot, so "x.exe" becomes "x".
    executable.resize(executable.rfind(L'.'));
    struct Case {
        HMODULE module;
        std::wstring logName;
    } cases[] = {
        {nullptr, L"App\\" + executable},
        {::GetModuleHandleW(L"kernel32.dll"), L"App\\kernel32"},
    };
    // With no module the log name ends in the executable's stem, otherwise in the given module's
    // base name.
    for (const Case& c : cases) {
        CETWLogging logger(std::make_shared<FakeTraceSession>());
        ASSERT_EQ(logger.InitializeEx(0, L"App", c.module, nullptr, nullptr), 0u);
        std::wstring name;
        logger.GetLogName(name);
        EXPECT_EQ(name, c.logName);
        logger.GetApplicationName(name);
        EXPECT_EQ(name, L"App");
    }
}

// A logger of an application with a configuration of its own, whose
// configuration key (its application key) the test writes.
class EtwConfiguration : public ::testing::Test {
protected:
    // Each test starts from an application key holding every required value.
    void SetUp() override { application_.writeRequired(); }

    // The key's context selects the application's own configuration instead of the built-in one.
    DWORD initialize() { return logger_.InitializeEx(application_.context(), L"App", nullptr, nullptr, nullptr); }

    EtwApplicationKey application_;
    std::shared_ptr<FakeTraceSession> trace_ = std::make_shared<FakeTraceSession>();
    CETWLogging logger_{trace_};
};

TEST_F(EtwConfiguration, RegistrySeverityIsClampedAndHasTheLastWord)
{
    // A Severity of 0 is clamped up to 1.
    application_.setNumber(L"", L"Severity", 0);
    ASSERT_EQ(initialize(), 0u);
    EXPECT_EQ(logger_.GetSeverity(), 1u);
    ASSERT_EQ(logger_.RegisterProvider(), 0u);

    application_.setNumber(L"", L"Severity", 9);
    // The registry is read again at each enable request: 9 is clamped to 6 and overrides the
    // session's level 2.
    ASSERT_EQ(trace_->enable(kSessionA, 2), 0u);
    EXPECT_EQ(logger_.GetSeverity(), 6u);

    // The log name's key is read after the application's.
    std::wstring logName;
    logger_.GetLogName(logName);
    application_.setNumber(L"App", L"Severity", 2);
    // The key named after the log is read after the one named after the application, so 4 wins
    // over 2.
    application_.setNumber(logName, L"Severity", 4);
    ASSERT_EQ(trace_->enable(kSessionA, 1), 0u);
    EXPECT_EQ(logger_.GetSeverity(), 4u);
}

TEST_F(EtwConfiguration, EnableZeroUnderTheApplicationKeepsLoggingOffWhateverTheSession)
{
    // Enable 0 keeps logging off even while a session has it enabled.
    application_.setNumber(L"App", L"Enable", 0);
    ASSERT_EQ(initialize(), 0u);
    ASSERT_EQ(logger_.RegisterProvider(), 0u);
    ASSERT_EQ(trace_->enable(kSessionA, 1), 0u);
    EXPECT_FALSE(logger_.IsLoggingEnabled());
    logger_.LogEx(4, L"f.cpp", L"f", 1, L"x");
    EXPECT_TRUE(trace_->events().empty());

    // After a disable request the registry is read again too.
    application_.setNumber(L"App", L"Enable", 1);
    // The registry is read again at the disable request, so Enable 1 now leaves IsLoggingEnabled
    // true.
    ASSERT_EQ(trace_->disable(kSessionA), 0u);
    EXPECT_TRUE(logger_.IsLoggingEnabled());
}

TEST_F(EtwConfiguration, TheBuilderHandsItsContextToTheExtendedInitialise)
{
    ETWLogging::CDefaultLogBuilder builder;
    ETWLogging::CLoggingIf* out = nullptr;
    // Mechanism 0 and no reader: the registry decides, and it names no file
    // logger (the sandbox set-up may have chosen one in the prefix).
    QuillonTest::ScopedRegistryValue mechanism(ETWLogging::kLoggingKeyPath, ETWLogging::kLoggingMechanismValue);
    mechanism.remove();
    ASSERT_TRUE(builder.CreateLogger(application_.context(), L"App", nullptr, nullptr, 0, &out, nullptr));
    // The unique_ptr takes ownership of the logger the builder returned.
    std::unique_ptr<ETWLogging::CLoggingIf> made(out);
    auto* etw = dynamic_cast<CETWLogging*>(made.get());
    ASSERT_NE(etw, nullptr);
    EXPECT_EQ(etw->Properties().ApplicationName(), application_.name());
    std::wstring name;
    etw->GetApplicationName(name);
    EXPECT_EQ(name, L"App");

    // Slot 0 passes no context: the built-in configuration.
    out = nullptr;
    // Called through the base interface, which takes no context, so the built-in configuration is
    // loaded.
    ASSERT_TRUE(static_cast<ETWLogging::CLogBuilderIf&>(builder).CreateLogger(L"App", nullptr, nullptr, 0, &out,
                                                                              nullptr));
    made.reset(out);
    EXPECT_EQ(dynamic_cast<CETWLogging&>(*made).Properties().ApplicationName(), L"RVX");

    // A configuration that cannot be loaded fails both initialisations.
    const wchar_t* unknown = L"QuillonEtwTest-NoSuchApplication";
    out = nullptr;
    // An unknown configuration makes CreateLogger fail and leaves out null.
    EXPECT_FALSE(builder.CreateLogger(reinterpret_cast<ULONGLONG>(unknown), L"App", nullptr, nullptr, 0, &out,
                                      nullptr));
    EXPECT_EQ(out, nullptr);
}

}  // namespace
