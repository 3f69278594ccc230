#include "text/converters.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>

#include "text/encoding.h"
#include "text/js_number.h"

namespace tarv {

namespace {

bool isJsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The number a script engine reads from a string: blanks around, decimal or 0x hex,
// "Infinity"; an empty text is 0 and anything else NaN.
double scriptNumber(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && isJsBlank(text[b])) ++b;
    while (e > b && isJsBlank(text[e - 1])) --e;
    const std::string s(text.substr(b, e - b));
    if (s.empty()) return 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        double v = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return NAN;
            v = v * 16 + d;
        }
        return v;
    }
    size_t i = 0;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    if (s.compare(i, std::string::npos, "Infinity") == 0) {
        constexpr double kInfinity = std::numeric_limits<double>::infinity();
        return negative ? -kInfinity : kInfinity;
    }
    size_t digits = 0;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return NAN;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return NAN;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    if (i != s.size()) return NAN;
    const double v = std::strtod(s.c_str() + start, nullptr);
    return negative ? -v : v;
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            // A byte that is not UTF-8 stays a byte: carried as a private marker above Unicode.
            out.push_back(0x110000 + c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// A code point from 0x110000 up stands for the raw byte cp - 0x110000.
void appendCodeOrByte(std::string& out, char32_t cp) {
    if (cp >= 0x110000)
        out.push_back(static_cast<char>(cp - 0x110000));
    else
        appendUtf8(out, cp);
}

// Digit values of an escape: letters go on beyond F (G is 16, Z is 35), anything else
// counts as its own character code, the way the drive's page script reads them.
int escapeDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
    return static_cast<int>(c);
}

// One piece of up to six characters that begins with backslash and "u".
void appendEscape(std::u32string& out, std::u32string_view piece) {
    unsigned long long code = 0;
    for (size_t k = 2; k < piece.size(); ++k) code = code * 16 + static_cast<unsigned>(escapeDigit(piece[k]));
    if (code < 0xFF) {
        out.append(piece);
        return;
    }
    // A string holds 16-bit units: the code is taken modulo 2^16.
    // A zero unit would end the text; it is left out instead.
    if ((code & 0xFFFF) != 0) out.push_back(static_cast<char32_t>(code & 0xFFFF));
}

std::string encodeUtf16Units(const std::u32string& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendCodeOrByte(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back('?');  // half a pair has no form in any code page
        } else {
            appendCodeOrByte(out, u);
        }
    }
    return out;
}

std::string base64(std::string_view in) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        const size_t n = std::min<size_t>(3, in.size() - i);
        unsigned v = 0;
        for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
    }
    return out;
}

// The script counts a character beyond the first 65,536 as the two 16-bit units of its
// surrogate pair, both in the six characters an escape takes and as digit values.
std::u32string utf16Units(const std::u32string& codePoints) {
    std::u32string units;
    units.reserve(codePoints.size());
    for (const char32_t cp : codePoints) {
        if (cp >= 0x10000 && cp < 0x110000) {
            units.push_back(0xD800 + ((cp - 0x10000) >> 10));
            units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units.push_back(cp);
        }
    }
    return units;
}

}  // namespace

Text timestampToDateText(std::string_view milliseconds) {
    const double ms = scriptNumber(milliseconds);
    // The engine's time range: a Date beyond it prints as "NaN".
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return {};
    const auto whole = static_cast<long long>(std::trunc(ms));
    long long seconds = whole / 1000;
    if (whole % 1000 < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    // "%d-%d-%d %02d:%02d:%02d", written by hand: a fetch writes one a row.
    Text text;
    text.reserve(24);
    const auto number = [&](int value, char after) {
        char digits[16];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        text += after;
    };
    const auto twoDigits = [&](int value) {
        text += static_cast<char>('0' + value / 10);
        text += static_cast<char>('0' + value % 10);
    };
    number(local.tm_year + 1900, '-');
    number(local.tm_mon + 1, '-');
    number(local.tm_mday, ' ');
    twoDigits(local.tm_hour);
    text += ':';
    twoDigits(local.tm_min);
    text += ':';
    twoDigits(local.tm_sec);
    return text;
}

Text decodeUnicodeEscapes(std::string_view text) {
    const std::u32string in = utf16Units(decodeUtf8(toUtf8(text)));
    std::u32string out;
    out.reserve(in.size());
    size_t i = 0;
    for (;;) {
        const size_t at = in.find(U"\\u", i);
        if (at == std::u32string::npos) break;
        out.append(in, i, at - i);
        const size_t len = std::min<size_t>(6, in.size() - at);
        appendEscape(out, std::u32string_view(in).substr(at, len));
        i = at + len;
    }
    out.append(in, i, std::u32string::npos);
    return fromUtf8(encodeUtf16Units(out));
}

Text makeLogId() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // 53 random bits, as the engine's Math.random gives: a double in [0, 1).
    const double random = static_cast<double>(generator() >> 11) * 0x1.0p-53;
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return base64(std::to_string(now) + jsNumberText(random));
}

}  // namespace tarv
