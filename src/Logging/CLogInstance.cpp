#include "Logging/CLogInstance.h"

#include "Logging/CDefaultLogBuilder.h"
#include "Logging/LogContext.h"

#include <memory>
#include <mutex>
#include <new>

namespace ETWLogging {

CLogInstance::~CLogInstance()
{
    // The handler registered with the utility library's logger is unregistered
    // here once that hand-off exists. The logger is destroyed directly, not
    // released.
    delete logger_.exchange(nullptr);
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

// Lives until the library is unloaded.
std::unique_ptr<CLogInstance> g_instance;
std::once_flag g_instanceOnce;

void CreateInstance(ULONGLONG factoryContext, const wchar_t* applicationName, HMODULE module,
                    const wchar_t* componentName, DWORD mechanismFlag)
{
    g_instance.reset(new (std::nothrow) CLogInstance);
    if (!g_instance) {
        return;
    }
    CLogBuilderIf_ex& builder = CDefaultLogBuilder::Instance();
    CLoggingIf* logger = nullptr;
    if (!builder.CreateLogger(factoryContext, applicationName, module, componentName, mechanismFlag, &logger,
                              nullptr) &&
        !static_cast<CLogBuilderIf&>(builder).CreateLogger(applicationName, module, componentName, mechanismFlag,
                                                            &logger, nullptr)) {
        return;
    }
    g_instance->SetLogger(logger);
}

}  // namespace

CLogInstance* GetLogInstance(ULONGLONG factoryContext, const wchar_t* applicationName, HMODULE module,
                             const wchar_t* componentName, DWORD mechanismFlag)
{
    try {
        std::call_once(g_instanceOnce, CreateInstance, factoryContext, applicationName, module, componentName,
                       mechanismFlag);
    } catch (...) {
        return nullptr;
    }
    return g_instance.get();
}

CLogInstance* GetLogInstanceFromContext()
{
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
