/*
 * Loads Pellicor.dll beside the test program, takes the bus function table from its CreateObject
 * export and the publish-and-collect function from a second export, and opens one bus handle for
 * each test; TearDown gives that handle back. Tests then use makeClient for a MessageBusClient
 * over the handle, or publishAsHost to publish as the host and read back each subscriber's result.
 */
#pragma once

#include "../../sandbox/bus/SandboxBus.h"
#include "message/MessageBusClient.h"
#include "message/MessageBusFunctions.h"
#include "message/MessageBusShimImpl.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QuillonTest {

// The sandbox bus, Pellicor.dll beside the test program, with one open handle.
class SandboxBusTest : public testing::Test {
protected:
    void SetUp() override
    {
        library_.reset(::LoadLibraryW(L"Pellicor.dll"));
        ASSERT_TRUE(library_) << "Pellicor.dll beside the test program, error " << ::GetLastError();
        using CreateObjectFunction = const MessageBusFunctions* (*)(uint32_t);
        auto createObject = reinterpret_cast<CreateObjectFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library_.get(), "CreateObject")));
        ASSERT_NE(nullptr, createObject);
        // This number is expected to be refused with null; only kMessageBusInterfaceVersion on the
        // next line yields the function table.
        EXPECT_EQ(nullptr, createObject(1005001));
        functions_ = createObject(kMessageBusInterfaceVersion);
        ASSERT_NE(nullptr, functions_);
        publishAndCollect_ = reinterpret_cast<SandboxPublishAndCollectFunction>(
            reinterpret_cast<void*>(::GetProcAddress(library_.get(), kSandboxPublishAndCollectExport)));
        ASSERT_NE(nullptr, publishAndCollect_);
        // getBusHandle reports success as 0 and writes the new handle through its pointer.
        ASSERT_EQ(0u, functions_->getBusHandle(&handle_));
        ASSERT_NE(nullptr, handle_);
    }

    void TearDown() override
    {
        // handle_ stays null when SetUp stopped before opening it, so nothing is released in that
        // case.
        if (handle_ != nullptr) {
            EXPECT_EQ(0u, functions_->releaseBusHandle(handle_));
        }
    }

    // A client of the module over this bus, as InitializeModuleV2 makes it.
    std::shared_ptr<Tessel::MessageBusClient> makeClient()
    {
        return std::make_shared<Tessel::MessageBusClient>(
            std::make_shared<Tessel::MessageBusShimImpl>(handle_, functions_));
    }

    struct Published {
        DWORD status;
        std::vector<SandboxDelivery> deliveries;
    };

    // Publishes as the host and waits (bounded) for the deliveries.
    Published publishAsHost(const std::wstring& name, const std::wstring& payload,
                            MessageHeader* header = nullptr)
    {
        Published result{};
        // Thirty-two slots are handed to the export as its capacity; count comes back as how many
        // it filled, and the later resize trims the unused rest.
        result.deliveries.resize(32);
        DWORD count = 0;
        result.status = publishAndCollect_(handle_, header, name.c_str(), L"aux", payload.c_str(), 10000,
                                           result.deliveries.data(), static_cast<DWORD>(result.deliveries.size()),
                                           &count);
        result.deliveries.resize(count);
        return result;
    }

    // Declared first, so the library is unloaded only after every other member is gone.
    Tessel::UniqueLibrary library_;
    const MessageBusFunctions* functions_ = nullptr;
    SandboxPublishAndCollectFunction publishAndCollect_ = nullptr;
    void* handle_ = nullptr;
};

}  // namespace QuillonTest
