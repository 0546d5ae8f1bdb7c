/*
 * Reads and writes a registry key's security descriptor for CRegKeyImpl, and grants the Everyone
 * group full access to a key. GrantEveryoneFullAccess reads the key's current DACL and merges in
 * one inheritable GENERIC_ALL grant for the world SID. It writes the result back, and when
 * recursive is set it passes the same descriptor to SetSecurityBelow, which walks every sub-key
 * depth first. All three members refuse a key that is not open.
 */
#include "registry/CRegKeyImpl.h"

#include "registry/BasaltLog.h"
#include "wrappers/SecurityOwners.h"
#include "wrappers/UniqueHandle.h"

#include <aclapi.h>

#include <new>
#include <vector>

// The key's security: its descriptor, and the grant of full access to Everyone.

namespace Basalt {
namespace internal {

namespace {

// Sets descriptor on every key below key, depth first.
LONG SetSecurityBelow(HKEY key, REGSAM view, PSECURITY_DESCRIPTOR descriptor)
{
    // Each index asks for one more sub-key name. The loop ends only on ERROR_NO_MORE_ITEMS or on
    // the first failure, which is returned at once, so sub-keys already set before a failure keep
    // the new DACL.
    for (DWORD index = 0;; ++index) {
        wchar_t name[CRegKeyImpl::kKeyNameChars];
        DWORD chars = CRegKeyImpl::kKeyNameChars;
        LONG result = ::RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        Tessel::UniqueKey child;
        if (result == ERROR_SUCCESS) {
            // The view bits passed in are ORed into every open, so each child is opened the same
            // way as the top key.
            result = ::RegOpenKeyExW(key, name, 0, KEY_ALL_ACCESS | view, child.put());
        }
        if (result == ERROR_SUCCESS) {
            // Only the DACL is written, and every sub-key gets the top key's descriptor, so its
            // own entries are replaced by the top key's merged list.
            result = ::RegSetKeySecurity(child.get(), DACL_SECURITY_INFORMATION, descriptor);
        }
        if (result == ERROR_SUCCESS) {
            // The child is set before its own children are walked, depth first. The child handle
            // closes when child leaves scope at the end of each iteration.
            result = SetSecurityBelow(child.get(), view, descriptor);
        }
        if (result != ERROR_SUCCESS) {
            return result;
        }
    }
}

}  // namespace

LONG CRegKeyImpl::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes)
{
    // bytes is the in/out size that RegGetKeySecurity fills in; descriptor may be null to ask for
    // the size alone, as GrantEveryoneFullAccess does.
    if (key_ == nullptr || bytes == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return ::RegGetKeySecurity(key_, information, descriptor, bytes);
}

LONG CRegKeyImpl::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor)
{
    if (key_ == nullptr || descriptor == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return ::RegSetKeySecurity(key_, information, descriptor);
}

LONG CRegKeyImpl::GrantEveryoneFullAccess(bool recursive)
{
    if (key_ == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD bytes = 0;
    // With no buffer this call only reports the DACL's size in bytes; ERROR_INSUFFICIENT_BUFFER is
    // the expected answer here.
    LONG result = ::RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &bytes);
    if (result != ERROR_INSUFFICIENT_BUFFER && result != ERROR_SUCCESS) {
        return result;
    }
    // A size of zero would leave nothing to read into, so it is reported instead of passed on.
    if (bytes == 0) {
        return ERROR_BAD_LENGTH;
    }
    std::vector<std::uint8_t> current;
    try {
        current.resize(bytes);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    // Reads into a buffer of exactly the reported size.
    result = ::RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, current.data(), &bytes);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // present says whether the key has a DACL at all. dacl points into current, so current must
    // outlive every use of dacl.
    if (result == ERROR_SUCCESS && !::GetSecurityDescriptorDacl(current.data(), &present, &dacl, &defaulted)) {
        result = static_cast<LONG>(::GetLastError());
    }
    if (result != ERROR_SUCCESS) {
        BASALT_LOG_ERROR(L"Cannot read the security of a registry key (%ld).", result);
        return result;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    Tessel::UniqueAllocatedSid everyone;
    // Builds the world SID S-1-1-0 from one sub-authority, SECURITY_WORLD_RID.
    if (!::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.put())) {
        return ERROR_FILE_NOT_FOUND;
    }
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = GRANT_ACCESS;
    // This inheritance setting lets sub-keys created later pick up the grant from this key.
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone.get());
    PACL merged = nullptr;
    // When the key has no DACL, the old list is null and the new list holds only the Everyone
    // grant; otherwise the grant is merged into the existing entries. merged is allocated by this
    // call.
    result = static_cast<LONG>(::SetEntriesInAclW(1, &entry, present ? dacl : nullptr, &merged));
    // Owns merged until the function returns. descriptor points at it, so it must stay alive
    // through the recursive walk.
    const Tessel::UniqueLocalMemory mergedOwner(merged);
    SECURITY_DESCRIPTOR descriptor;
    // An absolute descriptor that carries only the merged DACL, with owner, group and SACL left
    // unset, which is why only DACL_SECURITY_INFORMATION is ever written with it.
    if (result == ERROR_SUCCESS && (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
                                    !::SetSecurityDescriptorDacl(&descriptor, TRUE, merged, FALSE))) {
        result = static_cast<LONG>(::GetLastError());
    }
    if (result == ERROR_SUCCESS) {
        result = ::RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &descriptor);
    }
    // The top key is written first, and the walk runs only after that succeeded.
    if (result == ERROR_SUCCESS && recursive) {
        result = SetSecurityBelow(key_, view_, &descriptor);
    }
    if (result != ERROR_SUCCESS) {
        BASALT_LOG_ERROR(L"Cannot grant access to a registry key (%ld).", result);
    }
    return result;
}

}  // namespace internal
}  // namespace Basalt
