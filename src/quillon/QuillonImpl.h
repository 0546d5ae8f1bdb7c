#pragma once

#include "kdrcmn/KDRCommonAPI.h"
#include "kdrcmn/SharedMutex.h"
#include "kdrcmn/WinCOMFundamentalsAPI.h"
#include "kdrcmn/ZvRegAPI.h"
#include "module/BaseModule.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tessel {

// The launch point a container request may carry.
struct LaunchPointValue {
    bool present = false;
    int32_t value = 0;  // meaningful only when present
};

// The module proper: subscribes the seven UI requests of the bus and turns
// each into one product UI operation. Handlers and payload readers are const
// and keep no state; they are public so that tests can drive them directly.
class QuillonImpl : public BaseModule {
public:
    // A request handler: takes the payload, returns true when the request was
    // carried out.
    using RequestHandler = std::function<bool(const std::wstring& payload)>;

    struct RequestEntry {
        const wchar_t* messageName;  // points at a constant of the request table
        RequestHandler handler;
    };

    // Collaborators left empty are created with their default implementation.
    QuillonImpl(std::wstring mappingDefinition, std::shared_ptr<WinCOMFundamentalsAPI> com,
                std::shared_ptr<KDRCommonAPI> ui, std::shared_ptr<ZvRegAPI> registry);
    // Releases the bus first: deliveries read the members below.
    ~QuillonImpl() override;

    // Subscribes the requests in table order, then reads the mapping definition.
    ModuleStatus initialize() override;
    // Unsubscribes every request and empties the mapping table; the status of
    // the last unsubscription that failed, else 0.
    ModuleStatus uninitialize() override;

    const std::vector<RequestEntry>& messageHandlers() const noexcept { return messageHandlers_; }

    // Fills the mapping table from the definition. Entries added before a
    // failure stay.
    bool processMapping();
    // A copy of the mapping table, taken under the shared lock.
    std::unordered_map<std::wstring, std::wstring> mappingSnapshot() const;

    // Payload readers: true when every required member was read. The readers
    // built on the module's own member access write their outputs only then;
    // the OpenUrl reader writes each output as it reads it.
    bool processShowScreenMessagePayload(const std::wstring& payload, std::wstring& name,
                                         std::wstring& parameters) const;
    bool processShowInBrowserMessagePayload(const std::wstring& payload, std::wstring& url) const;
    bool processShowInContainerMessagePayload(const std::wstring& payload, std::wstring& link,
                                              std::wstring& parameters, LaunchPointValue& launchPoint) const;
    bool processShowWithPageIDMessagePayload(const std::wstring& payload, std::wstring& pageId) const;
    bool processShowWithResourceMessagePayload(const std::wstring& payload, std::wstring& resourceName,
                                               std::wstring& parameters) const;
    bool processOpenUrlMessagePayload(const std::wstring& payload, std::wstring& url, uint32_t& destination,
                                      uint32_t& webOverlayOption, std::wstring& parameters) const;

    // Request handlers.
    bool showScreenMessageHandler(const std::wstring& payload) const;
    bool showInBrowserMessageHandler(const std::wstring& payload) const;
    bool showInContainerMessageHandler(const std::wstring& payload) const;
    bool showWithPageIDMessageHandler(const std::wstring& payload) const;
    bool showWithResourceMessageHandler(const std::wstring& payload) const;
    bool showInBrowserWaymark(const std::wstring& payload) const;
    bool openUrl(const std::wstring& payload) const;

private:
    ModuleStatus attachMessageHandlers();
    ModuleStatus detachMessageHandlers();

    std::unordered_map<std::wstring, std::wstring> mappingTable_;
    mutable SharedMutex mappingLock_;
    std::wstring mappingDefinition_;
    std::shared_ptr<KDRCommonAPI> ui_;
    std::shared_ptr<WinCOMFundamentalsAPI> com_;
    std::shared_ptr<ZvRegAPI> registry_;
    std::vector<RequestEntry> messageHandlers_;
};

}  // namespace Tessel
