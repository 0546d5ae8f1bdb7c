#pragma once

#include "module/Module.h"

#include <windows.h>

#include <string>

namespace Tessel {

// The module whose resources hold the mapping definition: the library's own
// instance, recorded by its load notification.
void setResourceModule(HMODULE module) noexcept;
HMODULE resourceModule() noexcept;

// Where the mapping definition lives in the resources.
constexpr const wchar_t* kMappingResourceType = L"JSON";
constexpr WORD kMappingResourceId = 101;

// Makes the module object with the mapping definition from the resources.
// MODULE_STATUS_UNSUCCESSFUL when the definition cannot be loaded,
// MODULE_STATUS_NO_MEMORY when the object cannot be allocated.
ModuleStatus createModule(Module** out);

// Deletes module (null allowed).
void destroyModule(Module* module);

// The mapping definition as text, each resource byte one UTF-16 unit. False
// (out untouched) when the resource cannot be found, sized, loaded or locked.
bool loadMappingDefinitionText(std::wstring& out);

}  // namespace Tessel
