#pragma once

#include "module/ModuleStatus.h"

namespace Tessel {

// The lifecycle the host drives through the entry points.
class Module {
public:
    virtual ~Module() = default;
    virtual ModuleStatus initialize() = 0;
    virtual ModuleStatus start() = 0;
    virtual ModuleStatus stop() = 0;
    virtual ModuleStatus uninitialize() = 0;
};

}  // namespace Tessel
