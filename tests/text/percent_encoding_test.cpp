#include "text/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "text/encoding.h"

namespace tarv {
namespace {

constexpr PercentEncoding kLettersDigitsDashDot{true, "-.", false};
constexpr PercentEncoding kNothingKept{false, "", false};

TEST(PercentEncode, KeepsOnlyTheBytesItIsTold) {
    struct Case {
        const char* name;
        Text value;
        PercentEncoding encoding;
        Text encoded;
    };
    const Case cases[] = {
        {"address value", "a-Z.9_~ /?&=%+", kAddressValue, "a-Z.9_~%20%2F%3F%26%3D%25%2B"},
        {"address value, line break and zero", std::string("\n\0", 2), kAddressValue, "%0A%00"},
        {"letters, digits, dash and dot", "a-Z.9_~ /", kLettersDigitsDashDot, "a-Z.9%5F%7E%20%2F"},
        {"nothing kept", "a-", kNothingKept, "%61%2D"},
        {"line break", "\n", kLettersDigitsDashDot, "%0A"},
        {"symbols without letters", "a-b", {false, "-", false}, "%61-%62"},
        {"space as plus", "a b+c(1)*", {true, "()*", true}, "a+b%2Bc(1)*"},
        {"empty", "", kAddressValue, ""},
        // A byte above 0x7F is no letter, so it goes encoded.
        {"high bytes", "\xB5\xE7\xFF", kAddressValue, "%B5%E7%FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(percentEncode(c.value, c.encoding), c.encoded) << c.name;
    EXPECT_EQ(percentEncode("x y"), "x%20y");  // the address rule when none is named
}

TEST(PercentEncode, EncodesTheBytesItIsGiven) {
    // GBK bytes as they are, or as UTF-8 when converted first.
    EXPECT_EQ(percentEncode(TXT("电"), kLettersDigitsDashDot), "%B5%E7");
    EXPECT_EQ(percentEncode(toUtf8(TXT("电")), kLettersDigitsDashDot), "%E7%94%B5");
    EXPECT_EQ(toUtf8(TXT("电影")), "电影");
}

}  // namespace
}  // namespace tarv
