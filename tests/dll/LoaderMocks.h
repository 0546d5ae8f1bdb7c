/*
 * gMock subclasses of the loader's wrapper interfaces, shared by the tests in this folder. They
 * let each test replace platform calls with scripted answers: library loading, file checks,
 * registry reads, known folders and OS version. Each MOCK_METHOD overrides a virtual of its base,
 * so any base member not mocked keeps its real behaviour. Tests wrap these mocks in StrictMock or
 * NiceMock to choose how unexpected calls are treated.
 */
#pragma once

#include "dll/DllLoader.h"
#include "registry/ShlObjAPI.h"
#include "trust/FileIdentity.h"
#include "trust/ModuleTrust.h"
#include "wrappers/DllAPI.h"
#include "wrappers/OSInfo.h"
#include "wrappers/PathAPI.h"
#include "wrappers/RegistryAPI.h"

#include <gmock/gmock.h>

#include <string>

namespace QuillonTest {

// Covers loading, export lookup and freeing, plus the two checks that fill a TrustedFile from a
// path and compare a mapped module with a file identity.
class MockDllAPI : public Tessel::DllAPI {
public:
    MOCK_METHOD(bool, loadLibrary, (const wchar_t*, HMODULE*), (override));
    MOCK_METHOD(FARPROC, getProcAddress, (HMODULE, const char*), (override));
    MOCK_METHOD(bool, isTrusted, (const std::wstring&), (override));
    MOCK_METHOD(bool, freeLibrary, (HMODULE), (override));
    MOCK_METHOD(bool, checkTrust, (const std::wstring&, Tessel::TrustedFile&), (override));
    MOCK_METHOD(bool, isModuleOfFile, (HMODULE, const Tessel::FileIdentity&), (override));
};

class MockPathAPI : public Tessel::PathAPI {
public:
    MOCK_METHOD(bool, fileExists, (const wchar_t*), (override));
};

class MockRegistryAPI : public Tessel::RegistryAPI {
public:
    MOCK_METHOD(DWORD, readString, (const std::wstring&, const std::wstring&, std::wstring&), (override));
    MOCK_METHOD(DWORD, readDword, (const std::wstring&, const std::wstring&, DWORD&), (override));
};

class MockShlObj : public Basalt::ShlObjAPI {
public:
    MOCK_METHOD(HRESULT, SHGetKnownFolderPath, (REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*), (override));
};

class MockOSVersionAPI : public Basalt::WinOSVersionAPI {
public:
    MOCK_METHOD(bool, GetVersion, (OSVERSIONINFOEXW&), (override));
    MOCK_METHOD(bool, IsWow64Process, (HANDLE, BOOL&), (override));
};

class MockOSInfo : public Basalt::OSInfo {
public:
    MOCK_METHOD(DWORD, GetPlatformClass, (), (override));
    MOCK_METHOD(bool, IsWow64, (), (override));
};

// Lets SharedLibrary tests script the loader itself, one level above DllAPI, by passing it in
// place of the default loader.
class MockDllLoader : public Tessel::DllLoader {
public:
    MOCK_METHOD(bool, loadDLL, (const std::wstring&, HMODULE*), (override));
    MOCK_METHOD(FARPROC, getProcAddress, (HMODULE, const char*), (override));
    MOCK_METHOD(bool, freeLibrary, (HMODULE), (override));
    MOCK_METHOD(bool, loadTrustedDLL, (const Tessel::TrustedFile&, HMODULE*), (override));
};

// A path or text of the tests (ASCII) for failure messages.
inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace QuillonTest
