#pragma once

#include <windows.h>

#include <utility>

namespace Tessel {

// A bounded wait on a mutex that releases what it took when it goes. A
// mutex left by a thread that ended (WAIT_ABANDONED) counts as taken: its
// owner's work may be half done, and the next owner carries on. A null
// handle, a timeout or a failed wait takes nothing; the caller decides
// whether to go on without the mutex.
class MutexWait {
public:
    MutexWait() noexcept = default;
    MutexWait(HANDLE mutex, DWORD timeoutMs) noexcept { acquire(mutex, timeoutMs); }
    MutexWait(const MutexWait&) = delete;
    MutexWait& operator=(const MutexWait&) = delete;
    MutexWait(MutexWait&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    MutexWait& operator=(MutexWait&&) = delete;
    ~MutexWait() { release(); }

    // Waits for mutex unless one is held already; true when it is held after.
    bool acquire(HANDLE mutex, DWORD timeoutMs) noexcept
    {
        if (mutex_ != nullptr) {
            return true;
        }
        if (mutex == nullptr) {
            return false;
        }
        const DWORD waited = ::WaitForSingleObject(mutex, timeoutMs);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            mutex_ = mutex;
        }
        return mutex_ != nullptr;
    }

    [[nodiscard]] bool owned() const noexcept { return mutex_ != nullptr; }

    void release() noexcept
    {
        if (HANDLE mutex = std::exchange(mutex_, nullptr)) {
            const DWORD lastError = ::GetLastError();
            ::ReleaseMutex(mutex);
            ::SetLastError(lastError);
        }
    }

private:
    HANDLE mutex_ = nullptr;
};

}  // namespace Tessel
