#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace tarv {

// Conversions at the edges (screen, JSON, UTF-8 bodies). Invalid input bytes are
// kept as well as the target can hold them; nothing becomes "?".
Text fromUtf8(std::string_view utf8);
std::string toUtf8(std::string_view text);
// The drive serves UTF-8: valid UTF-8 is read as such, anything else as GB18030.
Text pageToText(std::string_view page);
bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 bytes of a code point below 0x110000.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace tarv

// A Chinese literal of the system as a Text, converted once and kept.
#define TXT(utf8)                                                     \
    ([]() -> const ::tarv::Text& {                                    \
        static const ::tarv::Text converted = ::tarv::fromUtf8(utf8); \
        return converted;                                             \
    }())
