#include "quillon/QuillonImpl.h"

#include "kdrcmn/KDRCommon.h"

namespace Tessel {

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
}

}  // namespace Tessel
