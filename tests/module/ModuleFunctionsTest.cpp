/*
 * Tests the module function table a host calls into. It covers each entry's refusal of bad
 * handles, the translation of exceptions into status codes, the property and bus checks of
 * InitializeModuleV2, the slot order of the table, NewModule and DestroyModule with their logging,
 * log context and mapping resource, and moduleStatusName. ProbeModule and ProbeHandle let a test
 * drive a BaseModule subclass through the table and see whether its initialize ran or its start
 * threw. g_busTable is a host bus table whose entries all return 0. Tests that change process-wide
 * state, namely the current log context and the resource module, save it and restore it before
 * asserting.
 */
#include "message/MessageBus.h"
#include "message/MessageBusFunctions.h"
#include "Logging/LogContext.h"
#include "module/BaseModule.h"
#include "module/ModuleFunctions.h"
#include "module/ModuleHandle.h"
#include "module/Quillon.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using QuillonTest::LogCapture;

const ModuleFunctionTable& Table()
{
    // This is the same static table a host gets, dereferenced for shorter calls.
    return *moduleFunctionTable();
}

// A base module whose lifecycle can be told to throw.
class ProbeModule : public Tessel::BaseModule {
public:
    // When set, start() throws, so a test can exercise the entries' exception handling.
    bool throwOnStart = false;
    // It counts the calls that actually reached the subclass, which shows whether a refused
    // initialize stopped early.
    int initializeCalls = 0;

    ModuleStatus initialize() override
    {
        ++initializeCalls;
        return MODULE_STATUS_SUCCESS;
    }
    ModuleStatus start() override
    {
        if (throwOnStart) {
            throw std::runtime_error("start failed");
        }
        return MODULE_STATUS_SUCCESS;
    }
};

// A host handle around a probe module; the handle owns it as NewModule's do.
struct ProbeHandle {
    ProbeModule* module = new ProbeModule;
    // The handle pairs a deleting deleter with the module, and the destructor returns it through
    // DestroyModule so the module is released by that deleter.
    ModuleHandle* handle = new ModuleHandle{[](Tessel::Module* m) { delete m; }, module};
    ~ProbeHandle() { Table().DestroyModule(handle); }
};

// A host bus that accepts every call and delivers nothing.
int g_busHandle;
// One template instantiated per slot signature ignores its arguments and returns 0; each
// instantiation's parameters must match its slot's pointer type, listed in the struct's order.
template <typename... Args>
DWORD Accept(Args...) { return 0; }
const MessageBusFunctions g_busTable = {
    &Accept<void**>, &Accept<void*>, &Accept<void*, MessageHeader*, const wchar_t*, const wchar_t*, const wchar_t*>,
    &Accept<void*, uint64_t, void*, MessageBusReplyCallback, MessageHeader*, const wchar_t*, const wchar_t*,
            const wchar_t*, uint64_t>,
    &Accept<void*, void*, MessageBusMessageCallback, const wchar_t*>,
    &Accept<void*, void*, MessageBusMessageCallback, const wchar_t*>, &Accept<void*, DWORD>,
    &Accept<void*, MessageBusReplyCallback>,
};

// The defaults pass no properties and a valid bus handle and table; tests override the last two to
// null them. The fixed name and text2 let the probe's stored values be checked.
ModuleStatus InitializeV2(ModuleHandle* handle, uint32_t count = 0, const wchar_t* const* names = nullptr,
                          const wchar_t* const* values = nullptr, void* busHandle = &g_busHandle,
                          const void* busTable = &g_busTable)
{
    return Table().InitializeModuleV2(handle, L"name", L"text2", count, names, values, nullptr, nullptr, busHandle,
                                      busTable);
}

// entry labels failure output; function is the name expected in the log record.
struct EntryCase {
    const char* entry;
    const wchar_t* function;
    std::function<ModuleStatus(ModuleHandle*)> call;
};

TEST(ModuleFunctions, EntriesRefuseNullHandleAndHandleWithoutModule)
{
    const EntryCase cases[] = {
        {"InitializeModule", L"InitializeModule",
         [](ModuleHandle* h) {
             return Table().InitializeModule(h, L"n", L"t", 0, nullptr, nullptr, nullptr, nullptr);
         }},
        {"InitializeModuleV2", L"InitializeModuleV2", [](ModuleHandle* h) { return InitializeV2(h); }},
        {"StartModule", L"StartModule", [](ModuleHandle* h) { return Table().StartModule(h); }},
        {"StopModule", L"StopModule", [](ModuleHandle* h) { return Table().StopModule(h); }},
        {"UninitializeModule", L"UninitializeModule", [](ModuleHandle* h) { return Table().UninitializeModule(h); }},
        {"DirectMessage", L"DirectMessage",
         [](ModuleHandle* h) { return Table().DirectMessage(h, nullptr, L"n", L"a", L"p"); }},
    };
    // A non-null handle with no module must be refused the same way as a null pointer.
    ModuleHandle empty{nullptr, nullptr};
    for (const EntryCase& c : cases) {
        for (ModuleHandle* handle : {static_cast<ModuleHandle*>(nullptr), &empty}) {
            LogCapture log;
            EXPECT_EQ(c.call(handle), MODULE_STATUS_INVALID_PARAMETER) << c.entry;
            const auto records = log.records();
            ASSERT_EQ(records.size(), 1u) << c.entry;
            // Each refusal logs exactly one level 4 record, naming the entry unqualified and the
            // file ModuleFunctions.cpp.
            EXPECT_EQ(records[0].level, 4u) << c.entry;
            EXPECT_EQ(records[0].text, L"Invalid handle.") << c.entry;
            EXPECT_EQ(records[0].function, c.function) << c.entry;
            EXPECT_EQ(records[0].file, L"ModuleFunctions.cpp") << c.entry;
        }
    }
}

TEST(ModuleFunctions, NewAndDestroyRefuseNullArguments)
{
    LogCapture log;
    EXPECT_EQ(Table().NewModule(nullptr, L"x"), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Table().DestroyModule(nullptr), MODULE_STATUS_INVALID_PARAMETER);
    // The two refusals log different texts, in call order.
    EXPECT_EQ(log.texts(4), (std::vector<std::wstring>{L"Invalid handle address.", L"Invalid handle."}));
}

TEST(ModuleFunctions, ExceptionInsideAnEntryBecomesUnknownException)
{
    ProbeHandle probe;
    probe.module->throwOnStart = true;
    LogCapture log;
    // The throw from start() becomes UNKNOWN_EXCEPTION without any log record, and the module can
    // still be stopped afterwards.
    EXPECT_EQ(Table().StartModule(probe.handle), MODULE_STATUS_UNKNOWN_EXCEPTION);
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(Table().StopModule(probe.handle), MODULE_STATUS_SUCCESS);
}

TEST(ModuleFunctions, InitializeKeepsTheFirstOfRepeatedPropertyNames)
{
    ProbeHandle probe;
    const wchar_t* names[] = {L"a", L"b", L"a"};
    const wchar_t* values[] = {L"1", L"2", L"3"};
    ASSERT_EQ(InitializeV2(probe.handle, 3, names, values), MODULE_STATUS_SUCCESS);
    // Names a, b, a with values 1, 2, 3 keep a=1, and the later a=3 is dropped.
    EXPECT_EQ(probe.module->properties(), (Tessel::PropertyMap{{L"a", L"1"}, {L"b", L"2"}}));
    EXPECT_EQ(probe.module->moduleName(), L"name");
    EXPECT_EQ(probe.module->moduleText2(), L"text2");
    EXPECT_EQ(probe.module->initializeCalls, 1);
}

TEST(ModuleFunctions, InitializeRefusesNullPropertyEntries)
{
    ProbeHandle probe;
    const wchar_t* names[] = {L"a", nullptr};
    const wchar_t* values[] = {L"1", L"2"};
    LogCapture log;
    // A null name at index 1 of 2 is refused, and the log text cites that index.
    EXPECT_EQ(InitializeV2(probe.handle, 2, names, values), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(log.texts(4), std::vector<std::wstring>{L"Invalid property: propertyNames[1] is null."});
    // Null values with a count of 1 are refused as well.
    EXPECT_EQ(InitializeV2(probe.handle, 1, names, nullptr), MODULE_STATUS_INVALID_PARAMETER);
    // Neither refusal reached the subclass initialize or attached a bus, so the checks come before
    // any state change.
    EXPECT_EQ(probe.module->initializeCalls, 0);
    EXPECT_EQ(probe.module->messageBus(), nullptr);
}

TEST(ModuleFunctions, InitializeV2WithoutBusHandleOrTableIsAnUnknownException)
{
    ProbeHandle probe;
    LogCapture log;
    // A null bus handle or table yields UNKNOWN_EXCEPTION rather than INVALID_PARAMETER, because
    // the logged ModuleException is thrown and then translated by the entry.
    EXPECT_EQ(InitializeV2(probe.handle, 0, nullptr, nullptr, nullptr, &g_busTable), MODULE_STATUS_UNKNOWN_EXCEPTION);
    EXPECT_EQ(InitializeV2(probe.handle, 0, nullptr, nullptr, &g_busHandle, nullptr),
              MODULE_STATUS_UNKNOWN_EXCEPTION);
    EXPECT_EQ(log.texts(4), (std::vector<std::wstring>{L"Invalid message bus handle. Throwing ModuleException.",
                                                       L"Invalid message bus functions object. Throwing ModuleException."}));
    EXPECT_EQ(probe.module->initializeCalls, 0);
}

TEST(ModuleFunctions, DirectMessageChecksItsStringsAndItsBus)
{
    ProbeHandle probe;
    const wchar_t* const text = L"x";
    struct Case {
        const wchar_t* name;
        const wchar_t* aux;
        const wchar_t* payload;
        const wchar_t* record;
    } cases[] = {
        {nullptr, text, text, L"Invalid argument: name is null."},
        {text, nullptr, text, L"Invalid argument: aux is null."},
        {text, text, nullptr, L"Invalid argument: payload is null."},
    };
    // Each case nulls exactly one of name, aux and payload, and each gets its own log text.
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(Table().DirectMessage(probe.handle, nullptr, c.name, c.aux, c.payload),
                  MODULE_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(log.texts(4), std::vector<std::wstring>{c.record});
    }
    LogCapture log;
    // Not initialised: no bus client to dispatch through.
    EXPECT_EQ(Table().DirectMessage(probe.handle, nullptr, L"n", L"", L""), MODULE_STATUS_INVALID_STATE);
    // Empty aux and payload pass the null checks; the failure comes only from the missing bus
    // client.
    EXPECT_EQ(log.texts(4),
              std::vector<std::wstring>{L"Failed to process direct message. Invalid message bus client."});
}

TEST(ModuleFunctions, TableIsStaticAndInHostOrder)
{
    EXPECT_EQ(moduleFunctionTable(), moduleFunctionTable());
    // The table is read as an array of pointers; the first eight slots must all be set.
    const auto* slots = reinterpret_cast<void* const*>(moduleFunctionTable());
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    // DirectMessage sits in slot 6 and InitializeModuleV2 in slot 7, counting from zero.
    EXPECT_EQ(reinterpret_cast<const void*>(Table().DirectMessage), slots[6]);
    EXPECT_EQ(reinterpret_cast<const void*>(Table().InitializeModuleV2), slots[7]);
}

TEST(ModuleFunctions, NewModuleCreatesFromTheResourcesAndDestroyLogs)
{
    LogCapture log;
    ModuleHandle* handle = nullptr;
    // A null module name is accepted, and a real module is created.
    ASSERT_EQ(Table().NewModule(&handle, nullptr), MODULE_STATUS_SUCCESS);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle->module, nullptr);
    EXPECT_EQ(Table().StartModule(handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(Table().StopModule(handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(Table().DestroyModule(handle), MODULE_STATUS_SUCCESS);
    // Level 1 records the create and destroy messages in order, logged from createModule and
    // destroyModule in Quillon.cpp.
    EXPECT_EQ(log.texts(1), (std::vector<std::wstring>{L"Successfully created module", L"Successfully destroyed module"}));
    const auto records = log.records();
    EXPECT_EQ(records.front().function, L"Tessel::createModule");
    EXPECT_EQ(records.back().function, L"Tessel::destroyModule");
    EXPECT_EQ(records.front().file, L"Quillon.cpp");
}

TEST(ModuleFunctions, NewModuleNamesTheLogContextOnlyWithANonEmptyName)
{
    ETWLogging::LogContext& context = ETWLogging::CurrentLogContext();
    const ETWLogging::LogContext saved = context;
    // The poison values differ from anything NewModule writes, so an untouched field is visible.
    const ETWLogging::LogContext poison{0x5A, L"poison", reinterpret_cast<HMODULE>(0x5A5A), L"poison component", 7};
    static const wchar_t kHostName[] = L"HostModule";
    struct Case {
        const char* name;
        const wchar_t* moduleName;
        ETWLogging::LogContext expected;
    };
    const Case cases[] = {
        {"null", nullptr, poison},
        {"empty", L"", poison},
        // The host's own pointer is kept, not a copy; the other values are cleared.
        {"a name", kHostName, {0, kHostName, nullptr, nullptr, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context = poison;
        ModuleHandle* handle = nullptr;
        ASSERT_EQ(Table().NewModule(&handle, c.moduleName), MODULE_STATUS_SUCCESS);
        const ETWLogging::LogContext seen = context;
        // The context is restored before any assertion, so a failure cannot leave the poison in
        // place for later tests.
        context = saved;
        EXPECT_EQ(Table().DestroyModule(handle), MODULE_STATUS_SUCCESS);
        EXPECT_EQ(seen.factoryContext, c.expected.factoryContext);
        // This compares pointers: the context must hold the caller's string, not a copy of it.
        EXPECT_EQ(seen.applicationName, c.expected.applicationName) << "expected the very pointer given";
        EXPECT_EQ(seen.moduleHandle, c.expected.moduleHandle);
        EXPECT_EQ(seen.componentName, c.expected.componentName);
        EXPECT_EQ(seen.mechanismFlag, c.expected.mechanismFlag);
    }
}

TEST(ModuleFunctions, NewModuleWithoutMappingResourceFailsAndLeavesTheHandle)
{
    // kernel32 has no "JSON" resource.
    const HMODULE own = Tessel::resourceModule();
    Tessel::setResourceModule(::GetModuleHandleW(L"kernel32.dll"));
    LogCapture log;
    // The handle is preset to a poison value, so any write by a failing NewModule would show.
    auto* const poison = reinterpret_cast<ModuleHandle*>(0x5A5A5A5A);
    ModuleHandle* handle = poison;
    const ModuleStatus status = Table().NewModule(&handle, L"");
    // The resource module is restored before any assertion can abort the test.
    Tessel::setResourceModule(own);
    EXPECT_EQ(status, MODULE_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(handle, poison);
    EXPECT_EQ(log.texts(4), (std::vector<std::wstring>{L"Failed to find resource for mapping definition",
                                                       L"Failed to load mapping definition"}));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    // The loader in an anonymous namespace logs first, then createModule reports the failure.
    EXPECT_EQ(records[0].function, L"Tessel::`anonymous-namespace'::LoadMappingDefinition");
    EXPECT_EQ(records[1].function, L"Tessel::createModule");
}

TEST(ModuleFunctions, DestroyModuleWithNullModuleStillFreesTheHandle)
{
    LogCapture log;
    EXPECT_EQ(Table().DestroyModule(new ModuleHandle{&Tessel::destroyModule, nullptr}), MODULE_STATUS_SUCCESS);
    // The deleter runs only for a module.
    EXPECT_TRUE(log.records().empty());
    // A direct call with null does log success, so the silence above shows DestroyModule skipped
    // the deleter for a null module.
    Tessel::destroyModule(nullptr);
    EXPECT_EQ(log.texts(1), std::vector<std::wstring>{L"Successfully destroyed module"});
}

TEST(ModuleStatusName, NamesEveryCodeOfTheTable)
{
    // The codes absent from the table, 0x80000011, 1 and 0xFFFFFFFF, all map to the name
    // MODULE_STATUS_UNKNOWN.
    const std::pair<ModuleStatus, const wchar_t*> cases[] = {
        {0x00000000, L"MODULE_STATUS_SUCCESS"},           {0x80000001, L"MODULE_STATUS_NOT_SUPPORTED"},
        {0x80000002, L"MODULE_STATUS_UNSUCCESSFUL"},      {0x80000008, L"MODULE_STATUS_INVALID_PARAMETER"},
        {0x8000000D, L"MODULE_STATUS_TIMEOUT"},           {0x8000000F, L"MODULE_STATUS_UNKNOWN_EXCEPTION"},
        {0x80000010, L"MODULE_STATUS_DUPLICATE_MODULE"},  {0x800000FF, L"MODULE_STATUS_INVALID_STATE"},
        {0x80000011, L"MODULE_STATUS_UNKNOWN"},           {0x00000001, L"MODULE_STATUS_UNKNOWN"},
        {0xFFFFFFFF, L"MODULE_STATUS_UNKNOWN"},
    };
    for (const auto& [status, name] : cases) {
        EXPECT_STREQ(moduleStatusName(status), name) << std::hex << status;
    }
}

TEST(MappingResource, TextHasOneUnitPerResourceByte)
{
    const HMODULE module = Tessel::resourceModule();
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(101), L"JSON");
    ASSERT_NE(resource, nullptr);
    std::wstring text;
    ASSERT_TRUE(Tessel::loadMappingDefinitionText(text));
    // Text length equals the resource's byte count, so each resource byte becomes exactly one wide
    // character.
    EXPECT_EQ(text.size(), ::SizeofResource(module, resource));
    // The resource's CRLF line endings and tabs come through unchanged.
    EXPECT_EQ(text.substr(0, 3), L"{\r\n");
    EXPECT_NE(text.find(L"\t\t\t\"name\": \"support\",\r\n\t\t\t\"page_id\": \"help_support\"\r\n"), std::wstring::npos);
}

}  // namespace
