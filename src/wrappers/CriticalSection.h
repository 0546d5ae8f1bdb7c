#pragma once

#include <windows.h>

namespace Tessel {

// A critical section; meets the Lockable requirements, so it works with
// std::lock_guard. Recursive: the owning thread may enter again.
class CriticalSection {
public:
    explicit CriticalSection(DWORD spinCount = 0) noexcept
    {
        ::InitializeCriticalSectionAndSpinCount(&section_, spinCount);
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { ::DeleteCriticalSection(&section_); }

    void lock() noexcept { ::EnterCriticalSection(&section_); }
    bool try_lock() noexcept { return ::TryEnterCriticalSection(&section_) != FALSE; }
    void unlock() noexcept { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

}  // namespace Tessel
