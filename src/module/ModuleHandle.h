#pragma once

#include "module/Module.h"

#include <functional>

// What the host holds between NewModule and DestroyModule. Owns the module:
// the deleter runs with it when the handle is destroyed, unless it is null.
struct ModuleHandle {
    std::function<void(Tessel::Module*)> deleter;
    Tessel::Module* module = nullptr;
};
