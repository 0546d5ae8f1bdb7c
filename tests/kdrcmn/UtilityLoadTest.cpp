// Where the utility library's own imports come from when the binding loads it.

#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/ZvUtilBinding.h"
#include "trust/ModuleTrust.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace QuillonTest {
namespace {

std::wstring DigestHexOf(const std::wstring& path)
{
    Tessel::UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    Tessel::Sha256Digest digest{};
    if (!file || Tessel::Sha256OfFile(file.get(), digest) != ERROR_SUCCESS) {
        return L"";
    }
    std::wstring hex;
    for (const auto byte : digest) {
        wchar_t pair[3];
        std::swprintf(pair, 3, L"%02x", byte);
        hex += pair;
    }
    return hex;
}

std::wstring LoadedFrom(const wchar_t* moduleName)
{
    wchar_t path[MAX_PATH] = {};
    const HMODULE module = ::GetModuleHandleW(moduleName);
    return module != nullptr && ::GetModuleFileNameW(module, path, MAX_PATH) > 0 ? path : L"";
}

TEST(ZvUtilBindingLoad, TheLibrarysImportsComeFromItsOwnFolderOrTheSystemOnly)
{
    TempFolder folder;
    const std::wstring library = folder.path() + L"ZvUtil.dll";
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"QuillonProbeUtil.dll").c_str(), library.c_str(), FALSE));
    ScopedRegistryValue entry(kTrustedKey, L"ZvUtil.dll");
    entry.setText(DigestHexOf(library));
    ASSERT_EQ(L"", LoadedFrom(L"QuillonProbeDep.dll"));
    {
        // Its import lies beside this program, in the process's search path.
        ZvUtilBinding binding;
        EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), binding.loadFrom(folder.path()));
        EXPECT_EQ(L"", LoadedFrom(L"QuillonProbeDep.dll")) << "not taken from the program's folder";
    }
    const std::wstring dependency = folder.path() + L"QuillonProbeDep.dll";
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"QuillonProbeDep.dll").c_str(), dependency.c_str(), FALSE));
    ZvUtilBinding binding;
    ASSERT_EQ(0u, binding.loadFrom(folder.path()));
    EXPECT_EQ(::CompareStringOrdinal(dependency.c_str(), -1, LoadedFrom(L"QuillonProbeDep.dll").c_str(), -1, TRUE),
              CSTR_EQUAL);
}

}  // namespace
}  // namespace QuillonTest
