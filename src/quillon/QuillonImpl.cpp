#include "quillon/QuillonImpl.h"

namespace Tessel {

QuillonImpl::QuillonImpl(std::wstring mappingDefinition, std::shared_ptr<WinCOMFundamentalsAPI> com,
                         std::shared_ptr<KDRCommonAPI> ui, std::shared_ptr<ZvRegAPI> registry)
    : BaseModule(nullptr), mappingDefinition_(std::move(mappingDefinition)), ui_(std::move(ui)),
      com_(std::move(com)), registry_(std::move(registry))
{
}

}  // namespace Tessel
