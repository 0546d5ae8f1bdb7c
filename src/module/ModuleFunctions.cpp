/*
 * Implements the entry points the host calls through the function table. NewModule creates the
 * module and wraps it in a ModuleHandle with its deleter. The two initialize entries build the
 * property map, a module manager shim and a bus, and hand them to BaseModule::baseInitialize
 * before the module's own initialize runs. The first gives the module a default-constructed
 * MessageBusClient; the second wraps the bus handle and table the host passed. A module not
 * derived from BaseModule skips the base binding and receives only its lifecycle calls.
 */
#include "module/ModuleFunctions.h"

#include "Logging/LogCall.h"
#include "Logging/LogContext.h"
#include "message/MessageBusClient.h"
#include "message/MessageBusShimImpl.h"
#include "module/BaseModule.h"
#include "module/ModuleHandle.h"
#include "module/Quillon.h"

#include <memory>
#include <string>

// The entry points of the function table. Each runs its work inside a guard
// that turns any exception into MODULE_STATUS_UNKNOWN_EXCEPTION; nothing is
// logged for it.

namespace {

template <typename Work>
ModuleStatus Guarded(Work&& work) noexcept
{
    try {
        // Catches everything, so no exception crosses back into the host; a status is returned in
        // its place.
        return work();
    } catch (...) {
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

std::wstring TextOrEmpty(const wchar_t* text)
{
    // A null text becomes an empty string instead of an error.
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// Builds the host's property map; the first value of a repeated name wins.
// False, with a record naming the argument, when an entry is null.
bool BuildProperties(uint32_t count, const wchar_t* const* names, const wchar_t* const* values,
                     Tessel::PropertyMap& properties)
{
    // With count 0 the arrays may be null and the loop does nothing. Otherwise both must be
    // non-null; when both are null, names is the one reported.
    if (count != 0 && (names == nullptr || values == nullptr)) {
        QLOG_ERROR(L"Invalid property arrays: %s is null.", names == nullptr ? L"propertyNames" : L"propertyValues");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] == nullptr || values[i] == nullptr) {
            QLOG_ERROR(L"Invalid property: %s[%lu] is null.", names[i] == nullptr ? L"propertyNames" : L"propertyValues",
                       static_cast<unsigned long>(i));
            return false;
        }
        // emplace leaves an existing name alone, so names {a, a} with values {1, 2} give a map
        // holding a=1.
        properties.emplace(names[i], values[i]);
    }
    return true;
}

using BusFactory = std::shared_ptr<Tessel::MessageBus> (*)(void* busHandle, const void* busFunctions);

std::shared_ptr<Tessel::MessageBus> MakeLoadedBus(void*, const void*)
{
    // The handle and table arguments are ignored; they exist only to fit BusFactory.
    return std::make_shared<Tessel::MessageBusClient>();
}

std::shared_ptr<Tessel::MessageBus> MakeHostBus(void* busHandle, const void* busFunctions)
{
    // A null handle or table makes MessageBusShimImpl throw ModuleException, and the surrounding
    // Guarded turns that into MODULE_STATUS_UNKNOWN_EXCEPTION.
    return std::make_shared<Tessel::MessageBusClient>(std::make_shared<Tessel::MessageBusShimImpl>(
        busHandle, static_cast<const MessageBusFunctions*>(busFunctions)));
}

ModuleStatus InitializeWithBus(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* moduleText2,
                               uint32_t count, const wchar_t* const* names, const wchar_t* const* values,
                               void* mmContext, Tessel::ModuleManagerCallback mmCallback, BusFactory makeBus,
                               void* busHandle, const void* busFunctions)
{
    return Guarded([&]() -> ModuleStatus {
        // Both callers have already checked that handle and its module are non-null.
        auto* module = dynamic_cast<Tessel::BaseModule*>(handle->module);
        if (module == nullptr) {
            // Not a BaseModule: no properties, manager or bus are built, and only the module's
            // initialize runs.
            return handle->module->initialize();
        }
        Tessel::PropertyMap properties;
        // Properties are checked before the manager shim or the bus exists, so a bad entry creates
        // neither.
        if (!BuildProperties(count, names, values, properties)) {
            return MODULE_STATUS_INVALID_PARAMETER;
        }
        auto moduleManager = std::make_shared<Tessel::internal::ModuleManagerShim>(mmContext, mmCallback);
        std::shared_ptr<Tessel::MessageBus> bus = makeBus(busHandle, busFunctions);
        const ModuleStatus status = module->baseInitialize(TextOrEmpty(moduleName), TextOrEmpty(moduleText2),
                                                           properties, std::move(moduleManager), std::move(bus));
        if (status != MODULE_STATUS_SUCCESS) {
            QLOG_ERROR(L"Failed to initialize base module. Error code %lu.", status);
            return status;
        }
        // The module's own initialize runs only after the base binding succeeded.
        return module->initialize();
    });
}

}  // namespace

// Every entry but NewModule and DestroyModule refuses a null handle or one
// without a module; the record names the entry.
#define QUILLON_REQUIRE_MODULE(handle)                    \
    if ((handle) == nullptr || (handle)->module == nullptr) { \
        QLOG_ERROR(L"Invalid handle.");                   \
        return MODULE_STATUS_INVALID_PARAMETER;           \
    }

ModuleStatus NewModule(ModuleHandle** handleOut, const wchar_t* moduleName)
{
    if (handleOut == nullptr) {
        QLOG_ERROR(L"Invalid handle address.");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    // A null or empty name leaves the log context as it was.
    if (moduleName != nullptr && moduleName[0] != L'\0') {
        // The host keeps the name alive; only the first log call reads it.
        ETWLogging::LogContext& context = ETWLogging::CurrentLogContext();
        context.applicationName = moduleName;
        context.factoryContext = 0;
        context.componentName = nullptr;
        context.moduleHandle = nullptr;
        context.mechanismFlag = 0;
    }
    return Guarded([&]() -> ModuleStatus {
        Tessel::Module* module = nullptr;
        const ModuleStatus status = Tessel::createModule(&module);
        if (status != MODULE_STATUS_SUCCESS) {
            return status;
        }
        // Since allocation is sequenced before the initializer, a failing new leaves the module in
        // owned, which then deletes it. release hands ownership to the handle only once the
        // allocation succeeded.
        std::unique_ptr<Tessel::Module> owned(module);
        auto* handle = new ModuleHandle{&Tessel::destroyModule, owned.release()};
        *handleOut = handle;
        return MODULE_STATUS_SUCCESS;
    });
}

ModuleStatus DestroyModule(ModuleHandle* handle)
{
    if (handle == nullptr) {
        QLOG_ERROR(L"Invalid handle.");
        return MODULE_STATUS_INVALID_PARAMETER;
    }
    return Guarded([&]() -> ModuleStatus {
        // owned frees the handle even when the deleter throws. A handle without a module or
        // deleter is simply freed.
        std::unique_ptr<ModuleHandle> owned(handle);
        if (owned->module != nullptr && owned->deleter) {
            // The deleter is the destroyModule stored by NewModule.
            owned->deleter(owned->module);
        }
        return MODULE_STATUS_SUCCESS;
    });
}

ModuleStatus InitializeModule(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* moduleText2,
                              uint32_t count, const wchar_t* const* names, const wchar_t* const* values,
                              void* mmContext, Tessel::ModuleManagerCallback mmCallback)
{
    // MakeLoadedBus ignores its arguments, so the nulls passed for handle and table are never
    // read.
    QUILLON_REQUIRE_MODULE(handle)
    return InitializeWithBus(handle, moduleName, moduleText2, count, names, values, mmContext, mmCallback,
                             &MakeLoadedBus, nullptr, nullptr);
}

ModuleStatus InitializeModuleV2(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* moduleText2,
                                uint32_t count, const wchar_t* const* names, const wchar_t* const* values,
                                void* mmContext, Tessel::ModuleManagerCallback mmCallback, void* busHandle,
                                const void* busFunctions)
{
    // busHandle and busFunctions are not tested here; the shim built by MakeHostBus refuses nulls
    // by throwing.
    QUILLON_REQUIRE_MODULE(handle)
    return InitializeWithBus(handle, moduleName, moduleText2, count, names, values, mmContext, mmCallback,
                             &MakeHostBus, busHandle, busFunctions);
}

ModuleStatus StartModule(ModuleHandle* handle)
{
    QUILLON_REQUIRE_MODULE(handle)
    return Guarded([&] { return handle->module->start(); });
}

ModuleStatus StopModule(ModuleHandle* handle)
{
    QUILLON_REQUIRE_MODULE(handle)
    return Guarded([&] { return handle->module->stop(); });
}

ModuleStatus UninitializeModule(ModuleHandle* handle)
{
    QUILLON_REQUIRE_MODULE(handle)
    return Guarded([&] { return handle->module->uninitialize(); });
}

ModuleStatus DirectMessage(ModuleHandle* handle, const MessageHeader* header, const wchar_t* name,
                           const wchar_t* aux, const wchar_t* payload)
{
    QUILLON_REQUIRE_MODULE(handle)
    return Guarded([&]() -> ModuleStatus {
        if (name == nullptr || aux == nullptr || payload == nullptr) {
            // Names the first null argument, in the order name, aux, payload.
            QLOG_ERROR(L"Invalid argument: %s is null.", name == nullptr ? L"name" : aux == nullptr ? L"aux" : L"payload");
            return MODULE_STATUS_INVALID_PARAMETER;
        }
        std::shared_ptr<Tessel::Message> message;
        Tessel::makeMessage(message, name, aux, payload);
        if (!message) {
            // An empty pointer left by makeMessage is reported as MODULE_STATUS_NO_MEMORY.
            return MODULE_STATUS_NO_MEMORY;
        }
        Tessel::importHeader(*message->getHeader(), header);
        auto* module = dynamic_cast<Tessel::BaseModule*>(handle->module);
        // A module that is not a BaseModule takes the message and drops it, reporting success.
        return module != nullptr ? module->directMessage(std::move(message)) : MODULE_STATUS_SUCCESS;
    });
}

#undef QUILLON_REQUIRE_MODULE

namespace {

// Entries must follow the member order of ModuleFunctionTable; InitializeModuleV2 comes last.
const ModuleFunctionTable kModuleFunctionTable = {
    &NewModule,         &DestroyModule,      &InitializeModule, &StartModule,
    &StopModule,        &UninitializeModule, &DirectMessage,    &InitializeModuleV2,
};

}  // namespace

const ModuleFunctionTable* moduleFunctionTable() noexcept
{
    // Static storage gives the same address on every call, which is why ReleaseObject frees
    // nothing.
    return &kModuleFunctionTable;
}
