#include "text/converters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "text/encoding.h"

namespace tarv {
namespace {

Text g(const char* utf8) {
    return fromUtf8(utf8);
}

TEST(TimestampToDateText, WritesTheLocalTimeWithUnpaddedMonthAndDay) {
    // CTest sets this zone already (UTC+8, no daylight saving); set it here too so the
    // binary gives the same answers when run by hand.
    setenv("TZ", "Asia/Shanghai", 1);  // NOLINT(concurrency-mt-unsafe): the test has no other thread
    tzset();
    struct Case {
        const char* milliseconds;
        const char* text;
    };
    const Case cases[] = {
        {"1482372000000", "2016-12-22 10:00:00"},
        {"1451955787000", "2016-1-5 09:03:07"},
        {"1451955787999", "2016-1-5 09:03:07"},
        {"0", "1970-1-1 08:00:00"},
        {"-1", "1970-1-1 07:59:59"},
        {" 1482372000000 ", "2016-12-22 10:00:00"},
        {"1.482372e12", "2016-12-22 10:00:00"},
        {"", "1970-1-1 08:00:00"},
        {"abc", ""},
        {"12x", ""},
        {"9e15", ""},
        {"-62135596800000", "1-1-1 08:05:43"},
        {"8.64e15", "275760-9-13 08:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(timestampToDateText(c.milliseconds), c.text) << c.milliseconds;
}

// The zone's offsets are read once a day; every time must still read as localtime_r reads
// it, in zones with daylight saving, half-hour and 45-minute offsets, a half-hour daylight
// shift, historic offsets with seconds, and leap seconds.
TEST(TimestampToDateText, ReadsAsTheLibraryInEveryZone) {
    const auto reference = [](long long seconds) {
        const auto t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        if (!localtime_r(&t, &tm)) return std::string();
        char text[64];
        std::snprintf(text, sizeof text, "%lld-%d-%d %02d:%02d:%02d", tm.tm_year + 1900LL, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        return std::string(text);
    };
    const char* zones[] = {
        "Asia/Shanghai",    "America/New_York", "Europe/London", "Australia/Lord_Howe", "Asia/Kathmandu",
        "America/St_Johns", "Pacific/Apia",     "Europe/Dublin", "right/Europe/Berlin", "UTC"};
    std::mt19937_64 random(11);
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);  // NOLINT(concurrency-mt-unsafe): the test has no other thread
        tzset();
        localZoneChanged();
        std::vector<long long> times;
        // Every half hour through 2016 and around the day Apia skipped (2011-12-30), then times
        // from 1800 to 2200 at random, each twice (the second read comes from the day's offset).
        for (long long t = 1451606400; t < 1483228800; t += 1800) times.push_back(t);
        for (long long t = 1324857600; t < 1325376000; t += 1800) times.push_back(t);
        for (int i = 0; i < 10000; ++i)
            times.push_back(-5364662400LL + static_cast<long long>(random() % 12623040000ULL));
        for (int pass = 0; pass < 2; ++pass)
            for (const long long t : times) {
                const std::string ms = std::to_string(t * 1000 + 999);
                ASSERT_EQ(timestampToDateText(ms), reference(t)) << zone << " " << ms;
            }
    }
    setenv("TZ", "Asia/Shanghai", 1);  // NOLINT(concurrency-mt-unsafe): as the other tests expect
    tzset();
    localZoneChanged();
}

TEST(DecodeUnicodeEscapes, DecodesCodesFrom0xFFUp) {
    struct Case {
        const char* input;  // UTF-8
        const char* output;
    };
    const Case cases[] = {
        {R"(\u4e2d\u6587)", "中文"},
        {R"(\u0041)", R"(\u0041)"},
        {R"(\u00e9)", R"(\u00e9)"},
        {R"(\u00ff)", "ÿ"},
        {"no escapes here", "no escapes here"},
        {R"(a\u4e2db)", "a中b"},
        {R"(\u4E2D)", "中"},
        {R"(x\u4e)", R"(x\u4e)"},  // short trailing escape: code 0x4E stays as written
        {R"(x\u4e2)", "x\u04e2"},  // three digits: code 0x4E2
        {R"(\u)", R"(\u)"},
        {R"(\U4e2d)", R"(\U4e2d)"},
        {R"(\\u4e2d)", R"(\中)"},
        {R"(\u0g00)", "\xE1\x80\x80"},  // g counts 16: (16 * 16) * 16 is 0x1000
        {R"(a\ug000b)", "ab"},          // 16 * 16^3 wraps to 0, which a text cannot hold
        {R"(\u0100)", "Ā"},
        {R"(\ud83d\ude00)", "😀"},  // a surrogate pair joins into one character
        {"中\\u6587", "中文"},
        // Six characters as the script counts them: the emoji is two 16-bit units, and each
        // unit counts as its own code, so "c" stays outside the escape.
        {R"(\u😀abc)",
         "\uD0AB"
         "c"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeUnicodeEscapes(g(c.input)), g(c.output)) << c.input;
}

// Values of a page's or an answer's JSON are shown and compared as the writer meant them.
TEST(DecodeJsonEscapes, EveryEscapeBecomesItsCharacter) {
    struct Case {
        const char* input;  // UTF-8, the contents of a JSON string as written
        const char* output;
    };
    const Case cases[] = {
        {R"(电影 \"导演剪辑版\".mkv)", "电影 \"导演剪辑版\".mkv"},
        {R"(back\\slash \/ \b\f\n\r\t)", "back\\slash / \b\f\n\r\t"},
        {R"(f00 \u6587\u4ef6\u00b70.mp4)", "f00 文件·0.mp4"},
        {R"(\u0041\u00e9\u00FF)", "Aéÿ"},  // below 0xFF too, unlike decodeUnicodeEscapes
        {R"(\ud83d\ude00 \uD83D\uDE00)", "😀 😀"},
        {"no escapes here", "no escapes here"},
        {"中文", "中文"},
        // What is not a whole escape stays as written, and what follows is read on.
        {R"(\x \u12 \u12G4 \U4e2d)", R"(\x \u12 \u12G4 \U4e2d)"},
        {R"(\ud83d alone)", R"(\ud83d alone)"},
        {R"(\ud83d\u0041)", R"(\ud83dA)"},
        {R"(\ude00 low)", R"(\ude00 low)"},
        {R"(\ud83d\ud83d\ude00)", R"(\ud83d😀)"},
        {R"(\u0000)", R"(\u0000)"},  // a zero would end the text where it is passed on
        {R"(trailing\)", R"(trailing\)"},
        {R"(\)", R"(\)"},
        {R"(\\u4e2d)", R"(\u4e2d)"},  // an escaped backslash, then letters
        {R"(\u4e2)", R"(\u4e2)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeJsonEscapes(g(c.input)), g(c.output)) << c.input;
    // A GB18030 character whose second byte is a backslash is no escape (0x5C: "乗" is 81 5C
    // in GB18030's two-byte range for U+4E57).
    const Text gb = g("乗\\u4e2d");
    EXPECT_EQ(decodeJsonEscapes(gb), g("乗中"));
}

std::string base64Decode(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        if (c == '=') break;
        const auto v = alphabet.find(c);
        if (v == std::string::npos) return "<bad>";
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

TEST(MakeLogId, IsBase64OfTheTimeAndARandomNumber) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const Text id = makeLogId();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    ASSERT_EQ(id.size() % 4, 0u) << id;
    const std::string decoded = base64Decode(id);
    ASSERT_GT(decoded.size(), 13u) << decoded;
    const long long millis = std::stoll(decoded.substr(0, 13));
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
    const std::string random = decoded.substr(13);
    EXPECT_TRUE(random == "0" || random.rfind("0.", 0) == 0) << random;
    const double value = std::stod(random);
    EXPECT_GE(value, 0.0);
    EXPECT_LT(value, 1.0);
}

TEST(MakeLogId, EveryCallDiffers) {
    const Text first = makeLogId();
    for (int i = 0; i < 100; ++i) EXPECT_NE(makeLogId(), first);
}

}  // namespace
}  // namespace tarv
