#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

// Text surgery on GB18030 byte strings. Positions and lengths count bytes and are 1-based; a
// search that finds nothing gives -1. The searching, replacing, splitting and trimming
// operations step over double-byte characters as a whole, so a match never begins on the
// second byte of a character; the cuts (textLeft, textRight, textMid) count raw bytes.
// "Space" means the ASCII space and the full-width space (0xA1 0xA1), nothing else.
namespace tarv {

// A calendar date and time of day, as read from a text. Compares field by field, which is
// chronological order.
struct DateTime {
    int year = 100;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    auto operator<=>(const DateTime&) const = default;
    // Days since 1899-12-30 00:00 with the time of day as the fraction, for sorting by date.
    double toDays() const;
};

// What textToDateTime gives for a text that is not a valid date: 100-01-01 00:00:00.
inline constexpr DateTime kMinimumDateTime{};

int findText(std::string_view text, std::string_view needle, int start = 1, bool ignoreCase = false);
int findTextFromEnd(std::string_view text, std::string_view needle);

Text textLeft(std::string_view text, int n);
Text textRight(std::string_view text, int n);
Text textMid(std::string_view text, int start, int n);

// maxCount below 0 replaces every occurrence; 0 replaces none.
Text replaceText(std::string_view text, std::string_view find, std::string_view replacement = {},
                 int start = 1, int maxCount = -1, bool caseSensitive = true);

// A trailing empty piece is dropped ('a,b,' gives 'a' and 'b'); an empty delimiter gives the
// whole text as one piece; an empty text gives no pieces.
TextList splitText(std::string_view text, std::string_view delimiter = ",");

// The text when it is decimal digits (ASCII) and nothing else, else the empty text: an id read
// from a page goes into an address only as a number.
Text digitsOnly(std::string_view text);

Text trimLeading(std::string_view text);
Text trimBoth(std::string_view text);
Text removeSpaces(std::string_view text);
Text toLowerAscii(std::string_view text);
// Whether text begins with prefix, ASCII letters compared folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Negative, 0 or positive. Without case sensitivity ASCII letters compare folded, the bytes
// of double-byte characters as they are.
int compareText(std::string_view a, std::string_view b, bool caseSensitive);

// Full-width characters are folded to half-width first; then blanks, an optional sign and
// the leading digits. 0 when there are none; values beyond the int range are clamped.
int textToInteger(std::string_view text);
double textToNumber(std::string_view text);
// kMinimumDateTime when the text is not a valid date and time.
DateTime textToDateTime(std::string_view text);

// Plain decimal for integers, "%.13g" for doubles (independent of the locale), and a byte
// array as its bytes up to the first zero byte.
template <std::integral T>
requires(!std::same_as<T, bool>) Text valueToText(T value) {
    return std::to_string(value);
}
Text valueToText(double value);
Text valueToText(const Bytes& bytes);

Bytes textToBytes(std::string_view text);
Text spaceText(int n);
// One byte holding code's low 8 bits; code 0 gives the empty text.
Text charText(int code);
// Upper-case hexadecimal without leading zeros; negative values as 64-bit two's complement.
Text hexText(std::int64_t value);

// Between the first start marker and the next end marker after it. With only one marker
// given: everything after the start marker, or everything before the end marker. Empty when
// a marker is missing.
Text textBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);
// As textBetween with both markers required and ASCII case ignored; "#引号" inside a marker
// stands for one double quote, so markers can be written without quoting trouble.
Text quotedTextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);
Text textAfterLast(std::string_view text, std::string_view marker);
// The text before the first separator; empty when the separator does not occur.
Text textBeforeFirst(std::string_view text, std::string_view separator);

// What a page or an answer says, for a tooltip: its tags, comments, scripts and styles left
// out, the common character references decoded, blanks and control characters run together
// into single spaces, and at most `most` characters, with "…" after a cut.
Text textExcerpt(std::string_view markup, int most = 100);

// Unlike splitText, a trailing empty piece is kept ('a\r\nb\r\n' gives 'a', 'b', '').
// Replaces the contents of pieces and returns their count.
int splitToList(std::string_view text, std::string_view delimiter, TextList& pieces);
// For each occurrence of the marker, the text after it up to the first terminator (empty
// when the rest holds no terminator). Replaces the contents of values; returns the count.
int collectAfterMarker(std::string_view text, std::string_view marker, std::string_view terminator,
                       TextList& values);
// 1-based index of the first element equal to item, else -1.
int indexInList(const TextList& list, std::string_view item);
// The delimited items with repeats removed, joined again by the delimiter.
Text uniqueJoin(std::string_view text, std::string_view delimiter);
// first and second with separator between, or the one that is not empty.
Text joinedBy(const Text& first, const Text& second, std::string_view separator);

}  // namespace tarv
