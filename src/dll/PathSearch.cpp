/*
 * Searches an ordered folder list for a file. findFilePath tries folder + "\" + name for each
 * entry through checkIfExists. checkIfExists refuses over-long paths, asks PathAPI whether the
 * file exists and, when validating, runs the timed trust check that can leave the file held in the
 * caller's TrustedFile. Only the set and add methods change the list.
 */
#include "dll/PathSearch.h"

#include "Logging/LogCall.h"
#include "module/ModuleStatus.h"
#include "performance/PerfTimer.h"

namespace Tessel {

PathSearch::PathSearch(std::shared_ptr<PathAPI> pathApi, std::shared_ptr<DllAPI> dllApi)
    : pathApi_(pathApi ? std::move(pathApi) : std::make_shared<PathAPI>()),
      dllApi_(dllApi ? std::move(dllApi) : std::make_shared<DllAPI>())
{
}

void PathSearch::getSearchPaths(std::vector<std::wstring>& paths) const
{
    paths = searchPaths_;
}

void PathSearch::setSearchPaths(const std::vector<std::wstring>& paths)
{
    searchPaths_ = paths;
}

void PathSearch::addSearchPath(const wchar_t* path)
{
    searchPaths_.emplace_back(path);
}

void PathSearch::addSearchPath(const std::wstring& path)
{
    searchPaths_.push_back(path);
}

bool PathSearch::findFilePath(const std::wstring& fileName, std::wstring& folder, bool validate, TrustedFile& held)
{
    QLOG_NORMAL(L"Entering findFilePath for file %ls", fileName.c_str());
    for (const std::wstring& entry : searchPaths_) {
        // Entries are joined with a backslash as given. Example: entries "C:\a" then "D:\b" for
        // "x.dll" try "C:\a\x.dll" first, and return "D:\b" only when that fails.
        if (checkIfExists(entry + L"\\" + fileName, validate, held)) {
            folder = entry;
            QLOG_NORMAL(L"File found at path %ls. Returning success.", folder.c_str());
            return true;
        }
    }
    QLOG_WARNING(L"File not found.");
    return false;
}

bool PathSearch::checkIfExists(const std::wstring& path, bool validate, TrustedFile& held)
{
    QLOG_NORMAL(L"Entering checkIfExists for %ls", path.c_str());
    // MAX_PATH is 260, so the longest path accepted is 259 characters.
    if (path.size() >= MAX_PATH) {
        QLOG_WARNING(L"The path is %u characters long, more than %u: it is not searched.",
                     static_cast<unsigned>(path.size()), static_cast<unsigned>(MAX_PATH - 1));
        return false;
    }
    if (!pathApi_->fileExists(path.c_str())) {
        QLOG_WARNING(L"File does not exist.");
        return false;
    }
    if (validate) {
        DWORD status = MODULE_STATUS_SUCCESS;
        try {
            status = validateModule(path, held);
        } catch (...) {
            // An exception from the trust check counts as a failed check, so this candidate is
            // skipped and the search goes on.
            status = MODULE_STATUS_UNKNOWN_EXCEPTION;
        }
        if (status != MODULE_STATUS_SUCCESS) {
            QLOG_WARNING(L"Unable to authenticate DLL: returned erro code %lu", status);
            return false;
        }
    }
    QLOG_NORMAL(L"File exists");
    return true;
}

bool PathSearch::findFilePath(const std::wstring& fileName, std::wstring& folder, bool validate)
{
    // held is a local that goes out of scope on return, so the caller keeps nothing from the
    // check.
    TrustedFile held;
    return findFilePath(fileName, folder, validate, held);
}

bool PathSearch::checkIfExists(const std::wstring& path, bool validate)
{
    TrustedFile held;
    return checkIfExists(path, validate, held);
}

DWORD PathSearch::validateModule(const std::wstring& path, TrustedFile& held)
{
    // The timer lives for the whole call, so it spans the trust check.
    internal::PerfTimer timer(L"PathSearch::validateModule: " + path);
    return dllApi_->checkTrust(path, held) ? MODULE_STATUS_SUCCESS : MODULE_STATUS_UNSUCCESSFUL;
}

}  // namespace Tessel
