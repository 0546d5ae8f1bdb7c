#include "Logging/CLogInstance.h"

#include "Logging/CBasaltLogHandler.h"
#include "Logging/CDefaultLogBuilder.h"
#include "Logging/LogContext.h"

#include <atomic>
#include <memory>
#include <new>

namespace ETWLogging {

CLogInstance::~CLogInstance()
{
    if (Basalt::ILoggingHandler* handler = handler_.exchange(nullptr)) {
        Basalt::CLogger::UnregisterHandler(handler);
    }
    delete logger_.exchange(nullptr);
}

DWORD CLogInstance::AttachHandler(Basalt::ILoggingHandler* handler)
{
    const DWORD result = Basalt::CLogger::RegisterHandler(handler);
    // A handler kept before cannot still be registered (the registration
    // would have been refused), so it is only forgotten: unregistering it now
    // would clear the new registration.
    if (result == ERROR_SUCCESS) {
        handler_.store(handler, std::memory_order_release);
    }
    return result;
}

void CLogInstance::SetLogger(CLoggingIf* logger) noexcept
{
    delete ExchangeLogger(logger);
}

CLoggingIf* CLogInstance::ExchangeLogger(CLoggingIf* logger) noexcept
{
    return logger_.exchange(logger, std::memory_order_acq_rel);
}

namespace {

// The instance as log calls see it: published as soon as it exists, before
// its logger is made.
std::atomic<CLogInstance*> g_published{nullptr};

// Owns the instance until the library is unloaded. Log calls lose sight of
// it before it is destroyed, so a record logged from then on (by the
// instance's own teardown or by a later destructor of the library) is dropped
// instead of reaching freed memory.
struct InstanceOwner {
    ~InstanceOwner() { g_published.store(nullptr, std::memory_order_release); }
    std::unique_ptr<CLogInstance> instance;
} g_owner;

enum class BuildState { NotStarted, Building, Built };
std::atomic<BuildState> g_buildState{BuildState::NotStarted};

void CreateInstance(ULONGLONG factoryContext, const wchar_t* applicationName, HMODULE module,
                    const wchar_t* componentName, DWORD mechanismFlag)
{
    g_owner.instance.reset(new (std::nothrow) CLogInstance);
    if (!g_owner.instance) {
        return;
    }
    g_published.store(g_owner.instance.get(), std::memory_order_release);
    CLogBuilderIf_ex& builder = CDefaultLogBuilder::Instance();
    CLoggingIf* logger = nullptr;
    if (!builder.CreateLogger(factoryContext, applicationName, module, componentName, mechanismFlag, &logger,
                              nullptr) &&
        !static_cast<CLogBuilderIf&>(builder).CreateLogger(applicationName, module, componentName, mechanismFlag,
                                                            &logger, nullptr)) {
        return;
    }
    g_owner.instance->SetLogger(logger);
    // The utility library's messages reach the logger from now on.
    g_owner.instance->AttachHandler(&CBasaltLogHandler::Instance());
}

}  // namespace

CLogInstance* GetLogInstance(ULONGLONG factoryContext, const wchar_t* applicationName, HMODULE module,
                             const wchar_t* componentName, DWORD mechanismFlag)
{
    // The first caller builds the instance. Whoever comes while it is being
    // built (that thread itself, through a log call of the code that makes
    // the logger, or any other thread) neither waits nor builds: it gets the
    // instance without its logger, or null, and its record is dropped.
    BuildState expected = BuildState::NotStarted;
    if (g_buildState.load(std::memory_order_acquire) == BuildState::NotStarted &&
        g_buildState.compare_exchange_strong(expected, BuildState::Building, std::memory_order_acq_rel)) {
        try {
            CreateInstance(factoryContext, applicationName, module, componentName, mechanismFlag);
        } catch (...) {
            // The instance stays as far as it got; logging never fails its caller.
        }
        g_buildState.store(BuildState::Built, std::memory_order_release);
    }
    return g_published.load(std::memory_order_acquire);
}

CLogInstance* ExistingLogInstance() noexcept
{
    return g_published.load(std::memory_order_acquire);
}

CLogInstance* GetLogInstanceFromContext()
{
    // Once built, the context no longer matters: every log call comes here.
    if (g_buildState.load(std::memory_order_acquire) == BuildState::Built) {
        return g_published.load(std::memory_order_acquire);
    }
    const LogContext& context = CurrentLogContext();
    return GetLogInstance(context.factoryContext, context.applicationName, context.moduleHandle,
                          context.componentName, context.mechanismFlag);
}

CLoggingIf* ReplaceLogger(CLoggingIf* logger)
{
    CLogInstance* instance = GetLogInstanceFromContext();
    if (instance == nullptr) {
        delete logger;
        return nullptr;
    }
    return instance->ExchangeLogger(logger);
}

}  // namespace ETWLogging
