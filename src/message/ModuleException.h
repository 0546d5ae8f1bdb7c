#pragma once

#include <stdexcept>
#include <string>

namespace Tessel {

// Thrown only by constructors that cannot make the bus or a library usable.
class ModuleException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Tessel
