#pragma once

// Owners of the Windows resources the sandbox opens: one template that knows,
// through its traits, the resource's type, its empty value and its close
// function, and one alias per kind of resource. Code that only borrows a
// resource takes the raw value from get() and never closes it.

#include <windows.h>
#include <bcrypt.h>

namespace Sandbox {

// Owns one value of Traits::Type. Moves, never copies. Closing keeps the
// thread's last-error code as it was, so that a caller may read GetLastError
// after an owner has gone out of scope.
template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() noexcept = default;
    // Takes value over; the empty value is allowed.
    explicit UniqueResource(Type value) noexcept : value_(value) {}
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~UniqueResource() { reset(); }

    Type get() const noexcept { return value_; }
    // True unless the owner holds the empty value.
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

    // Gives the value up without closing it; the owner is left empty.
    [[nodiscard]] Type release() noexcept
    {
        const Type value = value_;
        value_ = Traits::invalid();
        return value;
    }
    // Closes the value held (if any) and takes value over.
    void reset(Type value = Traits::invalid()) noexcept
    {
        const Type old = value_;
        value_ = value;
        if (old != Traits::invalid()) {
            const DWORD error = ::GetLastError();
            Traits::close(old);
            ::SetLastError(error);
        }
    }
    // Closes the value held (if any) and gives the address of the now empty
    // value, for a function that returns a new one through an out-parameter.
    Type* put() noexcept
    {
        reset();
        return &value_;
    }

private:
    Type value_ = Traits::invalid();
};

// A value whose empty value is null, closed by Close.
template <typename T, auto Close>
struct NullEmptyTraits {
    using Type = T;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type value) noexcept { Close(value); }
};

// A handle whose empty value is INVALID_HANDLE_VALUE (CreateFileW).
struct FileTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type value) noexcept { ::CloseHandle(value); }
};

inline void CloseAlgorithm(BCRYPT_ALG_HANDLE algorithm) noexcept
{
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
}

using UniqueKey = UniqueResource<NullEmptyTraits<HKEY, &::RegCloseKey>>;
using UniqueFile = UniqueResource<FileTraits>;
// A handle whose empty value is null: processes, threads, events, mutexes.
using UniqueHandle = UniqueResource<NullEmptyTraits<HANDLE, &::CloseHandle>>;
using UniqueLibrary = UniqueResource<NullEmptyTraits<HMODULE, &::FreeLibrary>>;
// Needs bcrypt at link time.
using UniqueAlgorithm = UniqueResource<NullEmptyTraits<BCRYPT_ALG_HANDLE, &CloseAlgorithm>>;
// Needs bcrypt at link time.
using UniqueHash = UniqueResource<NullEmptyTraits<BCRYPT_HASH_HANDLE, &::BCryptDestroyHash>>;

}  // namespace Sandbox
