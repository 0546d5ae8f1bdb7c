/*
 * Provides the library's loader entry routine and the four exports the host uses to get the module
 * function table and the version. On process attach the routine sets the logging context and the
 * resource module.
 */
#include "Logging/LogContext.h"
#include "module/ModuleFunctions.h"
#include "module/Quillon.h"

#include <windows.h>

// The library's entry routine and its four exports.

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ETWLogging::LogContext& context = ETWLogging::CurrentLogContext();
        context.applicationName = L"QuillonModule";
        context.componentName = nullptr;
        context.factoryContext = 0;
        context.mechanismFlag = 0;
        context.moduleHandle = instance;
        Tessel::setResourceModule(instance);
    }
    // Returns TRUE for every reason, so loading never fails here.
    return TRUE;
}

extern "C" const ModuleFunctionTable* CreateObject()
{
    return moduleFunctionTable();
}

extern "C" uint32_t GetVersionNum()
{
    return kModuleVersionNumber;
}

extern "C" const char* GetVersionStr()
{
    return kModuleVersionString;
}

extern "C" void ReleaseObject(void*)
{
    // The table is static: nothing to release.
}
