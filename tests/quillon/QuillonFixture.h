/*
 * Builds the module under test over strict substitutes for its UI, COM and registry collaborators,
 * so any call a test has not expected fails that test. makeModule only constructs the module.
 * makeMappedModule also loads the compiled-in mapping text and processes it, expecting both steps
 * to succeed.
 */
#pragma once

#include "module/Quillon.h"
#include "quillon/QuillonImpl.h"
#include "support/CapturingLogger.h"
#include "support/MockMessageBus.h"
#include "support/MockUiApi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QuillonTest {

// A module over strict substitutes of its three collaborators.
class QuillonFixture : public ::testing::Test {
public:
    // Shared with the module, so tests set expectations on the very objects the module calls.
    std::shared_ptr<::testing::StrictMock<MockKDRCommonAPI>> ui =
        std::make_shared<::testing::StrictMock<MockKDRCommonAPI>>();
    std::shared_ptr<::testing::StrictMock<MockWinCOMFundamentalsAPI>> com =
        std::make_shared<::testing::StrictMock<MockWinCOMFundamentalsAPI>>();
    std::shared_ptr<::testing::StrictMock<MockZvRegAPI>> registry =
        std::make_shared<::testing::StrictMock<MockZvRegAPI>>();

    std::unique_ptr<Tessel::QuillonImpl> makeModule(const std::wstring& definition)
    {
        return std::make_unique<Tessel::QuillonImpl>(definition, com, ui, registry);
    }

    // A module with the compiled-in mapping definition already processed.
    std::unique_ptr<Tessel::QuillonImpl> makeMappedModule()
    {
        std::wstring definition;
        EXPECT_TRUE(Tessel::loadMappingDefinitionText(definition));
        auto module = makeModule(definition);
        EXPECT_TRUE(module->processMapping());
        return module;
    }
};

}  // namespace QuillonTest
