#pragma once

#include "wrappers/HResultError.h"

#include <oleauto.h>
#include <objbase.h>
#include <windows.h>

#include <utility>

namespace Tessel {

// Owns one BSTR. copyOf makes a new string (the caller keeps its text);
// attach takes over a BSTR that someone else allocated. A null BSTR is the
// empty string.
class Bstr {
public:
    Bstr() noexcept = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : value_(other.release()) {}
    Bstr& operator=(Bstr&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~Bstr() { reset(); }

    // A null text gives a null BSTR. Throws HResultError(E_OUTOFMEMORY) when
    // the copy cannot be allocated.
    static Bstr copyOf(const wchar_t* text)
    {
        Bstr result;
        if (text != nullptr) {
            result.value_ = ::SysAllocString(text);
            if (result.value_ == nullptr) {
                throw HResultError(E_OUTOFMEMORY);
            }
        }
        return result;
    }
    static Bstr attach(BSTR value) noexcept
    {
        Bstr result;
        result.value_ = value;
        return result;
    }

    [[nodiscard]] BSTR get() const noexcept { return value_; }
    [[nodiscard]] BSTR release() noexcept { return std::exchange(value_, nullptr); }
    void reset(BSTR value = nullptr) noexcept
    {
        const BSTR old = std::exchange(value_, value);
        if (old != nullptr) {
            ::SysFreeString(old);
        }
    }
    [[nodiscard]] BSTR* put() noexcept
    {
        reset();
        return &value_;
    }

private:
    BSTR value_ = nullptr;
};

// Owns one VARIANT and clears it on every path (freeing a BSTR it holds).
class Variant {
public:
    Variant() noexcept { ::VariantInit(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& other) noexcept : Variant() { std::swap(value_, other.value_); }
    Variant& operator=(Variant&& other) noexcept
    {
        if (this != &other) {
            clear();
            std::swap(value_, other.value_);
        }
        return *this;
    }
    ~Variant() { clear(); }

    // Takes over the string.
    static Variant ofBstr(Bstr text) noexcept
    {
        Variant result;
        result.value_.vt = VT_BSTR;
        result.value_.bstrVal = text.release();
        return result;
    }
    static Variant ofUInt32(ULONG number) noexcept
    {
        Variant result;
        result.value_.vt = VT_UI4;
        result.value_.ulVal = number;
        return result;
    }

    [[nodiscard]] const VARIANT& get() const noexcept { return value_; }
    // For an out-parameter; the old content is cleared first.
    [[nodiscard]] VARIANT* put() noexcept
    {
        clear();
        return &value_;
    }
    void clear() noexcept
    {
        ::VariantClear(&value_);
        ::VariantInit(&value_);
    }

private:
    VARIANT value_;
};

// Owns a block of COM task memory.
template <typename T>
class CoTaskMem {
public:
    CoTaskMem() noexcept = default;
    CoTaskMem(const CoTaskMem&) = delete;
    CoTaskMem& operator=(const CoTaskMem&) = delete;
    CoTaskMem(CoTaskMem&& other) noexcept : value_(other.release()) {}
    CoTaskMem& operator=(CoTaskMem&& other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~CoTaskMem() { reset(); }

    static CoTaskMem attach(T* value) noexcept
    {
        CoTaskMem result;
        result.value_ = value;
        return result;
    }

    [[nodiscard]] T* get() const noexcept { return value_; }
    [[nodiscard]] T* release() noexcept { return std::exchange(value_, nullptr); }
    void reset(T* value = nullptr) noexcept
    {
        T* old = std::exchange(value_, value);
        if (old != nullptr) {
            ::CoTaskMemFree(old);
        }
    }
    [[nodiscard]] T** put() noexcept
    {
        reset();
        return &value_;
    }

private:
    T* value_ = nullptr;
};

}  // namespace Tessel
