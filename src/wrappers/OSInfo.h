#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

namespace Basalt {

// The platform's version and WOW64 questions, so that a caller can be given a
// substitute.
class WinOSVersionAPI {
public:
    virtual ~WinOSVersionAPI() = default;
    // The version as the kernel reports it (RtlGetVersion; no compatibility
    // shims). False when it cannot be asked.
    virtual bool GetVersion(OSVERSIONINFOEXW& info);
    // IsWow64Process, looked up by name in "kernel32", for the process. False
    // when the function is missing or fails; wow64 is then untouched.
    virtual bool IsWow64Process(HANDLE process, BOOL& wow64);
};

namespace internal {

// Platform classes.
constexpr DWORD kPlatformWin32 = 0;    // the Windows 9x family, and NT below 5.1
constexpr DWORD kPlatformX64 = 1;      // NT 5.1 and later
constexpr DWORD kPlatformUnknown = 2;  // the version could not be read

// Answers about the operating system, from the API's version read once. A
// read that failed is tried again on the next question. Safe to ask from
// several threads.
template <typename API>
class OSInfoProxy {
public:
    // An empty pointer takes the platform itself.
    explicit OSInfoProxy(std::shared_ptr<API> api = nullptr) : api_(api ? std::move(api) : std::make_shared<API>())
    {
    }
    OSInfoProxy(const OSInfoProxy&) = delete;
    OSInfoProxy& operator=(const OSInfoProxy&) = delete;
    virtual ~OSInfoProxy() = default;

    // One of the platform classes above.
    virtual DWORD GetPlatformClass()
    {
        OSVERSIONINFOEXW version{};
        if (!Version(version)) {
            return kPlatformUnknown;
        }
        if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
            return kPlatformWin32;
        }
        const bool below51 = version.dwMajorVersion < 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion < 1);
        return below51 ? kPlatformWin32 : kPlatformX64;
    }

    // True only when the process runs under WOW64 by the platform's own answer.
    virtual bool IsWow64()
    {
        BOOL wow64 = FALSE;
        return api_->IsWow64Process(::GetCurrentProcess(), wow64) && wow64 != FALSE;
    }

    // The one the module's code shares.
    static std::shared_ptr<OSInfoProxy> Process()
    {
        static const std::shared_ptr<OSInfoProxy> process = std::make_shared<OSInfoProxy>();
        return process;
    }

private:
    bool Version(OSVERSIONINFOEXW& version)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!versionRead_) {
            OSVERSIONINFOEXW read{};
            read.dwOSVersionInfoSize = sizeof(read);
            if (!api_->GetVersion(read)) {
                return false;
            }
            version_ = read;
            versionRead_ = true;
        }
        version = version_;
        return true;
    }

    std::shared_ptr<API> api_;
    std::mutex mutex_;
    bool versionRead_ = false;
    OSVERSIONINFOEXW version_{};
};

}  // namespace internal

using OSInfo = internal::OSInfoProxy<WinOSVersionAPI>;

}  // namespace Basalt
