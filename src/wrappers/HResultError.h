#pragma once

#include <windows.h>

#include <exception>

namespace Tessel {

// An HRESULT raised as an exception, e.g. E_OUTOFMEMORY when a BSTR cannot be
// allocated. Caught where the COM result convention begins or ends.
class HResultError : public std::exception {
public:
    explicit HResultError(HRESULT result) noexcept : result_(result) {}
    HRESULT result() const noexcept { return result_; }
    const char* what() const noexcept override { return "HRESULT failure"; }

private:
    HRESULT result_;
};

}  // namespace Tessel
