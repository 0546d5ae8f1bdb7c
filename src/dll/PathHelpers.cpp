/*
 * Expands "$(Name)" placeholders in text. A regular expression finds each candidate, and Impl
 * looks its exact name up in a static table of callbacks. The callbacks produce the value from the
 * executable path, OS information, the registry or the shell's known folders. Impl holds the three
 * services those callbacks use, and each callback receives the Impl it runs for. A value that
 * comes back empty leaves the placeholder in place.
 */
#include "dll/PathHelpers.h"

#include "dll/ExecutablePath.h"
#include "wrappers/ComOwners.h"

#include <functional>
#include <map>
#include <regex>

namespace Tessel {

namespace {

constexpr const wchar_t* kPlexaKey = L"SOFTWARE\\ZELVORA\\PLEXA";

// "$(", one or more characters other than '$', '(' and ')', then ")".
const std::wregex& PlaceholderPattern()
{
    // Built once. The excluded characters keep a match from spanning nested placeholders, so
    // "$($(App.Name))" matches only the inner "$(App.Name)".
    static const std::wregex pattern(LR"(\$\([^$()]+\))", std::regex::ECMAScript);
    return pattern;
}

}  // namespace

class PathHelpers::Impl {
public:
    // Each empty pointer is replaced by a default service, so the three members are never null.
    Impl(std::shared_ptr<ShlObjAPI> shell, std::shared_ptr<Basalt::OSInfo> osInfo,
         std::shared_ptr<RegistryAPI> registry)
        : shell_(shell ? std::move(shell) : std::make_shared<ShlObjAPI>()),
          osInfo_(osInfo ? std::move(osInfo) : Basalt::OSInfo::Process()),
          registry_(registry ? std::move(registry) : std::make_shared<RegistryAPI>())
    {
    }

    // The placeholder's value; empty when it is unknown or has none.
    std::wstring valueOf(const std::wstring& placeholder)
    {
        const auto& table = Table();
        const auto found = table.find(placeholder);
        // std::map compares the whole name exactly, so "$(app.name)" is unknown and yields empty.
        return found != table.end() ? found->second(*this) : std::wstring();
    }

private:
    using Value = std::function<std::wstring(Impl&)>;

    static const std::map<std::wstring, Value>& Table()
    {
        // Built once per process and shared by all instances. Member functions such as
        // &Impl::platform fit Value because std::function calls a member pointer on the Impl&
        // argument.
        static const std::map<std::wstring, Value> table = {
            {L"$(OS.Platform)", &Impl::platform},
            {L"$(App.Binary)", executable(internal::kPartName | internal::kPartExtension)},
            {L"$(App.Name)", executable(internal::kPartName)},
            {L"$(App.Folder)", executable(internal::kPartDrive | internal::kPartFolder)},
            {L"$(App.Path)", executable(internal::kPartDrive | internal::kPartFolder | internal::kPartName |
                                        internal::kPartExtension)},
            {L"$(Plexa.InstallDir)", &Impl::installFolder},
            {L"$(FOLDERID_Profile)", knownFolder(FOLDERID_Profile)},
            {L"$(FOLDERID_Desktop)", knownFolder(FOLDERID_Desktop)},
            {L"$(FOLDERID_Documents)", knownFolder(FOLDERID_Documents)},
            {L"$(FOLDERID_LocalAppDataLow)", knownFolder(FOLDERID_LocalAppDataLow)},
            {L"$(FOLDERID_LocalAppData)", knownFolder(FOLDERID_LocalAppData)},
            {L"$(FOLDERID_RoamingAppData)", knownFolder(FOLDERID_RoamingAppData)},
            {L"$(FOLDERID_ProgramData)", knownFolder(FOLDERID_ProgramData)},
            {L"$(FOLDERID_ProgramFiles)", knownFolder(FOLDERID_ProgramFiles)},
            {L"$(FOLDERID_ProgramFilesX64)", knownFolder(FOLDERID_ProgramFilesX64)},
            {L"$(FOLDERID_ProgramFilesX86)", knownFolder(FOLDERID_ProgramFilesX86)},
            {L"$(FOLDERID_ProgramFilesCommon)", knownFolder(FOLDERID_ProgramFilesCommon)},
            {L"$(FOLDERID_ProgramFilesCommonX64)", knownFolder(FOLDERID_ProgramFilesCommonX64)},
            {L"$(FOLDERID_ProgramFilesCommonX86)", knownFolder(FOLDERID_ProgramFilesCommonX86)},
        };
        return table;
    }

    static Value executable(unsigned mask)
    {
        // The mask is captured per entry, and the executable's parts come from the process-wide
        // cache at expansion time. Example: for "C:\x\app.exe", kPartName gives "app" and
        // kPartDrive|kPartFolder gives "C:\x\".
        return [mask](Impl&) { return internal::PathText(internal::ExecutablePathParts(), mask); };
    }

    static Value knownFolder(const KNOWNFOLDERID& id)
    {
        return [id](Impl& impl) {
            CoTaskMem<wchar_t> path;
            // A failed call and a null result both give empty, which expand turns into keeping the
            // placeholder.
            if (FAILED(impl.shell_->SHGetKnownFolderPath(id, 0, nullptr, path.put())) || path.get() == nullptr) {
                return std::wstring();
            }
            return std::wstring(path.get());
        };
    }

    std::wstring platform()
    {
        switch (osInfo_->GetPlatformClass()) {
        case Basalt::internal::kPlatformWin32:
            return L"win32";
        case Basalt::internal::kPlatformX64:
            return L"x64";
        case Basalt::internal::kPlatformUnknown:
            return L"PlatformUnknown";
        default:
            // An unlisted platform class gives empty, so the placeholder stays.
            return std::wstring();
        }
    }

    // A failed read leaves it empty.
    std::wstring installFolder()
    {
        std::wstring folder;
        // The value name depends on whether the process runs under WOW64; the result of the read
        // is not examined.
        registry_->readString(kPlexaKey, osInfo_->IsWow64() ? L"Install Dir32" : L"Install Dir", folder);
        return folder;
    }

    std::shared_ptr<ShlObjAPI> shell_;
    std::shared_ptr<Basalt::OSInfo> osInfo_;
    std::shared_ptr<RegistryAPI> registry_;
};

PathHelpers::PathHelpers(std::shared_ptr<ShlObjAPI> shell, std::shared_ptr<Basalt::OSInfo> osInfo,
                         std::shared_ptr<RegistryAPI> registry)
    : impl_(std::make_shared<Impl>(std::move(shell), std::move(osInfo), std::move(registry)))
{
}

PathHelpers::~PathHelpers() = default;

bool PathHelpers::expand(std::wstring& text)
{
    std::wstring expanded;
    auto rest = text.cbegin();
    std::wsmatch match;
    // Each search starts after the previous match in the original text, so inserted values are
    // never searched again. Example: with "C:\x\app.exe" as the executable, "$(App.Name)\$(Foo)"
    // becomes "app\$(Foo)".
    while (std::regex_search(rest, text.cend(), match, PlaceholderPattern())) {
        expanded.append(rest, match[0].first);
        const std::wstring placeholder = match.str(0);
        const std::wstring value = impl_->valueOf(placeholder);
        expanded += value.empty() ? placeholder : value;
        rest = match[0].second;
    }
    expanded.append(rest, text.cend());
    // The result is built separately, so text stays unchanged while the iterators into it are in
    // use.
    text.swap(expanded);
    return true;
}

}  // namespace Tessel
