#include "text/text_ops.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "text/encoding.h"

namespace tarv {

namespace {

bool isLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Length of the character that begins at i: a lead byte takes the byte after it along.
size_t charLength(std::string_view text, size_t i) {
    return isLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of the space that begins at i (1 or 2 bytes), 0 when none begins there.
size_t spaceAt(std::string_view text, size_t i) {
    if (text[i] == ' ') return 1;
    if (i + 1 < text.size() && text[i] == '\xA1' && text[i + 1] == '\xA1') return 2;
    return 0;
}

// The first byte is tested inline: most places do not match, and a call to compare each
// costs more than the scan itself.
bool matchesAt(std::string_view text, size_t i, std::string_view needle) {
    if (needle.empty()) return i <= text.size();
    return text.size() - i >= needle.size() && text[i] == needle[0] &&
           text.compare(i, needle.size(), needle) == 0;
}

// Only single-byte letters fold: the second byte of a double-byte character may look like
// an ASCII letter, and folding it would take one Chinese character for another.
bool matchesAtIgnoringCase(std::string_view text, size_t i, std::string_view needle) {
    if (text.size() - i < needle.size()) return false;
    for (size_t k = 0; k < needle.size(); ++k) {
        if (isLeadByte(needle[k])) {
            if (text[i + k] != needle[k]) return false;
            if (k + 1 < needle.size()) {
                ++k;
                if (text[i + k] != needle[k]) return false;
            }
        } else if (lowerAscii(text[i + k]) != lowerAscii(needle[k])) {
            return false;
        }
    }
    return true;
}

// The GB2312 full-width forms (row 0xA3) and the full-width space, as their ASCII twins.
Text foldFullWidth(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = charLength(text, i);
        if (len == 2) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const auto trail = static_cast<unsigned char>(text[i + 1]);
            if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                out.push_back(static_cast<char>(trail - 0x80));
            } else if (lead == 0xA1 && trail == 0xA1) {
                out.push_back(' ');
            } else {
                out.append(text.substr(i, 2));
            }
        } else {
            out.push_back(text[i]);
        }
        i += len;
    }
    return out;
}

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

double DateTime::toDays() const {
    // Days from 1970-01-01 by the civil-from-days inverse (Howard Hinnant's algorithm).
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long daysFrom1970 = static_cast<long long>(era) * 146097 + doe - 719468;
    return static_cast<double>(daysFrom1970 + 25569) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// The first place at or after i where a character begins, given that one begins at known
// (not past i), as a walk from the start would find them. The byte after a single-byte one
// always begins a character (that byte is a character of its own or the trail of the lead
// before it), so the walk starts at the last such place before i, or at known.
size_t characterStartFrom(std::string_view text, size_t known, size_t i) {
    size_t at = i;
    while (at > known && isLeadByte(text[at - 1])) --at;
    while (at < i) at += charLength(text, at);
    return at;
}

int findText(std::string_view text, std::string_view needle, int start, bool ignoreCase) {
    if (start < 1) start = 1;
    if (static_cast<size_t>(start) > text.size()) return -1;
    if (needle.empty()) return 1;
    const size_t from = static_cast<size_t>(start) - 1;
    if (!ignoreCase) {
        // The library's search, each place it finds checked for a character boundary: pages
        // are searched many times over, and a walk that steps a character at a time from the
        // beginning costs several times as much.
        size_t known = 0;  // a character begins here, never past the next place found
        for (size_t i = text.find(needle, from); i != std::string_view::npos; i = text.find(needle, i + 1)) {
            known = characterStartFrom(text, known, i);
            if (known == i) return static_cast<int>(i) + 1;
        }
        return -1;
    }
    // Walk from the beginning so that the character boundaries are the true ones.
    for (size_t i = 0; i < text.size(); i += charLength(text, i)) {
        if (i < from) continue;
        if (matchesAtIgnoringCase(text, i, needle)) return static_cast<int>(i) + 1;
    }
    return -1;
}

int findTextFromEnd(std::string_view text, std::string_view needle) {
    if (text.empty()) return -1;
    if (needle.empty()) return 1;
    int last = -1;
    for (size_t i = 0; i < text.size(); i += charLength(text, i))
        if (matchesAt(text, i, needle)) last = static_cast<int>(i) + 1;
    return last;
}

Text textLeft(std::string_view text, int n) {
    if (n <= 0) return {};
    return Text(text.substr(0, static_cast<size_t>(n)));
}

Text textRight(std::string_view text, int n) {
    if (n <= 0) return {};
    const size_t count = std::min(text.size(), static_cast<size_t>(n));
    return Text(text.substr(text.size() - count));
}

Text textMid(std::string_view text, int start, int n) {
    if (start < 1 || static_cast<size_t>(start) > text.size() || n <= 0) return {};
    return Text(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(n)));
}

Text replaceText(std::string_view text, std::string_view find, std::string_view replacement, int start,
                 int maxCount, bool caseSensitive) {
    if (start < 1) start = 1;
    if (text.empty() || find.empty() || static_cast<size_t>(start) > text.size() || maxCount == 0)
        return Text(text);
    Text out;
    out.reserve(text.size());
    size_t i = static_cast<size_t>(start) - 1;
    size_t kept = 0;  // text before this is in out
    int replaced = 0;
    while (i < text.size() && text.size() - i >= find.size()) {
        if (caseSensitive ? matchesAt(text, i, find) : matchesAtIgnoringCase(text, i, find)) {
            out.append(text.substr(kept, i - kept)).append(replacement);
            i += find.size();
            kept = i;
            if (maxCount > 0 && ++replaced == maxCount) break;
        } else {
            i += charLength(text, i);
        }
    }
    out.append(text.substr(std::min(kept, text.size())));
    return out;
}

TextList splitText(std::string_view text, std::string_view delimiter) {
    TextList pieces;
    if (text.empty()) return pieces;
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t pieceStart = 0;
    for (size_t i = 0; i < text.size();) {
        if (matchesAt(text, i, delimiter)) {
            pieces.emplace_back(text.substr(pieceStart, i - pieceStart));
            i += delimiter.size();
            pieceStart = i;
        } else {
            i += charLength(text, i);
        }
    }
    if (pieceStart < text.size()) pieces.emplace_back(text.substr(pieceStart));
    return pieces;
}

Text digitsOnly(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return {};
    return Text(text);
}

Text trimLeading(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t len = spaceAt(text, i);
        if (len == 0) break;
        i += len;
    }
    return Text(text.substr(i));
}

Text trimBoth(std::string_view text) {
    const Text rest = trimLeading(text);
    const std::string_view view(rest);
    // The end of the last character that is not a space.
    size_t end = 0;
    for (size_t i = 0; i < view.size();) {
        const size_t space = spaceAt(view, i);
        if (space > 0) {
            i += space;
        } else {
            i += charLength(view, i);
            end = i;
        }
    }
    return Text(view.substr(0, end));
}

Text removeSpaces(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t space = spaceAt(text, i);
        if (space > 0) {
            i += space;
        } else {
            const size_t len = charLength(text, i);
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // A prefix of single-byte characters matched this far leaves no trail byte to fold.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

Text toLowerAscii(std::string_view text) {
    Text out(text);
    for (size_t i = 0; i < out.size();) {
        const size_t len = charLength(out, i);
        if (len == 1) out[i] = lowerAscii(out[i]);
        i += len;
    }
    return out;
}

int compareText(std::string_view a, std::string_view b, bool caseSensitive) {
    int result;
    if (caseSensitive) {
        result = a.compare(b);
    } else {
        result = std::string_view(toLowerAscii(a)).compare(toLowerAscii(b));
    }
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

int textToInteger(std::string_view text) {
    const Text folded = foldFullWidth(text);
    size_t i = 0;
    while (i < folded.size() && isBlank(folded[i])) ++i;
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) negative = folded[i++] == '-';
    long long value = 0;
    for (; i < folded.size() && isDigit(folded[i]); ++i) {
        value = value * 10 + (folded[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

double textToNumber(std::string_view text) {
    const Text folded = foldFullWidth(text);
    size_t i = 0;
    while (i < folded.size() && isBlank(folded[i])) ++i;
    bool negative = false;
    if (i < folded.size() && (folded[i] == '+' || folded[i] == '-')) negative = folded[i++] == '-';
    const size_t begin = i;
    size_t digits = 0;
    for (; i < folded.size() && isDigit(folded[i]); ++i) ++digits;
    if (i < folded.size() && folded[i] == '.') {
        ++i;
        for (; i < folded.size() && isDigit(folded[i]); ++i) ++digits;
    }
    if (digits == 0) return 0;
    if (i < folded.size() && (folded[i] == 'e' || folded[i] == 'E')) {
        size_t j = i + 1;
        if (j < folded.size() && (folded[j] == '+' || folded[j] == '-')) ++j;
        if (j < folded.size() && isDigit(folded[j])) {
            while (j < folded.size() && isDigit(folded[j])) ++j;
            i = j;
        }
    }
    double value = 0;
    std::from_chars(folded.data() + begin, folded.data() + i, value);
    return negative ? -value : value;
}

namespace {

// Reads a field of 1 to maxDigits digits at i.
bool readField(std::string_view s, size_t& i, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    while (i < s.size() && isDigit(s[i]) && n < maxDigits) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    return n > 0;
}

// Consumes one of the ASCII separators or the Chinese unit word, if one stands at i.
bool readSeparator(std::string_view s, size_t& i, std::string_view ascii, const Text& word,
                   bool* wasWord = nullptr) {
    if (wasWord) *wasWord = false;
    if (i < s.size() && ascii.find(s[i]) != std::string_view::npos) {
        ++i;
        return true;
    }
    if (!word.empty() && matchesAt(s, i, word)) {
        i += word.size();
        if (wasWord) *wasWord = true;
        return true;
    }
    return false;
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

bool readDateTime(std::string_view s, DateTime& dt) {
    size_t i = 0;
    if (!readField(s, i, 4, dt.year)) return false;
    if (!readSeparator(s, i, "-./:", TXT("年"))) return false;
    if (!readField(s, i, 2, dt.month)) return false;
    if (i == s.size()) return true;
    bool monthWord = false;
    if (!readSeparator(s, i, "-./:", TXT("月"), &monthWord)) return false;
    if (i == s.size()) return monthWord;
    if (!readField(s, i, 2, dt.day)) return false;
    if (i == s.size()) return true;
    bool dayWord = false;
    if (!readSeparator(s, i, " -./:", TXT("日"), &dayWord)) return false;
    // "2016年12月22日 10时" reads naturally with a space after the day word.
    if (dayWord && i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return dayWord;
    if (!readField(s, i, 2, dt.hour)) return false;
    if (i == s.size()) return true;
    bool word = false;
    if (!readSeparator(s, i, ":-./", TXT("时"), &word)) return false;
    if (i == s.size()) return word;
    if (!readField(s, i, 2, dt.minute)) return false;
    if (i == s.size()) return true;
    if (!readSeparator(s, i, ":-./", TXT("分"), &word)) return false;
    if (i == s.size()) return word;
    if (!readField(s, i, 2, dt.second)) return false;
    if (i == s.size()) return true;
    return matchesAt(s, i, TXT("秒")) && i + TXT("秒").size() == s.size();
}

}  // namespace

DateTime textToDateTime(std::string_view text) {
    const Text folded = foldFullWidth(text);
    DateTime dt;
    if (!readDateTime(folded, dt)) return kMinimumDateTime;
    if (dt.year < 100 || dt.year > 9999 || dt.month < 1 || dt.month > 12 || dt.day < 1 ||
        dt.day > daysInMonth(dt.year, dt.month) || dt.hour > 23 || dt.minute > 59 || dt.second > 59)
        return kMinimumDateTime;
    return dt;
}

Text valueToText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    return Text(buffer, result.ptr);
}

Text valueToText(const Bytes& bytes) {
    const size_t zero = bytes.find('\0');
    return zero == Bytes::npos ? bytes : bytes.substr(0, zero);
}

Bytes textToBytes(std::string_view text) {
    return Bytes(text);
}

Text spaceText(int n) {
    return n < 1 ? Text() : Text(static_cast<size_t>(n), ' ');
}

Text charText(int code) {
    const char c = static_cast<char>(code & 0xFF);
    return c == '\0' ? Text() : Text(1, c);
}

Text hexText(std::int64_t value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint64_t>(value), 16);
    Text out(buffer, result.ptr);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

Text textBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
    if (text.empty() || (startMarker.empty() && endMarker.empty())) return {};
    if (endMarker.empty()) {
        const int s = findText(text, startMarker);
        return s < 0 ? Text() : Text(text.substr(static_cast<size_t>(s) - 1 + startMarker.size()));
    }
    if (startMarker.empty()) {
        const int e = findText(text, endMarker);
        return e < 0 ? Text() : Text(text.substr(0, static_cast<size_t>(e) - 1));
    }
    const int s = findText(text, startMarker);
    if (s < 0) return {};
    const int p = s + static_cast<int>(startMarker.size());
    const int e = findText(text, endMarker, p);
    if (e < 0) return {};
    return Text(text.substr(static_cast<size_t>(p) - 1, static_cast<size_t>(e - p)));
}

Text quotedTextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
    const Text start = replaceText(startMarker, TXT("#引号"), "\"");
    const Text end = replaceText(endMarker, TXT("#引号"), "\"");
    const int s = findText(text, start, 1, true);
    const int from = s < 0 ? 1 : s + static_cast<int>(start.size());
    const int e = findText(text, end, from, true);
    if (s < 0 || e < 0 || e < from) return {};
    return Text(text.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(e - from)));
}

Text textAfterLast(std::string_view text, std::string_view marker) {
    const int p = findTextFromEnd(text, marker);
    if (p < 0) return {};
    return Text(text.substr(static_cast<size_t>(p) - 1 + marker.size()));
}

Text textBeforeFirst(std::string_view text, std::string_view separator) {
    const int at = findText(text, separator);
    return at < 1 ? Text() : textLeft(text, at - 1);
}

namespace {

// Where the element whose tag opens at `at` ends: after its closing tag for the elements
// whose contents are no text to read (scripts, styles), after the tag itself otherwise, after
// a comment's end for a comment. npos when it does not end.
std::size_t markupEnd(std::string_view utf8, std::size_t at) {
    if (utf8.compare(at, 4, "<!--") == 0) {
        const std::size_t end = utf8.find("-->", at + 4);
        return end == std::string_view::npos ? end : end + 3;
    }
    for (const std::string_view element : {std::string_view("script"), std::string_view("style")}) {
        if (!startsWithNoCase(utf8.substr(at + 1), element)) continue;
        const std::string closing = "</" + std::string(element);
        for (std::size_t from = at + 1; from < utf8.size(); ++from) {
            from = utf8.find("</", from);
            if (from == std::string_view::npos) return from;
            if (startsWithNoCase(utf8.substr(from), closing)) {
                const std::size_t end = utf8.find('>', from);
                return end == std::string_view::npos ? end : end + 1;
            }
        }
        return std::string_view::npos;
    }
    const std::size_t end = utf8.find('>', at);
    return end == std::string_view::npos ? end : end + 1;
}

// The character a reference at `at` ("&amp;", "&#39;", "&#x4e2d;") stands for, and its length.
std::optional<std::pair<char32_t, std::size_t>> characterReference(std::string_view utf8, std::size_t at) {
    const std::size_t semicolon = utf8.find(';', at);
    if (semicolon == std::string_view::npos || semicolon - at > 10) return std::nullopt;
    const std::string_view name = utf8.substr(at + 1, semicolon - at - 1);
    const std::size_t length = semicolon - at + 1;
    static constexpr std::pair<std::string_view, char32_t> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
    for (const auto& [named, character] : kNamed)
        if (name == named) return std::pair{character, length};
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value >= 0x110000 ||
        (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::pair{static_cast<char32_t>(value), length};
}

}  // namespace

Text textExcerpt(std::string_view markup, int most) {
    const std::string utf8 = toUtf8(markup);
    std::string out;
    int characters = 0;
    bool blank = false;  // a space is owed before the next character
    bool cut = false;
    const auto put = [&](std::string_view character) {
        const bool space = blank && !out.empty();
        if (characters + (space ? 2 : 1) > most) {
            cut = true;
            return;
        }
        if (space) {
            out.push_back(' ');
            ++characters;
        }
        blank = false;
        out.append(character);
        ++characters;
    };
    for (std::size_t i = 0; i < utf8.size() && !cut;) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '<' && i + 1 < utf8.size() &&
            (std::isalpha(static_cast<unsigned char>(utf8[i + 1])) || utf8[i + 1] == '/' ||
             utf8[i + 1] == '!')) {
            const std::size_t end = markupEnd(utf8, i);
            // A tag that does not end is no tag: it is read as text.
            if (end != std::string_view::npos) {
                blank = true;
                i = end;
                continue;
            }
        }
        if (c <= ' ' || c == 0x7F) {
            blank = true;
            ++i;
            continue;
        }
        if (c == '&') {
            if (const auto reference = characterReference(utf8, i)) {
                if (reference->first == ' ') {
                    blank = true;
                } else {
                    std::string character;
                    appendUtf8(character, reference->first);
                    put(character);
                }
                i += reference->second;
                continue;
            }
        }
        std::size_t length = 1;
        while (i + length < utf8.size() && (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80)
            ++length;
        put(std::string_view(utf8).substr(i, length));
        i += length;
    }
    if (cut) out += "…";
    return fromUtf8(out);
}

int splitToList(std::string_view text, std::string_view delimiter, TextList& pieces) {
    pieces.clear();
    if (text.empty()) return 0;
    if (delimiter.empty()) {
        // An empty delimiter would match everywhere without moving on.
        pieces.emplace_back(text);
        return 1;
    }
    int b = 1;
    for (;;) {
        const int d = findText(text, delimiter, b);
        if (d < 0) break;
        pieces.emplace_back(text.substr(static_cast<size_t>(b) - 1, static_cast<size_t>(d - b)));
        b = d + static_cast<int>(delimiter.size());
    }
    pieces.emplace_back(static_cast<size_t>(b) - 1 < text.size() ? text.substr(static_cast<size_t>(b) - 1)
                                                                 : std::string_view());
    return static_cast<int>(pieces.size());
}

int collectAfterMarker(std::string_view text, std::string_view marker, std::string_view terminator,
                       TextList& values) {
    values.clear();
    if (marker.empty()) return 0;
    TextList pieces;
    splitToList(text, marker, pieces);
    for (size_t k = 1; k < pieces.size(); ++k) {
        const int t = findText(pieces[k], terminator);
        values.push_back(t < 0 ? Text() : pieces[k].substr(0, static_cast<size_t>(t) - 1));
    }
    return static_cast<int>(values.size());
}

int indexInList(const TextList& list, std::string_view item) {
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k] == item) return static_cast<int>(k) + 1;
    return -1;
}

Text uniqueJoin(std::string_view text, std::string_view delimiter) {
    TextList seen;
    Text result;
    for (const Text& item : splitText(text, delimiter)) {
        if (indexInList(seen, item) < 0) {
            seen.push_back(item);
            result += item;
            result += delimiter;
        }
    }
    if (result.size() >= delimiter.size()) result.resize(result.size() - delimiter.size());
    return result;
}

Text joinedBy(const Text& first, const Text& second, std::string_view separator) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    Text joined;
    joined.reserve(first.size() + separator.size() + second.size());
    return joined.append(first).append(separator).append(second);
}

}  // namespace tarv
