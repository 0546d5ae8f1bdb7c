// Loads the built Quillon.dll the way the host does.

#include "module/ModuleFunctions.h"
#include "wrappers/UniqueHandle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a path to a file beside the running executable, whose full path
// GetModuleFileNameW(nullptr) returns. Everything after the last slash or backslash is erased and
// file is appended. With no separator, npos + 1 wraps to 0, so the whole path is erased and only
// file remains.
std::wstring BesideThisProgram(const wchar_t* file)
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + file;
}

template <typename Function>
Function Export(HMODULE module, const char* name)
{
    // GetProcAddress yields a FARPROC, which is cast through void* to the requested function
    // pointer type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

using CreateObjectFn = const ModuleFunctionTable* (*)();

class ModuleDll : public ::testing::Test {
protected:
    void SetUp() override
    {
        // UniqueLibrary owns the loaded module, which is freed when the fixture is destroyed.
        library_.reset(::LoadLibraryW(BesideThisProgram(L"Quillon.dll").c_str()));
        // A fatal failure in SetUp makes gtest skip the test body, so get() is never used with a
        // null library.
        ASSERT_TRUE(library_) << "LoadLibrary failed: " << ::GetLastError();
    }
    HMODULE get() const { return library_.get(); }

private:
    Tessel::UniqueLibrary library_;
};

TEST_F(ModuleDll, ExportsByNameAndOrdinal)
{
    const char* names[] = {"CreateObject", "GetVersionNum", "GetVersionStr", "ReleaseObject"};
    // Ordinal n must resolve to names[n - 1]; the non-null check keeps two null lookups from
    // passing the equality check.
    for (int ordinal = 1; ordinal <= 4; ++ordinal) {
        FARPROC byName = ::GetProcAddress(get(), names[ordinal - 1]);
        FARPROC byOrdinal = ::GetProcAddress(get(), MAKEINTRESOURCEA(ordinal));
        EXPECT_NE(byName, nullptr) << names[ordinal - 1];
        EXPECT_EQ(byName, byOrdinal) << names[ordinal - 1];
    }
}

TEST_F(ModuleDll, VersionAndTable)
{
    EXPECT_EQ(Export<uint32_t (*)()>(get(), "GetVersionNum")(), 1005000u);
    EXPECT_STREQ(Export<const char* (*)()>(get(), "GetVersionStr")(), "1.5.0");
    auto createObject = Export<CreateObjectFn>(get(), "CreateObject");
    const ModuleFunctionTable* table = createObject();
    ASSERT_NE(table, nullptr);
    // CreateObject hands out one table, the same pointer on every call.
    EXPECT_EQ(createObject(), table);
    auto release = Export<void (*)(void*)>(get(), "ReleaseObject");
    // ReleaseObject accepts null as well as the table itself, and the table stays valid: a later
    // CreateObject returns it again.
    release(nullptr);
    release(const_cast<ModuleFunctionTable*>(table));
    EXPECT_EQ(createObject(), table);
}

TEST_F(ModuleDll, LifecycleThroughTheTable)
{
    const ModuleFunctionTable* table = Export<CreateObjectFn>(get(), "CreateObject")();
    ModuleHandle* handle = nullptr;
    // The lifecycle runs in host order: New, Start, Stop, Destroy, all on the same handle.
    ASSERT_EQ(table->NewModule(&handle, L"QuillonDllTest"), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(table->StartModule(handle), MODULE_STATUS_SUCCESS);
    EXPECT_EQ(table->StopModule(handle), MODULE_STATUS_SUCCESS);
    // A null handle is refused between Stop and Destroy without disturbing the live module.
    EXPECT_EQ(table->StartModule(nullptr), MODULE_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(table->DestroyModule(handle), MODULE_STATUS_SUCCESS);
}

TEST_F(ModuleDll, VersionResource)
{
    HRSRC resource = ::FindResourceW(get(), MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(resource, nullptr);
    const auto* data = ::LockResource(::LoadResource(get(), resource));
    ASSERT_NE(data, nullptr);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT size = 0;
    // VerQueryValue wants a writable copy.
    std::string copy(static_cast<const char*>(data), ::SizeofResource(get(), resource));
    ASSERT_TRUE(::VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&info), &size));
    // MAKELONG(5, 1) puts 1 in the high word and 5 in the low word, the first two version parts,
    // so the file version is 1.5 with zero for the last two parts, matching "1.5.0".
    EXPECT_EQ(info->dwFileVersionMS, MAKELONG(5, 1));
    EXPECT_EQ(info->dwFileVersionLS, 0u);
}

TEST(ModuleDllWithoutMapping, NewModuleFails)
{
    Tessel::UniqueLibrary library(::LoadLibraryW(BesideThisProgram(L"QuillonNoMapping.dll").c_str()));
    ASSERT_TRUE(library);
    const ModuleFunctionTable* table = Export<CreateObjectFn>(library.get(), "CreateObject")();
    ModuleHandle* handle = nullptr;
    // Through this DLL's table, NewModule reports UNSUCCESSFUL and leaves the handle null.
    EXPECT_EQ(table->NewModule(&handle, nullptr), MODULE_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
