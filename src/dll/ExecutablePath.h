#pragma once

#include <string>

namespace Tessel::internal {

// A path cut the way _wsplitpath cuts it: the drive ("C:"), the folder up to
// and including its last slash or backslash, the file name without its
// extension, and the extension (from the name's last dot on, dot included).
struct PathParts {
    std::wstring drive;
    std::wstring folder;
    std::wstring name;
    std::wstring extension;
};

PathParts SplitPath(const std::wstring& path);

// Which parts PathText joins, in this order.
constexpr unsigned kPartDrive = 1;
constexpr unsigned kPartFolder = 2;
constexpr unsigned kPartName = 4;
constexpr unsigned kPartExtension = 8;

// The parts selected by mask, joined.
std::wstring PathText(const PathParts& parts, unsigned mask);

// The parts of the host process executable's path (not this module's), read
// whole, however long, once per process. All empty when the path cannot be
// read.
const PathParts& ExecutablePathParts();

}  // namespace Tessel::internal
