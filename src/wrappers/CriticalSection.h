#pragma once

#include <windows.h>

namespace Tessel {

// Owns one critical section, initialised with the owner and deleted with it.
// Lockable, so std::lock_guard holds it for a scope. Recursive: the owning
// thread may enter again.
class CriticalSection {
public:
    CriticalSection() noexcept { ::InitializeCriticalSection(&section_); }
    // spinCount: how often a waiting thread spins before it sleeps.
    explicit CriticalSection(DWORD spinCount) noexcept
    {
        ::InitializeCriticalSectionAndSpinCount(&section_, spinCount);
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { ::DeleteCriticalSection(&section_); }

    void lock() noexcept { ::EnterCriticalSection(&section_); }
    void unlock() noexcept { ::LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

}  // namespace Tessel
