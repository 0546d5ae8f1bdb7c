/*
 * Routes the seven named bus requests of kRequestTable to const member handlers of QuillonImpl and
 * manages their subscription over the module's life. The constructor fills in default
 * collaborators and wraps each table row into a RequestEntry whose handler calls that member on
 * this object. attachMessageHandlers subscribes the entries in table order with deliveries that
 * pass the message payload to the handler. initialize subscribes before reading the mapping
 * definition, and uninitialize unsubscribes every entry and empties the mapping table.
 * mappingLock_ guards that table against readers taking snapshots.
 */
#include "quillon/QuillonImpl.h"

#include "Logging/LogCall.h"
#include "kdrcmn/KDRCommon.h"

#include <mutex>
#include <shared_mutex>

namespace Tessel {

namespace {

constexpr const wchar_t kShowScreen[] = L"RVX.UI.ShowScreen";
constexpr const wchar_t kShowInBrowser[] = L"RVX.UI.ShowInBrowser";
constexpr const wchar_t kShowInContainer[] = L"RVX.UI.ShowInContainer";
constexpr const wchar_t kShowWithPageID[] = L"RVX.UI.ShowWithPageID";
constexpr const wchar_t kShowWithResource[] = L"RVX.UI.ShowWithResource";
constexpr const wchar_t kShowWaymark[] = L"RVX.UI.ShowWaymark";
constexpr const wchar_t kOpenUrl[] = L"RVX.UI.OpenUrl";

using HandlerMember = bool (QuillonImpl::*)(const std::wstring&) const;

// The requests, in the order they are subscribed and unsubscribed.
constexpr std::pair<const wchar_t*, HandlerMember> kRequestTable[] = {
    {kShowScreen, &QuillonImpl::showScreenMessageHandler},
    {kShowInBrowser, &QuillonImpl::showInBrowserMessageHandler},
    {kShowInContainer, &QuillonImpl::showInContainerMessageHandler},
    {kShowWithPageID, &QuillonImpl::showWithPageIDMessageHandler},
    {kShowWithResource, &QuillonImpl::showWithResourceMessageHandler},
    {kShowWaymark, &QuillonImpl::showInBrowserWaymark},
    {kOpenUrl, &QuillonImpl::openUrl},
};

}  // namespace

// Empty collaborators get their default implementation; the mapping definition is only stored here
// and is read later by processMapping during initialize.
QuillonImpl::QuillonImpl(std::wstring mappingDefinition, std::shared_ptr<WinCOMFundamentalsAPI> com,
                         std::shared_ptr<KDRCommonAPI> ui, std::shared_ptr<ZvRegAPI> registry)
    : BaseModule(nullptr), mappingDefinition_(std::move(mappingDefinition)), ui_(std::move(ui)),
      com_(std::move(com)), registry_(std::move(registry))
{
    if (!ui_) {
        ui_ = std::make_shared<KDRCommon>();
    }
    if (!com_) {
        com_ = std::make_shared<WinCOMFundamentals>();
    }
    if (!registry_) {
        registry_ = std::make_shared<ZvReg>();
    }
    // Each handler captures this, so the entries and the deliveries built from them are valid only
    // while this object lives; that is why the destructor releases the bus first.
    for (const auto& [name, member] : kRequestTable) {
        messageHandlers_.push_back(
            {name, [this, member = member](const std::wstring& payload) { return (this->*member)(payload); }});
    }
}

QuillonImpl::~QuillonImpl()
{
    releaseMessageBus();
}

ModuleStatus QuillonImpl::initialize()
{
    QLOG_NORMAL(L"Initializing module");
    // Subscription comes first; a failure here returns before the mapping definition is read.
    const ModuleStatus status = attachMessageHandlers();
    if (status != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to attach message handlers, return code: 0x%x", status);
        return status;
    }
    // When the mapping cannot be processed, the requests stay subscribed and entries already added
    // stay in the table.
    if (!processMapping()) {
        QLOG_ERROR(L"Failed to process request mapping definition");
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    QLOG_NORMAL(L"Successfully initialized module");
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus QuillonImpl::attachMessageHandlers()
{
    for (const RequestEntry& entry : messageHandlers_) {
        MessageHandler delivery = [name = entry.messageName,
                                   handler = entry.handler](std::shared_ptr<Message> message) -> DWORD {
            // A null message counts as a failed request, just like a handler that returns false.
            if (message && handler(message->getPayload())) {
                return MODULE_STATUS_SUCCESS;
            }
            QLOG_ERROR(L"Failed to subscribe message %s", name);
            return MODULE_STATUS_UNSUCCESSFUL;
        };
        const ModuleStatus status = subscribe(entry.messageName, std::move(delivery));
        // Stops at the first failed subscription; requests subscribed before it stay subscribed.
        if (status != MODULE_STATUS_SUCCESS) {
            return status;
        }
    }
    return MODULE_STATUS_SUCCESS;
}

ModuleStatus QuillonImpl::detachMessageHandlers()
{
    ModuleStatus status = MODULE_STATUS_SUCCESS;
    for (const RequestEntry& entry : messageHandlers_) {
        const ModuleStatus result = unsubscribe(entry.messageName);
        // Every entry is tried even after a failure, and the status kept is that of the last one
        // to fail: failures on the second and fifth entries return the fifth's code.
        if (result != MODULE_STATUS_SUCCESS) {
            QLOG_ERROR(L"Failed unsubscribe (%s): %lu", entry.messageName, result);
            status = result;
        }
    }
    QLOG_NORMAL(L"Status: %lu", status);
    return status;
}

ModuleStatus QuillonImpl::uninitialize()
{
    QLOG_NORMAL(L"Uninitializing module");
    const ModuleStatus status = detachMessageHandlers();
    if (status != MODULE_STATUS_SUCCESS) {
        QLOG_ERROR(L"Failed to detach message handlers, return code: 0x%x", status);
    }
    {
        // The exclusive lock keeps mappingSnapshot from copying the table while it is being
        // cleared.
        std::unique_lock<SharedMutex> lock(mappingLock_);
        mappingTable_.clear();
    }
    QLOG_NORMAL(L"Successfully uninitialized module");
    return status;
}

std::unordered_map<std::wstring, std::wstring> QuillonImpl::mappingSnapshot() const
{
    std::shared_lock<SharedMutex> lock(mappingLock_);
    return mappingTable_;
}

}  // namespace Tessel
