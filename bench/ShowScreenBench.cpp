// quillon-bench: what a show-screen request costs the module against the same
// work done by hand, in one run.
//
// The module: Quillon.dll loaded through its export, initialised with
// InitializeModuleV2 over a stand-in bus that only records subscriptions, and
// "RVX.UI.ShowScreen" {"name": "firewall.settings"} delivered through the
// module's own subscription callback, as the bus library would.
// By hand: parse the payload, look the name up, read the helper's entry in the
// trusted list, activate the helper through its authenticated factory and call
// "OpenInternal" by name.
// Both reach the sandbox's UI helper (run "quillon-host setup" first); its
// journal is switched off for the run so that it does the same little work
// for both. Prints both figures (microseconds per request, the median of
// several rounds) and their ratio.

#include "json/RapidJson.h"
#include "kdrcmn/ZvCreateInstance.h"
#include "kdrcmn/kdrcmn.h"
#include "message/MessageBusFunctions.h"
#include "module/ModuleFunctions.h"
#include "wrappers/ComOwners.h"
#include "wrappers/UniqueHandle.h"

#include <objbase.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr const wchar_t* kRequestName = L"RVX.UI.ShowScreen";
constexpr const wchar_t* kPayload = L"{\"name\": \"firewall.settings\"}";
constexpr int kWarmUp = 50;
constexpr int kRounds = 9;
constexpr int kDefaultPerRound = 200;
constexpr double kGoal = 1.5;

constexpr LCID kUserDefaultLocale = 0x400;
constexpr const wchar_t* kTrustedListKey = L"SOFTWARE\\Zelvora\\Plexa\\Trusted";
constexpr const wchar_t* kSandboxSettingsKey = L"SOFTWARE\\Zelvora\\Sandbox";
constexpr const wchar_t* kJournalPathValue = L"JournalPath";

// The stand-in bus: a handle, and the subscriptions the module makes.
struct Subscription {
    void* context;
    MessageBusMessageCallback callback;
};
std::map<std::wstring, Subscription> g_subscriptions;

DWORD GetBusHandle(void** handle)
{
    *handle = &g_subscriptions;
    return MODULE_STATUS_SUCCESS;
}
DWORD ReleaseBusHandle(void*) { return MODULE_STATUS_SUCCESS; }
DWORD Publish(void*, MessageHeader*, const wchar_t*, const wchar_t*, const wchar_t*) { return MODULE_STATUS_SUCCESS; }
DWORD Request(void*, uint64_t, void*, MessageBusReplyCallback, MessageHeader*, const wchar_t*, const wchar_t*,
              const wchar_t*, uint64_t)
{
    return MODULE_STATUS_SUCCESS;
}
DWORD Subscribe(void*, void* context, MessageBusMessageCallback callback, const wchar_t* name)
{
    g_subscriptions[name] = {context, callback};
    return static_cast<DWORD>(g_subscriptions.size());
}
DWORD Unsubscribe(void*, DWORD) { return MODULE_STATUS_SUCCESS; }
DWORD UnregisterReplyCallback(void*, MessageBusReplyCallback) { return MODULE_STATUS_SUCCESS; }

const MessageBusFunctions kStandInBus = {&GetBusHandle, &ReleaseBusHandle, &Publish,     &Request,
                                         &Subscribe,    &Subscribe,        &Unsubscribe, &UnregisterReplyCallback};

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::wstring ReadSetting(const wchar_t* name)
{
    wchar_t buffer[MAX_PATH] = {};
    DWORD size = sizeof(buffer);
    ::RegGetValueW(HKEY_LOCAL_MACHINE, kSandboxSettingsKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
                   buffer, &size);
    return buffer;
}

void WriteSetting(const wchar_t* name, const std::wstring& value)
{
    ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kSandboxSettingsKey, name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The work of a request without the module.
class ByHand {
public:
    ByHand() : mapping_{{L"firewall.settings", L"firewall_settings"}} {}

    bool request(const wchar_t* payload)
    {
        Tessel::JsonDocument document;
        document.Parse(payload);
        if (document.HasParseError() || !document.IsObject()) {
            return false;
        }
        const auto name = document.FindMember(L"name");
        if (name == document.MemberEnd() || !name->value.IsString()) {
            return false;
        }
        const auto page = mapping_.find(std::wstring(name->value.GetString(), name->value.GetStringLength()));
        if (page == mapping_.end()) {
            return false;
        }
        wchar_t listed[1024];
        DWORD size = sizeof(listed);
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, kTrustedListKey, L"ZvKdrHelper.dll",
                           RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, listed,
                           &size) != ERROR_SUCCESS) {
            return false;
        }
        ComPtr<IZvAuthenticatedClassFactory> factory;
        ComPtr<IUnknown> helper;
        ComPtr<IDispatch> dispatch;
        if (FAILED(::CoGetClassObject(CLSID_ZvKdrHelper, kKdrHelperClassContext, nullptr,
                                      IID_IZvAuthenticatedClassFactory,
                                      reinterpret_cast<void**>(factory.GetAddressOf()))) ||
            FAILED(factory->CreateInstance(IID_IZvKdrHelper, reinterpret_cast<void**>(helper.GetAddressOf()))) ||
            FAILED(helper.As(&dispatch))) {
            return false;
        }
        LPOLESTR names[] = {const_cast<LPOLESTR>(L"OpenInternal")};
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, kUserDefaultLocale, &id))) {
            return false;
        }
        Tessel::Variant argument = Tessel::Variant::ofBstr(Tessel::Bstr::copyOf(page->second.c_str()));
        VARIANTARG raw = argument.get();
        DISPPARAMS parameters{&raw, nullptr, 1, 0};
        Tessel::Variant result;
        return SUCCEEDED(dispatch->Invoke(id, IID_NULL, kUserDefaultLocale, DISPATCH_METHOD, &parameters,
                                          result.put(), nullptr, nullptr));
    }

private:
    std::map<std::wstring, std::wstring> mapping_;
};

struct Figures {
    double module = -1;  // microseconds per request, median of the rounds; negative when a request failed
    double byHand = -1;
};

// Microseconds per request over one round; negative when a request failed.
double Round(const std::function<bool()>& request, int perRound)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < perRound; ++i) {
        if (!request()) {
            return -1;
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(elapsed).count() / perRound;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rounds of the two alternate, so that a change in the machine's load falls
// on both alike.
Figures Measure(const std::function<bool()>& throughModule, const std::function<bool()>& byHand, int perRound)
{
    Figures figures;
    if (Round(throughModule, kWarmUp) < 0 || Round(byHand, kWarmUp) < 0) {
        return figures;
    }
    std::vector<double> module;
    std::vector<double> hand;
    for (int round = 0; round < kRounds; ++round) {
        module.push_back(Round(throughModule, perRound));
        hand.push_back(Round(byHand, perRound));
        if (module.back() < 0 || hand.back() < 0) {
            return figures;
        }
    }
    figures.module = Median(module);
    figures.byHand = Median(hand);
    return figures;
}

int Run(int perRound)
{
    const std::wstring modulePath = ProgramFolder() + L"Quillon.dll";
    Tessel::UniqueLibrary module(::LoadLibraryW(modulePath.c_str()));
    using CreateObjectFunction = const ModuleFunctionTable* (*)();
    const auto createObject = module ? reinterpret_cast<CreateObjectFunction>(
                                           reinterpret_cast<void*>(::GetProcAddress(module.get(), "CreateObject")))
                                     : nullptr;
    if (createObject == nullptr) {
        std::printf("cannot load %ls: error %lu\n", modulePath.c_str(), ::GetLastError());
        return 1;
    }
    const ModuleFunctionTable* table = createObject();
    ModuleHandle* handle = nullptr;
    void* bus = nullptr;
    GetBusHandle(&bus);
    if (table->NewModule(&handle, L"QuillonBench") != MODULE_STATUS_SUCCESS ||
        table->InitializeModuleV2(handle, L"Quillon", L"", 0, nullptr, nullptr, nullptr, nullptr, bus,
                                  &kStandInBus) != MODULE_STATUS_SUCCESS ||
        g_subscriptions.count(kRequestName) == 0) {
        std::printf("the module did not initialise over the stand-in bus\n");
        return 1;
    }
    const Subscription showScreen = g_subscriptions[kRequestName];
    const auto throughModule = [&showScreen] {
        return showScreen.callback(showScreen.context, nullptr, kRequestName, L"", kPayload) ==
               MODULE_STATUS_SUCCESS;
    };
    ByHand byHand;
    const auto doneByHand = [&byHand] { return byHand.request(kPayload); };

    const Figures figures = Measure(throughModule, doneByHand, perRound);
    table->UninitializeModule(handle);
    table->DestroyModule(handle);
    if (figures.module < 0 || figures.byHand < 0) {
        std::printf("a request failed; is the sandbox set up (quillon-host setup)?\n");
        return 1;
    }
    const double ratio = figures.module / figures.byHand;
    std::printf("show-screen request, %d rounds of %d each, median per request:\n", kRounds, perRound);
    std::printf("  module (entry points, stand-in bus)             %8.1f us\n", figures.module);
    std::printf("  by hand (parse, look up, list, activate, call)  %8.1f us\n", figures.byHand);
    std::printf("  ratio %.2f (goal: at most %.1f) %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "NOT MET");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int perRound = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : kDefaultPerRound;
    // The bus library's threads live in the multithreaded apartment.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return 1;
    }
    const std::wstring journal = ReadSetting(kJournalPathValue);
    WriteSetting(kJournalPathValue, L"");
    const int result = Run(perRound);
    WriteSetting(kJournalPathValue, journal);
    ::CoUninitialize();
    return result;
}
