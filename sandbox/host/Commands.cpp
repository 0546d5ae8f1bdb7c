#include "Commands.h"

#include "BusSession.h"
#include "ModuleSession.h"

#include "SandboxSuite.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace SandboxHost {

namespace {

// How long a send waits for its deliveries to finish.
constexpr DWORD kDeliveryWaitMilliseconds = 10000;

using Sandbox::kBusFile;

std::wstring BusPath()
{
    return HostFolder() + kBusFile;
}

// Where the process has the bus library from, as the module left it.
void PrintBusLibrary()
{
    wchar_t path[MAX_PATH] = {};
    const HMODULE bus = ::GetModuleHandleW(kBusFile);
    if (bus != nullptr && ::GetModuleFileNameW(bus, path, MAX_PATH) > 0) {
        std::printf("bus loaded by the module from %ls\n", path);
    } else {
        std::printf("the module has not loaded %ls\n", kBusFile);
    }
}

// The module and, when the host publishes, the host's own handle on the bus.
// Over the host's handle (InitializeModuleV2) the bus is opened first. When
// the module loads the bus library itself (InitializeModule), it does so
// first, and the host then opens its handle from the same file, which gives
// the same library and so the same bus. The module always goes first.
class Hosted {
public:
    Hosted(const std::wstring& modulePath, Binding binding, bool hostPublishes) : needsBus_(hostPublishes)
    {
        if (binding == Binding::HostHandle) {
            needsBus_ = true;
            bus_ = std::make_unique<BusSession>(BusPath());
            if (bus_->ready()) {
                module_ = std::make_unique<ModuleSession>(modulePath, bus_.get());
            }
            return;
        }
        module_ = std::make_unique<ModuleSession>(modulePath, nullptr);
        PrintBusLibrary();
        if (hostPublishes && module_->ok()) {
            bus_ = std::make_unique<BusSession>(BusPath());
        }
    }
    Hosted(const Hosted&) = delete;
    Hosted& operator=(const Hosted&) = delete;
    ~Hosted()
    {
        module_.reset();
        bus_.reset();
    }

    // False when the module could not be bound to the bus, or the host's own
    // handle could not be had; the failure has been printed.
    bool ready() const { return module_ && (!needsBus_ || (bus_ && bus_->ready())); }
    ModuleSession& module() { return *module_; }
    const BusSession& bus() const { return *bus_; }

private:
    bool needsBus_;
    std::unique_ptr<BusSession> bus_;
    std::unique_ptr<ModuleSession> module_;
};

// Publishes on the bus as the host and prints each subscriber's result.
bool Publish(const BusSession& bus, const std::wstring& name, const std::wstring& payload)
{
    const auto publishAndCollect = bus.publishAndCollect();
    if (publishAndCollect == nullptr) {
        std::printf("the bus cannot report deliveries\n");
        return false;
    }
    MessageHeader header{};
    header.version = 1;
    header.totalSize = static_cast<uint32_t>(108 + 2 * (name.size() + 1 + 1 + payload.size() + 1));
    header.layoutVersion = 2;
    header.extensionTag = 11;
    header.extensionLength = 8;
    std::vector<SandboxDelivery> results(64);
    DWORD count = 0;
    const DWORD status = publishAndCollect(bus.handle(), &header, name.c_str(), L"", payload.c_str(),
                                           kDeliveryWaitMilliseconds, results.data(),
                                           static_cast<DWORD>(results.size()), &count);
    if (status == MODULE_STATUS_NO_SUBSCRIBERS) {
        std::printf("send %ls: nobody is subscribed\n", name.c_str());
        return true;
    }
    for (DWORD i = 0; i < count && i < results.size(); ++i) {
        const SandboxDelivery& delivery = results[i];
        if (delivery.delivered) {
            std::printf("send %ls: subscriber %lu returned 0x%08lX %s\n", name.c_str(), delivery.subscriptionId,
                        delivery.status, StatusText(delivery.status));
        } else {
            std::printf("send %ls: subscriber %lu unsubscribed before delivery\n", name.c_str(),
                        delivery.subscriptionId);
        }
    }
    return Report("publish", status);
}

// The lines the sandbox UI helper and updater appended to their journal
// since the last call.
class JournalReader {
public:
    JournalReader() : path_(Sandbox::ReadText(Sandbox::kSettingsKey, Sandbox::kJournalPathValue).value_or(L""))
    {
        readNew();
    }
    std::vector<std::string> readNew()
    {
        std::vector<std::string> lines;
        std::unique_ptr<FILE, int (*)(FILE*)> journal(_wfopen(path_.c_str(), L"rb"), &std::fclose);
        if (!journal) {
            return lines;
        }
        std::string text;
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), journal.get())) > 0;) {
            text.append(chunk, got);
        }
        size_t index = 0;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++index) {
            if (index >= seen_) {
                lines.push_back(text.substr(start, end - start));
            }
        }
        seen_ = index;
        return lines;
    }

private:
    std::wstring path_;
    size_t seen_ = 0;
};

// How long the tour waits for a program that the module started through the
// shell to write its journal line.
constexpr DWORD kRecorderWaitMilliseconds = 10000;

struct TourStop {
    const wchar_t* name;
    const wchar_t* payload;
    const char* note;
    bool startsProgram = false;  // the journal line comes from a started program, later
};

// Every request once, then two that the module must refuse.
const TourStop kTour[] = {
    {L"RVX.UI.ShowScreen", L"{\"name\": \"firewall.settings\"}", "a screen by its logical name"},
    {L"RVX.UI.ShowInBrowser", L"{\"url\": \"substlink:home\"}",
     "a product link: the partner override's \"home\", expanded, opened through the shell", true},
    {L"RVX.UI.ShowInBrowser", L"{\"url\": \"quillon-demo://%domain%/news/%lang%?from=tour\"}",
     "a link with variables, expanded, opened through the shell", true},
    {L"RVX.UI.ShowInContainer",
     L"{\"link\": \"https://example.test/offer\", \"parameters\": \"from=tour\", \"launch_point\": 7}",
     "a container, launch point 7 recorded first"},
    {L"RVX.UI.ShowWithPageID", L"{\"page_id\": \"vul_main\"}", "a page by its id"},
    {L"RVX.UI.ShowWithResource", L"{\"resource_name\": \"main\", \"parameters\": \"a=1\"}",
     "an application link"},
    {L"RVX.UI.ShowWaymark", L"{}", "the web-safety page named in the registry"},
    {L"RVX.UI.OpenUrl",
     L"{\"url\": \"https://example.test/help\", \"destination\": 1, \"web_overlay_option\": 0}",
     "a web address in the product"},
    {L"RVX.UI.ShowScreen", L"{\"name\": \"no.such.screen\"}", "bad: a screen the mapping does not know"},
    {L"RVX.UI.OpenUrl", L"{\"url\": \"https://example.test/\", \"destination\": -1, \"web_overlay_option\": 0}",
     "bad: a negative destination"},
};

}  // namespace

std::wstring DefaultModulePath()
{
    return HostFolder() + L"Quillon.dll";
}

int RunCommand(const std::wstring& modulePath, Binding binding)
{
    bool ok = false;
    {
        Hosted hosted(modulePath, binding, false);
        if (!hosted.ready()) {
            return 1;
        }
        ModuleSession& module = hosted.module();
        module.step("StartModule", &ModuleFunctionTable::StartModule);
        module.step("StopModule", &ModuleFunctionTable::StopModule);
        ok = module.finish();
    }
    if (binding == Binding::ModuleLoadsBus) {
        std::printf("%ls after DestroyModule: %s\n", kBusFile,
                    ::GetModuleHandleW(kBusFile) == nullptr ? "freed" : "STILL LOADED");
        ok = ok && ::GetModuleHandleW(kBusFile) == nullptr;
    }
    std::printf("%s\n", ok ? "all steps succeeded" : "a step failed");
    return ok ? 0 : 1;
}

int SendCommand(const std::wstring& name, const std::wstring& payload, Binding binding)
{
    bool ok = false;
    {
        Hosted hosted(DefaultModulePath(), binding, true);
        if (!hosted.ready()) {
            return 1;
        }
        ModuleSession& module = hosted.module();
        module.step("StartModule", &ModuleFunctionTable::StartModule);
        const bool sent = module.ok() && Publish(hosted.bus(), name, payload);
        module.step("StopModule", &ModuleFunctionTable::StopModule);
        ok = module.finish() && sent;
    }
    std::printf("%s\n", ok ? "all steps succeeded" : "a step failed");
    return ok ? 0 : 1;
}

int TourCommand(Binding binding)
{
    bool ok = false;
    {
        JournalReader journal;
        Hosted hosted(DefaultModulePath(), binding, true);
        if (!hosted.ready()) {
            return 1;
        }
        ModuleSession& module = hosted.module();
        module.step("StartModule", &ModuleFunctionTable::StartModule);
        bool sent = module.ok();
        for (const TourStop& stop : kTour) {
            if (!sent) {
                break;
            }
            std::printf("\n-- %ls %ls\n   (%s)\n", stop.name, stop.payload, stop.note);
            sent = Publish(hosted.bus(), stop.name, stop.payload);
            std::vector<std::string> lines = journal.readNew();
            for (const ULONGLONG deadline = ::GetTickCount64() + kRecorderWaitMilliseconds;
                 stop.startsProgram && lines.empty() && ::GetTickCount64() < deadline;
                 lines = journal.readNew()) {
                ::Sleep(50);
            }
            for (const std::string& line : lines) {
                std::printf("   journal: %s\n", line.c_str());
            }
        }
        std::printf("\n");
        module.step("StopModule", &ModuleFunctionTable::StopModule);
        ok = module.finish() && sent;
    }
    std::printf("%s\n", ok ? "all steps succeeded" : "a step failed");
    return ok ? 0 : 1;
}

}  // namespace SandboxHost
