// The request handlers: each reads its payload and calls one product UI
// operation. Failures are logged here and reported as false.

#include "Logging/LogCall.h"
#include "quillon/QuillonImpl.h"

#include <cwchar>
#include <memory>
#include <shared_mutex>

namespace Tessel {

namespace {

constexpr const wchar_t* kAppLinkPrefix = L"zvknownapp:uihost::qrex://";
constexpr const wchar_t* kResourceLibrary = L"kdrjsres";
constexpr const wchar_t* kResourceSeparator = L".dll::";
constexpr const wchar_t* kParametersSeparator = L"?";

constexpr const wchar_t* kWaymarkKey = L"SOFTWARE\\Zelvora\\KDR\\Settings\\toc\\A12341F7-A130-4447-97AD-2675F46516FB";
constexpr const wchar_t* kWaymarkValue = L"LinkContext";
constexpr DWORD kWaymarkBufferBytes = 4168;  // 2084 UTF-16 units

// Frees a string that ExpandQrexUrl handed out, through the module's COM
// memory interface, on every path.
class ExpandedUrl {
public:
    explicit ExpandedUrl(WinCOMFundamentalsAPI& com) : com_(com) {}
    // Copying is deleted so that only one object ever frees a given string.
    ExpandedUrl(const ExpandedUrl&) = delete;
    ExpandedUrl& operator=(const ExpandedUrl&) = delete;
    ~ExpandedUrl()
    {
        if (text_ != nullptr) {
            com_.CoTaskMemFree(text_);
        }
    }
    // Each object receives one string: put gives the callee the address of the owned pointer, and
    // the destructor frees whatever ends up there.
    wchar_t** put() noexcept { return &text_; }
    const wchar_t* get() const noexcept { return text_; }

private:
    WinCOMFundamentalsAPI& com_;
    wchar_t* text_ = nullptr;
};

}  // namespace

// Looks name up in the table filled by processMapping and opens the page ID stored for it. With an
// entry a → p1, the payload {"name":"a"} calls OpenInternal(L"p1"). A name absent from the table
// fails without calling the UI.
bool QuillonImpl::showScreenMessageHandler(const std::wstring& payload) const
{
    std::wstring name;
    std::wstring parameters;
    if (!processShowScreenMessagePayload(payload, name, parameters)) {
        QLOG_ERROR(L"Failed to process show screen message");
        return false;
    }
    DWORD rc = 0;
    {
        // Held until the page is open, so that the table cannot change under it.
        std::shared_lock<SharedMutex> lock(mappingLock_);
        const auto entry = mappingTable_.find(name);
        if (entry == mappingTable_.end()) {
            QLOG_ERROR(L"No command for '%s' found", name.c_str());
            return false;
        }
        // A shared lock lets several handlers look names up at the same time, while
        // processMapping's exclusive insertions wait.
        rc = ui_->OpenInternal(entry->second.c_str());
    }
    if (rc != 0) {
        QLOG_ERROR(L"Failed to call OpenInternal with error: %d", static_cast<int>(rc));
        return false;
    }
    return true;
}

bool QuillonImpl::showInBrowserMessageHandler(const std::wstring& payload) const
{
    std::wstring url;
    if (!processShowInBrowserMessagePayload(payload, url)) {
        QLOG_ERROR(L"Failed to process show in browser message");
        return false;
    }
    // Declared before the call so the expanded string is freed on every return below, including
    // when ExecuteUrl fails.
    ExpandedUrl expanded(*com_);
    DWORD rc = ui_->ExpandQrexUrl(url.c_str(), expanded.put());
    // A zero code with no string still counts as failure, so ExecuteUrl is never handed null.
    if (rc != 0 || expanded.get() == nullptr) {
        QLOG_ERROR(L"Failed to expand any qrex arguments in url, error: %d", static_cast<int>(rc));
        return false;
    }
    rc = ui_->ExecuteUrl(expanded.get());
    if (rc != 0) {
        QLOG_ERROR(L"Failed to execute url, error: %d", static_cast<int>(rc));
        return false;
    }
    return true;
}

bool QuillonImpl::showInContainerMessageHandler(const std::wstring& payload) const
{
    std::wstring link;
    std::wstring parameters;
    LaunchPointValue launchPoint;
    if (!processShowInContainerMessagePayload(payload, link, parameters, launchPoint)) {
        QLOG_ERROR(L"Failed to process show in container message");
        return false;
    }
    // The launch point is applied only when the payload carried an integer launch_point. A failure
    // to set it is logged but does not stop the page from opening.
    if (launchPoint.present && !ui_->SetLaunchPoint(launchPoint.value)) {
        QLOG_ERROR(L"Failed to set launch point value: %d", launchPoint.value);
    }
    const DWORD rc = ui_->OpenUrlInContainer(link.c_str(), parameters.c_str());
    if (rc != 0) {
        QLOG_ERROR(L"Failed to call OpenUrlInContainer with error: %d", static_cast<int>(rc));
        return false;
    }
    return true;
}

// Opens the given page ID directly, without the mapping table or its lock.
bool QuillonImpl::showWithPageIDMessageHandler(const std::wstring& payload) const
{
    std::wstring pageId;
    if (!processShowWithPageIDMessagePayload(payload, pageId)) {
        QLOG_ERROR(L"Message payload invalid");
        return false;
    }
    const DWORD rc = ui_->OpenInternal(pageId.c_str());
    if (rc != 0) {
        QLOG_ERROR(L"Failed to call OpenInternal with %s, error: %d", pageId.c_str(), static_cast<int>(rc));
        return false;
    }
    return true;
}

bool QuillonImpl::showWithResourceMessageHandler(const std::wstring& payload) const
{
    std::wstring resourceName;
    std::wstring parameters;
    if (!processShowWithResourceMessagePayload(payload, resourceName, parameters)) {
        QLOG_ERROR(L"Failed to process show with resource message");
        return false;
    }
    // Builds kAppLinkPrefix + kResourceLibrary + ".dll::" + the resource name, appending "?" and
    // the parameters only when the parameters are non-empty. Resource "r" with parameters "x=1"
    // ends in ".dll::r?x=1", and with no parameters it ends in ".dll::r".
    std::wstring link = std::wstring(kAppLinkPrefix) + kResourceLibrary + kResourceSeparator + resourceName;
    if (!parameters.empty()) {
        link += kParametersSeparator;
        link += parameters;
    }
    const DWORD rc = ui_->OpenApp(link.c_str());
    if (rc != 0) {
        QLOG_ERROR(L"Failed to call OpenApp with error: %d", static_cast<int>(rc));
        return false;
    }
    return true;
}

// Ignores its payload and opens, in the container, the URL stored under a fixed machine-wide
// registry value, with empty parameters.
bool QuillonImpl::showInBrowserWaymark(const std::wstring&) const
{
    DWORD type = REG_SZ;
    DWORD size = kWaymarkBufferBytes;
    // One unit more than the value can fill, so the text always ends in NUL.
    auto buffer = std::make_unique<wchar_t[]>(kWaymarkBufferBytes / sizeof(wchar_t) + 1);
    const DWORD rc = registry_->ZvRegReadValue(HKEY_LOCAL_MACHINE, kWaymarkKey, kWaymarkValue, &type, buffer.get(),
                                               &size, 0);
    if (rc != 0) {
        QLOG_ERROR(L"Failed to read registry key %ls value %ls with error: %d", kWaymarkKey, kWaymarkValue,
                   static_cast<int>(rc));
        return false;
    }
    // Any value type other than REG_SZ is rejected before the buffer is read as text.
    if (type != REG_SZ) {
        QLOG_ERROR(L"Failed to read registry key %ls key %ls of type %ld", kWaymarkKey, kWaymarkValue,
                   static_cast<long>(type));
        return false;
    }
    // The returned size is clamped to 4168 bytes before halving, so the NUL scan covers at most
    // 2084 units and stays inside the buffer. A returned 10 bytes limits the scan to 5 units, and
    // the URL ends at the first NUL within them.
    const size_t limit = std::min<size_t>(size, kWaymarkBufferBytes) / sizeof(wchar_t);
    const std::wstring url(buffer.get(), wcsnlen(buffer.get(), limit));
    // An empty value, including one whose first unit is NUL, is treated as a failure rather than
    // opening a blank URL.
    if (url.empty()) {
        QLOG_ERROR(L"Failed to read registry path %ls key(empty) %ls", kWaymarkKey, kWaymarkValue);
        return false;
    }
    const DWORD openRc = ui_->OpenUrlInContainer(url.c_str(), L"");
    if (openRc != 0) {
        QLOG_ERROR(L"Failed to call OpenUrlInContainer with error: %d", static_cast<int>(openRc));
        return false;
    }
    return true;
}

// Forwards url, destination, web overlay option and parameters to OpenUrl as parsed; only a
// missing parameters member is tolerated.
bool QuillonImpl::openUrl(const std::wstring& payload) const
{
    std::wstring url;
    uint32_t destination = 0;
    uint32_t webOverlayOption = 0;
    std::wstring parameters;
    if (!processOpenUrlMessagePayload(payload, url, destination, webOverlayOption, parameters)) {
        QLOG_ERROR(L"Failed to process openUrl message");
        return false;
    }
    const DWORD rc = ui_->OpenUrl(url.c_str(), destination, webOverlayOption, parameters.c_str());
    if (rc != 0) {
        QLOG_ERROR(L"Failed to call OpenUrl with error: %d", static_cast<int>(rc));
        return false;
    }
    return true;
}

}  // namespace Tessel
