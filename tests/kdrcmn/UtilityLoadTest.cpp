// Where the utility library's own imports come from when the binding loads it.

#include "kdrcmn/SandboxFixture.h"
#include "kdrcmn/ZvUtilBinding.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <string>

namespace QuillonTest {
namespace {

std::wstring LoadedFrom(const wchar_t* moduleName)
{
    wchar_t path[MAX_PATH] = {};
    const HMODULE module = ::GetModuleHandleW(moduleName);
    // Empty when the module is not loaded in this process or its path cannot be read.
    return module != nullptr && ::GetModuleFileNameW(module, path, MAX_PATH) > 0 ? path : L"";
}

TEST(ZvUtilBindingLoad, TheLibrarysImportsComeFromItsOwnFolderOrTheSystemOnly)
{
    TempFolder folder;
    const std::wstring library = folder.path() + L"ZvUtil.dll";
    // The probe library is copied under the name ZvUtil.dll into a fresh folder, and its real
    // digest is put in the trusted list for the binding's check.
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"QuillonProbeUtil.dll").c_str(), library.c_str(), FALSE));
    ScopedRegistryValue entry(kTrustedKey, L"ZvUtil.dll");
    entry.setText(DigestHexOf(library));
    // The dependency must not be loaded yet, or LoadedFrom would find that earlier copy.
    ASSERT_EQ(L"", LoadedFrom(L"QuillonProbeDep.dll"));
    {
        // Its import lies beside this program, in the process's search path.
        ZvUtilBinding binding;
        // With the dependency only beside the test program, loading fails with
        // ERROR_MOD_NOT_FOUND.
        EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), binding.loadFrom(folder.path()));
        EXPECT_EQ(L"", LoadedFrom(L"QuillonProbeDep.dll")) << "not taken from the program's folder";
    }
    const std::wstring dependency = folder.path() + L"QuillonProbeDep.dll";
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"QuillonProbeDep.dll").c_str(), dependency.c_str(), FALSE));
    ZvUtilBinding binding;
    ASSERT_EQ(0u, binding.loadFrom(folder.path()));
    // Once the dependency has been copied beside the library, it must be loaded from that copy.
    // TRUE makes the path comparison ignore case.
    EXPECT_EQ(::CompareStringOrdinal(dependency.c_str(), -1, LoadedFrom(L"QuillonProbeDep.dll").c_str(), -1, TRUE),
              CSTR_EQUAL);
}

}  // namespace
}  // namespace QuillonTest
