#include "text/percent_encoding.h"

namespace tarv {

namespace {

bool isAsciiLetterOrDigit(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

}  // namespace

Text percentEncode(std::string_view value, const PercentEncoding& encoding) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text encoded;
    encoded.reserve(value.size() * 3);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((encoding.keepLettersAndDigits && isAsciiLetterOrDigit(byte)) ||
            encoding.keptSymbols.find(c) != std::string_view::npos) {
            encoded += c;
        } else if (c == ' ' && encoding.spaceAsPlus) {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

}  // namespace tarv
