/*
 * Orders hives by the numeric value of the root key handle, then by path text.
 */
#include "kdrcmn/ZvHive.h"

#include <cstdint>

bool ZvHive::operator<(const ZvHive& other) const
{
    const auto root = reinterpret_cast<uintptr_t>(root_);
    const auto otherRoot = reinterpret_cast<uintptr_t>(other.root_);
    if (root != otherRoot) {
        return root < otherRoot;
    }
    return path_.Text() < other.path_.Text();
}
