#pragma once

#include "kdrcmn/KDRCommonAPI.h"
#include "kdrcmn/SharedMutex.h"
#include "kdrcmn/WinCOMFundamentalsAPI.h"
#include "kdrcmn/ZvRegAPI.h"
#include "module/BaseModule.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tessel {

// The module proper: turns the seven UI requests of the bus into product UI.
// (Subscriptions, the mapping table and the handlers are being built; until
// then initialize and uninitialize are the base's.)
class QuillonImpl : public BaseModule {
public:
    // Collaborators left empty are created with their default implementation.
    QuillonImpl(std::wstring mappingDefinition, std::shared_ptr<WinCOMFundamentalsAPI> com,
                std::shared_ptr<KDRCommonAPI> ui, std::shared_ptr<ZvRegAPI> registry);
    ~QuillonImpl() override = default;

    const std::wstring& mappingDefinition() const noexcept { return mappingDefinition_; }

private:
    std::unordered_map<std::wstring, std::wstring> mappingTable_;
    SharedMutex mappingLock_;
    std::wstring mappingDefinition_;
    std::shared_ptr<KDRCommonAPI> ui_;
    std::shared_ptr<WinCOMFundamentalsAPI> com_;
    std::shared_ptr<ZvRegAPI> registry_;
};

}  // namespace Tessel
