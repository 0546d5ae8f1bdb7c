// Runs without the test programs' shared main: the process's log instance is
// built here, by the first log call, and nothing has built it before.
#include "Logging/CBasaltLogHandler.h"
#include "Logging/CDefaultLogBuilder.h"
#include "Logging/CETWLogging.h"
#include "Logging/CLogInstance.h"
#include "Logging/LogCall.h"
#include "Logging/internal_logging.h"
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

// A utility-library handler that passes each message on as a log call of the
// front end, as a second bridge would.
class ForwardingHandler : public Basalt::ILoggingHandler {
public:
    void Handle(DWORD, const wchar_t*, const wchar_t*, DWORD, const wchar_t* text) override
    {
        ++forwarded;
        QLOG_ERROR(L"forwarded: %s", text);
    }
    std::atomic<int> forwarded{0};
};

TEST(LogInstanceBuild, ALogCallMadeWhileBuildingIsDroppedAtOnce)
{
    // A plain mechanism value: the scrambled read that chooses the logger
    // refuses it and reports why, from inside the build. The bridge's
    // registration, refused because this handler holds the place, reports
    // too. Both reports come back into the front end while it builds.
    QuillonTest::ScopedRegistryValue mechanism(ETWLogging::kLoggingKeyPath, ETWLogging::kLoggingMechanismValue);
    mechanism.setNumber(1);
    ForwardingHandler forwarding;
    ASSERT_EQ(Basalt::CLogger::RegisterHandler(&forwarding), 0u);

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
    EXPECT_EQ(forwarding.forwarded, 2);
    EXPECT_NE(dynamic_cast<ETWLogging::CETWLogging*>(instance.load()->Logger()), nullptr)
        << "a plain mechanism value does not count: event tracing";
    EXPECT_EQ(instance.load()->Handler(), nullptr) << "the bridge was refused";
    EXPECT_EQ(Basalt::CLogger::RegisteredHandler(), &forwarding);
    EXPECT_EQ(Basalt::CLogger::UnregisterHandler(&forwarding), 0u);
}

}  // namespace
