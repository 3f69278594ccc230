#pragma once

#include <string_view>

#include "text/text.h"

namespace tarv {

// Which bytes of a value go into an address or a form body as they are. Every other byte
// goes as "%XX" in upper-case hex, so a value cannot add a separator of its own.
struct PercentEncoding {
    bool keepLettersAndDigits = true;  // ASCII only
    std::string_view keptSymbols;
    bool spaceAsPlus = false;  // the form-body way of writing a space
};

// The unreserved bytes of an address: A-Z a-z 0-9 - . _ ~
inline constexpr PercentEncoding kAddressValue{true, "-._~", false};

// The bytes of value, as they are: a value that must go as UTF-8 is converted first.
Text percentEncode(std::string_view value, const PercentEncoding& encoding = kAddressValue);

}  // namespace tarv
