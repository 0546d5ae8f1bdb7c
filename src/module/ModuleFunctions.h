/*
 * Defines the table of function pointers through which the host drives the module, and the version
 * the module reports. ModuleHandle is only declared here, so through this header the host deals
 * only in pointers to it. The host gets the table from moduleFunctionTable, obtains a handle from
 * NewModule and passes that handle back to each later entry until DestroyModule.
 */
#pragma once

// The contract between the module host and the module: the table that
// CreateObject hands out. The host includes this header too.

#include "message/MessageHeader.h"
#include "module/ModuleManagerShim.h"
#include "module/ModuleStatus.h"

#include <cstdint>

struct ModuleHandle;

struct ModuleFunctionTable {
    ModuleStatus (*NewModule)(ModuleHandle** handleOut, const wchar_t* moduleName);
    ModuleStatus (*DestroyModule)(ModuleHandle* handle);
    ModuleStatus (*InitializeModule)(ModuleHandle* handle, const wchar_t* moduleName, const wchar_t* moduleText2,
                                     uint32_t propertyCount, const wchar_t* const* propertyNames,
                                     const wchar_t* const* propertyValues, void* moduleManagerContext,
                                     Tessel::ModuleManagerCallback moduleManagerCallback);
    ModuleStatus (*StartModule)(ModuleHandle* handle);
    ModuleStatus (*StopModule)(ModuleHandle* handle);
    ModuleStatus (*UninitializeModule)(ModuleHandle* handle);
    ModuleStatus (*DirectMessage)(ModuleHandle* handle, const MessageHeader* header, const wchar_t* name,
                                  const wchar_t* aux, const wchar_t* payload);
    ModuleStatus (*InitializeModuleV2)(ModuleHandle* handle, const wchar_t* moduleName,
                                       const wchar_t* moduleText2, uint32_t propertyCount,
                                       const wchar_t* const* propertyNames, const wchar_t* const* propertyValues,
                                       void* moduleManagerContext,
                                       Tessel::ModuleManagerCallback moduleManagerCallback, void* messageBusHandle,
                                       const void* messageBusFunctions);
};

// Catches an entry being added, removed or widened without the host changing too; it cannot catch
// two entries being swapped, since every entry is pointer-sized.
static_assert(sizeof(ModuleFunctionTable) == 8 * sizeof(void*), "eight entries, in the host's order");

// For 1.5.0 this is 1 * 1 000 000 + 5 * 1 000 + 0 = 1005000, and it has to stay in step with
// kModuleVersionString.
constexpr uint32_t kModuleVersionNumber = 1005000;  // major * 1 000 000 + minor * 1 000 + patch
constexpr const char* kModuleVersionString = "1.5.0";

// The one static table; the same address on every call.
const ModuleFunctionTable* moduleFunctionTable() noexcept;
