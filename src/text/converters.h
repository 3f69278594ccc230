#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace tarv {

// Milliseconds since 1970-01-01 00:00 UTC, as decimal text, to the local date and time
// "2016-12-22 10:00:00": month and day without leading zeros, the time with them. Empty
// when the text does not denote a time.
Text timestampToDateText(std::string_view milliseconds);
// The same text written into out, for a caller that writes many: the part of out it fills,
// empty when the text does not denote a time.
inline constexpr std::size_t kDateTextMax = 40;
std::string_view timestampToDateText(std::string_view milliseconds, std::array<char, kDateTextMax>& out);
// The local zone's offsets are read once a day of time; a program that changes its zone
// (TZ, then tzset) calls this after.
void localZoneChanged();

// \uXXXX escapes of code 0xFF and above become the character; lower codes stay as written,
// so escaped ASCII and Latin-1 survive untouched.
Text decodeUnicodeEscapes(std::string_view text);

// The contents of a JSON string as written (between its quotes) with every escape turned
// into its character: \" \\ \/ \b \f \n \r \t and \uXXXX of any code, a surrogate pair as
// the one character it stands for. What is not a whole escape (a lone backslash, "\x",
// "\u12", a surrogate without its other half) and \u0000, which would end the text where
// it is passed on, stay as written.
Text decodeJsonEscapes(std::string_view text);

// The drive's "logid" parameter: standard Base64 of the current time in milliseconds
// followed by the text of a random number in [0, 1). Every call differs.
Text makeLogId();

}  // namespace tarv
