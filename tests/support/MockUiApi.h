#pragma once

#include "kdrcmn/KDRCommonAPI.h"
#include "kdrcmn/WinCOMFundamentalsAPI.h"
#include "kdrcmn/ZvRegAPI.h"

#include <gmock/gmock.h>

namespace QuillonTest {

class MockKDRCommonAPI : public Tessel::KDRCommonAPI {
public:
    // The second parameter is an output pointer; an expectation that should hand back a string
    // must set it, for example with SetArgPointee<1>.
    MOCK_METHOD(DWORD, ExpandQrexUrl, (const wchar_t*, wchar_t**), (override));
    MOCK_METHOD(DWORD, ExecuteUrl, (const wchar_t*), (override));
    MOCK_METHOD(DWORD, OpenInternal, (const wchar_t*), (override));
    MOCK_METHOD(DWORD, OpenUrlInContainer, (const wchar_t*, const wchar_t*), (override));
    MOCK_METHOD(DWORD, OpenApp, (const wchar_t*), (override));
    MOCK_METHOD(bool, SetLaunchPoint, (int), (override));
    MOCK_METHOD(DWORD, OpenUrl, (const wchar_t*, DWORD, DWORD, const wchar_t*), (override));
};

class MockWinCOMFundamentalsAPI : public Tessel::WinCOMFundamentalsAPI {
public:
    MOCK_METHOD(void, CoTaskMemFree, (void*), (override));
};

class MockZvRegAPI : public Tessel::ZvRegAPI {
public:
    // Its outputs are raw pointers, so an action must fill them before the code under test can
    // read them.
    MOCK_METHOD(DWORD, ZvRegReadValue, (HKEY, const wchar_t*, const wchar_t*, DWORD*, void*, DWORD*, DWORD),
                (override));
};

}  // namespace QuillonTest
