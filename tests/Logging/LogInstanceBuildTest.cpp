// Runs without the test programs' shared main: the process's log instance is
// built here, by the first log call, and nothing has built it before.
#include "Logging/CDefaultLogBuilder.h"
#include "Logging/CLogInstance.h"
#include "kdrcmn/SandboxFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

DWORD WINAPI FirstLogCall(void* result)
{
    static_cast<std::atomic<ETWLogging::CLogInstance*>*>(result)->store(ETWLogging::GetLogInstanceFromContext());
    return 0;
}

TEST(LogInstanceBuild, ALogCallMadeWhileBuildingIsDroppedAtOnce)
{
    // A plain mechanism value: the scrambled read that chooses the logger
    // refuses it and logs why, from inside the build.
    QuillonTest::ScopedRegistryValue mechanism(ETWLogging::kLoggingKeyPath, ETWLogging::kLoggingMechanismValue);
    mechanism.setNumber(1);

    std::atomic<ETWLogging::CLogInstance*> instance{nullptr};
    const HANDLE thread = ::CreateThread(nullptr, 0, FirstLogCall, &instance, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (::WaitForSingleObject(thread, 30000) != WAIT_OBJECT_0) {
        // The build waits on itself: the process cannot end normally.
        ADD_FAILURE() << "the first log call did not return";
        std::fflush(stdout);
        ::ExitProcess(1);
    }
    ::CloseHandle(thread);
    ASSERT_NE(instance.load(), nullptr);
    EXPECT_EQ(ETWLogging::GetLogInstanceFromContext(), instance.load());
}

}  // namespace
