#include "text/converters.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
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

// Up to 15 plain decimal digits: exact in a double, and what the script engine reads them as.
std::optional<double> plainDigits(std::string_view text) {
    if (text.empty() || text.size() > 15 || text[0] < '0' || text[0] > '9') return std::nullopt;
    long long value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return static_cast<double>(value);
}

struct Civil {
    long long year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The proleptic Gregorian date and time of a count of seconds since 1970-01-01 00:00
// (the days-to-civil algorithm of H. Hinnant's date library), as localtime_r counts them.
Civil civilOf(long long seconds) {
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shifted = (5 * dayOfYear + 2) / 153;  // months from March
    Civil c;
    c.day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    c.month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    c.year = yearOfEra + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    return c;
}

bool sameTime(const Civil& c, const std::tm& tm) {
    return c.year == tm.tm_year + 1900LL && c.month == tm.tm_mon + 1 && c.day == tm.tm_mday &&
           c.hour == tm.tm_hour && c.minute == tm.tm_min && c.second == tm.tm_sec;
}

bool libcLocalTime(long long seconds, Civil& local) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return false;
    local = {tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

// localtime_r takes a lock of the whole process, which a fetch's workers, each writing twenty
// dates a page, queue on. So the zone's offset is read once for each UTC day: where it is the
// same at the day's first and last second (no zone changes its offset twice within a day) and
// adding it gives what localtime_r gives at both (no leap seconds), the day's times are its
// seconds plus that offset. Any other day asks localtime_r for every time. Entries are tagged
// with their day, so a slot written by another thread meanwhile is read as a miss.
constexpr std::size_t kDaySlots = 4096;
constexpr long long kDayTagBias = 1LL << 30;  // a tag is never 0, the empty slot's value
constexpr std::int32_t kUnsteady = std::numeric_limits<std::int32_t>::min();
std::array<std::atomic<std::uint64_t>, kDaySlots> dayOffsets{};

std::int32_t dayOffset(long long day) {
    const auto tag = static_cast<std::uint32_t>(day + kDayTagBias);
    std::atomic<std::uint64_t>& slot = dayOffsets[static_cast<std::size_t>(day) % kDaySlots];
    const std::uint64_t entry = slot.load(std::memory_order_relaxed);
    if (entry >> 32 == tag) return static_cast<std::int32_t>(static_cast<std::uint32_t>(entry));
    std::int32_t offset = kUnsteady;
    const long long first = day * 86400, last = first + 86399;
    const auto firstT = static_cast<std::time_t>(first), lastT = static_cast<std::time_t>(last);
    std::tm a{}, b{};
    if (localtime_r(&firstT, &a) && localtime_r(&lastT, &b) && a.tm_gmtoff == b.tm_gmtoff &&
        std::abs(a.tm_gmtoff) < 86400 && sameTime(civilOf(first + a.tm_gmtoff), a) &&
        sameTime(civilOf(last + b.tm_gmtoff), b))
        offset = static_cast<std::int32_t>(a.tm_gmtoff);
    slot.store(static_cast<std::uint64_t>(tag) << 32 | static_cast<std::uint32_t>(offset),
               std::memory_order_relaxed);
    return offset;
}

// The engine's time range, ±8.64e12 s, is ±1e8 days: every day number fits its tag.
static_assert(100'000'000 < kDayTagBias);

bool localTime(long long seconds, Civil& local) {
    long long day = seconds / 86400;
    if (seconds % 86400 < 0) --day;
    const std::int32_t offset = dayOffset(day);
    if (offset == kUnsteady) return libcLocalTime(seconds, local);
    local = civilOf(seconds + offset);
    return true;
}

}  // namespace

std::string_view timestampToDateText(std::string_view milliseconds, std::array<char, kDateTextMax>& out) {
    const std::optional<double> plain = plainDigits(milliseconds);
    const double ms = plain ? *plain : scriptNumber(milliseconds);
    // The engine's time range: a Date beyond it prints as "NaN".
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return {};
    const auto whole = static_cast<long long>(std::trunc(ms));
    long long seconds = whole / 1000;
    if (whole % 1000 < 0) --seconds;
    Civil local;
    if (!localTime(seconds, local)) return {};
    // "%d-%d-%d %02d:%02d:%02d", written by hand: a fetch writes one a row.
    char* at = out.data();
    char* const end = out.data() + out.size();
    const auto number = [&](long long value, char after) {
        at = std::to_chars(at, end, value).ptr;
        *at++ = after;
    };
    const auto twoDigits = [&](int value) {
        *at++ = static_cast<char>('0' + value / 10);
        *at++ = static_cast<char>('0' + value % 10);
    };
    number(local.year, '-');
    number(local.month, '-');
    number(local.day, ' ');
    twoDigits(local.hour);
    *at++ = ':';
    twoDigits(local.minute);
    *at++ = ':';
    twoDigits(local.second);
    return {out.data(), static_cast<std::size_t>(at - out.data())};
}

void localZoneChanged() {
    for (std::atomic<std::uint64_t>& slot : dayOffsets) slot.store(0, std::memory_order_relaxed);
}

Text timestampToDateText(std::string_view milliseconds) {
    std::array<char, kDateTextMax> text;
    return Text(timestampToDateText(milliseconds, text));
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

namespace {

// Four hexadecimal digits at text[at], as a 16-bit unit; nothing when they are not.
std::optional<unsigned> hexUnit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const char c = text[k];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

char shortEscape(char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

}  // namespace

Text decodeJsonEscapes(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) return Text(text);
    // In UTF-8 no byte of a character looks like a backslash; in GB18030 a trail byte may.
    const std::string utf8 = toUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t slash = utf8.find('\\', i);
        if (slash == std::string::npos || slash + 1 >= utf8.size()) break;
        out.append(utf8, i, slash - i);
        const char kind = utf8[slash + 1];
        if (const char plain = shortEscape(kind)) {
            out.push_back(plain);
            i = slash + 2;
            continue;
        }
        const std::optional<unsigned> unit = kind == 'u' ? hexUnit(utf8, slash + 2) : std::nullopt;
        std::size_t end = slash + 6;
        std::optional<char32_t> character;
        if (unit && *unit >= 0xD800 && *unit <= 0xDBFF) {
            const bool lowFollows = utf8.compare(end, 2, "\\u") == 0;
            const std::optional<unsigned> low = lowFollows ? hexUnit(utf8, end + 2) : std::nullopt;
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                character = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                end += 6;
            }
        } else if (unit && *unit != 0 && (*unit < 0xDC00 || *unit > 0xDFFF)) {
            character = *unit;
        }
        if (!character) {
            // Not an escape it can decode: the backslash stays, and the rest is read on.
            out.push_back('\\');
            i = slash + 1;
            continue;
        }
        appendUtf8(out, *character);
        i = end;
    }
    if (i < utf8.size()) out.append(utf8, i, std::string::npos);
    return fromUtf8(out);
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
