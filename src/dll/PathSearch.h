#pragma once

#include "trust/ModuleTrust.h"
#include "wrappers/DllAPI.h"
#include "wrappers/PathAPI.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace Tessel {

// Looks for a file in an ordered list of folders. A candidate counts only when
// it is a regular file and, when validation is asked for, the suite's trust
// check accepts it. A candidate path of MAX_PATH characters or more is
// refused: it could only be used cut, and a cut path names another file.
class PathSearch {
public:
    // Empty pointers take the platform itself.
    explicit PathSearch(std::shared_ptr<PathAPI> pathApi = nullptr, std::shared_ptr<DllAPI> dllApi = nullptr);
    PathSearch(const PathSearch&) = delete;
    PathSearch& operator=(const PathSearch&) = delete;
    virtual ~PathSearch() = default;

    virtual void getSearchPaths(std::vector<std::wstring>& paths) const;
    virtual void setSearchPaths(const std::vector<std::wstring>& paths);
    virtual void addSearchPath(const wchar_t* path);
    virtual void addSearchPath(const std::wstring& path);

    // The first folder of the list, in order, whose folder + "\" + fileName
    // passes checkIfExists. On success folder is that entry of the list and,
    // when validating, held keeps the file that passed the trust check open
    // with writers and deleters denied. Both are left untouched otherwise.
    virtual bool findFilePath(const std::wstring& fileName, std::wstring& folder, bool validate, TrustedFile& held);
    // Whether path is a regular file and, with validate, trusted (held as above).
    virtual bool checkIfExists(const std::wstring& path, bool validate, TrustedFile& held);

    // As above, for a caller that does not use the file afterwards.
    bool findFilePath(const std::wstring& fileName, std::wstring& folder, bool validate);
    bool checkIfExists(const std::wstring& path, bool validate);

    // 0 when the trust check accepts the file (held as above), else
    // MODULE_STATUS_UNSUCCESSFUL. Timed.
    DWORD validateModule(const std::wstring& path, TrustedFile& held);

private:
    std::shared_ptr<PathAPI> pathApi_;
    std::shared_ptr<DllAPI> dllApi_;
    std::vector<std::wstring> searchPaths_;
};

}  // namespace Tessel
