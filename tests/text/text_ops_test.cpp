#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "text/encoding.h"

namespace tarv {
namespace {

// GB18030 bytes of a UTF-8 literal, for tables of cases.
Text g(const char* utf8) {
    return fromUtf8(utf8);
}

struct FindCase {
    Text text, needle;
    int start;
    bool ignoreCase;
    int expected;
};

TEST(FindText, PositionsAreOneBasedAndCountFromTheWholeText) {
    const FindCase cases[] = {
        {"abc", "", 1, false, 1},
        {"", "", 1, false, -1},
        {"abcabc", "c", 4, false, 6},
        {"abc", "a", 9, false, -1},
        {"abc", "a", 0, false, 1},
        {"abc", "a", -5, false, 1},
        {"abc", "c", 3, false, 3},
        {"abc", "c", 4, false, -1},
        {"abc", "B", 1, false, -1},
        {"abc", "B", 1, true, 2},
        {"xABc", "abC", 1, true, 2},
        {"abc", "abcd", 1, false, -1},
        // 中 is D6 D0, 智 is D6 C7: "\xD0\xD6" spans the boundary between them and must not match.
        {g("中中"), "\xD0\xD6", 1, false, -1},
        {g("中a"), "a", 1, false, 3},
        {g("中a"), "a", 2, false, 3},
        // A trail byte that happens to be an ASCII letter is not a match for that letter.
        {"\x81"
         "A",
         "A", 1, false, -1},
        {"\x81"
         "Ab",
         "b", 1, true, 3},
        {"\x81"
         "A",
         "a", 1, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findText(c.text, c.needle, c.start, c.ignoreCase), c.expected)
            << c.text << " / " << c.needle << " from " << c.start;
}

// Every place a walk a character at a time from the start would try, over texts of lead
// bytes, trail-like letters and the last byte a lone lead: the search must find the same one.
TEST(FindText, FindsWhatACharacterWalkFinds) {
    const auto walked = [](const Text& text, const Text& needle, int start) {
        for (std::size_t i = 0; i < text.size();
             i += (static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size()) ? 2 : 1)
            if (static_cast<int>(i) + 1 >= start && text.compare(i, needle.size(), needle) == 0)
                return static_cast<int>(i) + 1;
        return -1;
    };
    const char alphabet[] = {'a', 'A', '\x81', '\xD6', '\xD0'};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter(0, 4), length(0, 12), needleLength(1, 3);
    for (int round = 0; round < 20000; ++round) {
        Text text, needle;
        for (int n = length(random); n > 0; --n) text += alphabet[letter(random)];
        for (int n = needleLength(random); n > 0; --n) needle += alphabet[letter(random)];
        const int start = 1 + length(random) / 3;
        ASSERT_EQ(findText(text, needle, start), walked(text, needle, start))
            << testing::PrintToString(text) << " / " << testing::PrintToString(needle) << " from " << start;
    }
}

TEST(StartsWithNoCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(startsWithNoCase("HTTP://host", "http://"));
    EXPECT_TRUE(startsWithNoCase("Cookie: a=1", "cookie:"));
    EXPECT_TRUE(startsWithNoCase("abc", ""));
    EXPECT_FALSE(startsWithNoCase("htt", "http"));
    EXPECT_FALSE(startsWithNoCase("\xC1x", "\xE1x"));
}

TEST(FindText, FromTheEndFindsTheLastWholeCharacterMatch) {
    EXPECT_EQ(findTextFromEnd("abcabc", "bc"), 5);
    EXPECT_EQ(findTextFromEnd("abc", "x"), -1);
    EXPECT_EQ(findTextFromEnd("abc", ""), 1);
    EXPECT_EQ(findTextFromEnd("", ""), -1);
    EXPECT_EQ(findTextFromEnd("ab", "B"), -1);
    EXPECT_EQ(findTextFromEnd("\x81"
                              "A\x81"
                              "A",
                              "A"),
              -1);
    EXPECT_EQ(findTextFromEnd(g("文/件/名"), "/"), 6);
}

TEST(Cuts, CountBytesAndClipAtTheEnds) {
    EXPECT_EQ(textLeft("abcd", 2), "ab");
    EXPECT_EQ(textLeft("abcd", 9), "abcd");
    EXPECT_EQ(textLeft("abcd", 0), "");
    EXPECT_EQ(textLeft("abcd", -1), "");
    EXPECT_EQ(textRight("abcd", 2), "cd");
    EXPECT_EQ(textRight("abcd", 9), "abcd");
    EXPECT_EQ(textRight("abcd", -3), "");
    EXPECT_EQ(textMid("abcd", 2, 2), "bc");
    EXPECT_EQ(textMid("abcd", 3, 10), "cd");
    EXPECT_EQ(textMid("abcd", 0, 2), "");
    EXPECT_EQ(textMid("abcd", 5, 1), "");
    EXPECT_EQ(textMid("abcd", 1, 0), "");
    // Byte counts: a cut may split a double-byte character.
    EXPECT_EQ(textLeft(g("中"), 1), "\xD6");
}

struct ReplaceCase {
    Text text, find, replacement;
    int start, count;
    bool caseSensitive;
    Text expected;
};

TEST(ReplaceText, ReplacesFromTheStartUpToTheCount) {
    const ReplaceCase cases[] = {
        {"aXbXc", "X", "-", 1, -1, true, "a-b-c"},
        {"aXbXc", "X", "", 1, -1, true, "abc"},
        {"aXbXc", "X", "-", 1, 1, true, "a-bXc"},
        {"aXbXc", "X", "-", 3, -1, true, "aXb-c"},
        {"aXbXc", "X", "-", 0, -1, true, "a-b-c"},
        {"aXbXc", "X", "-", 6, -1, true, "aXbXc"},
        {"aXbXc", "X", "-", 1, 0, true, "aXbXc"},
        {"aXbxc", "x", "-", 1, -1, false, "a-b-c"},
        {"aXbxc", "x", "-", 1, -1, true, "aXb-c"},
        {"", "x", "-", 1, -1, true, ""},
        {"abc", "", "-", 1, -1, true, "abc"},
        // Replaced text is not scanned again, and matches do not overlap.
        {"aaa", "a", "aa", 1, -1, true, "aaaaaa"},
        {"aaaa", "aa", "b", 1, -1, true, "bb"},
        {"abc", "abcd", "x", 1, -1, true, "abc"},
        // No match across a character boundary.
        {g("中中"), "\xD0\xD6", "x", 1, -1, true, g("中中")},
        {g("中\"中\""), "\"", "", 1, -1, true, g("中中")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceText(c.text, c.find, c.replacement, c.start, c.count, c.caseSensitive), c.expected)
            << c.text << " " << c.find;
    EXPECT_EQ(replaceText("a\"b\"", "\""), "ab");
}

TEST(SplitText, DropsOnlyATrailingEmptyPiece) {
    struct Case {
        Text text, delimiter;
        TextList expected;
    };
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {"a,b,", ",", {"a", "b"}},
        {"a;b;", ";", {"a", "b"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"abc", ",", {"abc"}},
        {",", ",", {""}},
        {"a; b; a", "; ", {"a", "b", "a"}},
        {g("中,文"), ",", {g("中"), g("文")}},
        {"\x81,x", ",", {"\x81,x"}},  // the comma is a trail byte here
    };
    for (const auto& c : cases) EXPECT_EQ(splitText(c.text, c.delimiter), c.expected) << c.text;
    EXPECT_EQ(splitText("a,b"), (TextList{"a", "b"}));
}

TEST(Spaces, AreTheAsciiAndTheFullWidthSpaceOnly) {
    const Text wide = "\xA1\xA1";
    EXPECT_EQ(trimBoth("\r\nab "), "\r\nab");
    EXPECT_EQ(trimBoth(wide + " ab" + wide), "ab");
    EXPECT_EQ(trimBoth(" a b "), "a b");
    EXPECT_EQ(trimBoth("\tab\t"), "\tab\t");
    EXPECT_EQ(trimBoth("   "), "");
    EXPECT_EQ(trimBoth(""), "");
    EXPECT_EQ(trimLeading(wide + " ab "), "ab ");
    EXPECT_EQ(removeSpaces(" a" + wide + "b c "), "abc");
    // 0xA1 0xA2 (、) is not a space; nor is 0xA1 followed by anything but 0xA1.
    EXPECT_EQ(trimBoth(g("、")), g("、"));
    EXPECT_EQ(removeSpaces(g("、 、")), g("、、"));
    // The trail byte 0x20 of a character must not be taken for a space.
    EXPECT_EQ(trimBoth("a\x81 "), "a\x81 ");
}

TEST(DigitsOnly, KeepsATextOfAsciiDigitsAndNothingElse) {
    EXPECT_EQ(digitsOnly("0123456789"), "0123456789");
    EXPECT_EQ(digitsOnly("18446744073709551617"), "18446744073709551617");  // no range: as written
    for (const char* other : {"", " 1", "1 ", "-1", "+1", "1.0", "1e3", "0x1", "12a"})
        EXPECT_EQ(digitsOnly(other), "") << other;
    EXPECT_EQ(digitsOnly(g("１２")), "");  // full-width digits are not ASCII digits
    EXPECT_EQ(digitsOnly(std::string("1\0", 2)), "");
}

TEST(Case, FoldsAsciiLettersOnly) {
    EXPECT_EQ(toLowerAscii("AbC-Z"), "abc-z");
    EXPECT_EQ(toLowerAscii("\x81"
                           "AB"),
              "\x81"
              "Ab");
    EXPECT_EQ(toLowerAscii(g("中A")), g("中a"));
    EXPECT_LT(compareText("a", "b", true), 0);
    EXPECT_GT(compareText("b", "a", true), 0);
    EXPECT_EQ(compareText("ab", "ab", true), 0);
    EXPECT_GT(compareText("a", "B", true), 0);
    EXPECT_LT(compareText("a", "B", false), 0);
    EXPECT_EQ(compareText("ABC", "abc", false), 0);
    EXPECT_LT(compareText("ab", "abc", true), 0);
    // Bytes compare unsigned: a Chinese text sorts after ASCII.
    EXPECT_GT(compareText(g("中"), "z", true), 0);
    EXPECT_NE(compareText("\x81"
                          "A",
                          "\x81"
                          "a",
                          false),
              0);
    // Searching without case folds single-byte letters only: these are two different characters.
    const Text upperTrail = Text("\xB0") + "A";
    const Text lowerTrail = Text("\xB0") + "a";
    EXPECT_EQ(findText("x" + lowerTrail, upperTrail, 1, true), -1);
    EXPECT_EQ(findText("x" + upperTrail + "a", upperTrail + "A", 1, true), 2);
    EXPECT_EQ(replaceText(lowerTrail, upperTrail, "X", 1, -1, false), lowerTrail);
}

TEST(Numbers, ReadTheLeadingNumberAfterFoldingFullWidth) {
    struct Case {
        Text text;
        int integer;
        double number;
    };
    const Case cases[] = {
        {"12", 12, 12},
        {"  -12abc", -12, -12},
        {"+7", 7, 7},
        {"abc", 0, 0},
        {"", 0, 0},
        {"3.75", 3, 3.75},
        {"1e3", 1, 1000},
        {"1e", 1, 1},
        {".5", 0, 0.5},
        {"-", 0, 0},
        {g("１２３"), 123, 123},
        {g("－４"), -4, -4},
        {g("　５"), 5, 5},
        {"\t\r\n9", 9, 9},
        {"99999999999", 2147483647, 99999999999.0},
        {"-99999999999", -2147483647 - 1, -99999999999.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToInteger(c.text), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(textToNumber(c.text), c.number) << c.text;
    }
}

TEST(DateTimeText, ReadsValidDatesAndGivesTheMinimumOtherwise) {
    struct Case {
        Text text;
        DateTime expected;
    };
    const Case cases[] = {
        {"1970-01-01 08:00:00", {1970, 1, 1, 8, 0, 0}},
        {g("2016年12月22日"), {2016, 12, 22, 0, 0, 0}},
        {g("2016年12月22日 10时5分6秒"), {2016, 12, 22, 10, 5, 6}},
        {"2016/1/5 9:03:07", {2016, 1, 5, 9, 3, 7}},
        {"2016.1.5", {2016, 1, 5, 0, 0, 0}},
        {"2016-12-22 10:30", {2016, 12, 22, 10, 30, 0}},
        {"2016-12-22 10", {2016, 12, 22, 10, 0, 0}},
        {g("２０１６－１２－２２"), {2016, 12, 22, 0, 0, 0}},
        {"2016-02-29", {2016, 2, 29, 0, 0, 0}},
        {"2000-02-29", {2000, 2, 29, 0, 0, 0}},
        {"0100-01-01", {100, 1, 1, 0, 0, 0}},
        {"9999-12-31 23:59:59", {9999, 12, 31, 23, 59, 59}},
        {"2016-12", {2016, 12, 1, 0, 0, 0}},
        {g("2016年12月"), {2016, 12, 1, 0, 0, 0}},
        {"2016-12-", kMinimumDateTime},
        {"2016-12-22 10:", kMinimumDateTime},
        {"2016-02-30", kMinimumDateTime},
        {"1900-02-29", kMinimumDateTime},
        {"2015-02-29", kMinimumDateTime},
        {"2016-13-01", kMinimumDateTime},
        {"2016-00-01", kMinimumDateTime},
        {"2016-01-00", kMinimumDateTime},
        {"2016-01-01 24:00:00", kMinimumDateTime},
        {"2016-01-01 23:60:00", kMinimumDateTime},
        {"2016-01-01 23:59:60", kMinimumDateTime},
        {"99-01-01", kMinimumDateTime},
        {"20161-01-01", kMinimumDateTime},
        {"2016-01-01x", kMinimumDateTime},
        {"2016-01-01 10:00:00 ", kMinimumDateTime},
        {"2016", kMinimumDateTime},
        {"", kMinimumDateTime},
        {"abc", kMinimumDateTime},
    };
    for (const auto& c : cases) EXPECT_EQ(textToDateTime(c.text), c.expected) << c.text;
    EXPECT_EQ(kMinimumDateTime, (DateTime{100, 1, 1, 0, 0, 0}));
}

TEST(DateTimeText, DaysCountFromTheStartOfThe1900Calendar) {
    EXPECT_DOUBLE_EQ((DateTime{1899, 12, 30, 0, 0, 0}.toDays()), 0);
    EXPECT_DOUBLE_EQ((DateTime{1970, 1, 1, 12, 0, 0}.toDays()), 25569.5);
    EXPECT_LT(kMinimumDateTime.toDays(), (DateTime{2016, 1, 1, 0, 0, 0}).toDays());
}

TEST(ValueToText, WritesIntegersDoublesAndByteArrays) {
    EXPECT_EQ(valueToText(-12), "-12");
    EXPECT_EQ(valueToText(std::int64_t{1482372000000}), "1482372000000");
    EXPECT_EQ(valueToText(5u), "5");
    EXPECT_EQ(valueToText(5.0), "5");
    EXPECT_EQ(valueToText(0.5), "0.5");
    EXPECT_EQ(valueToText(1.0 / 3), "0.3333333333333");
    EXPECT_EQ(valueToText(1482372000000.0), "1482372000000");
    EXPECT_EQ(valueToText(12345678901234.0), "1.234567890123e+13");
    EXPECT_EQ(valueToText(1e-5), "1e-05");
    EXPECT_EQ(valueToText(Bytes("ab\0cd", 5)), "ab");
    EXPECT_EQ(valueToText(Bytes("abcd")), "abcd");
    EXPECT_EQ(valueToText(Bytes()), "");
}

TEST(SmallTexts, SpacesCharactersAndHex) {
    EXPECT_EQ(spaceText(3), "   ");
    EXPECT_EQ(spaceText(0), "");
    EXPECT_EQ(spaceText(-2), "");
    EXPECT_EQ(charText(65), "A");
    EXPECT_EQ(charText(0), "");
    EXPECT_EQ(charText(0xD6), "\xD6");
    EXPECT_EQ(hexText(31), "1F");
    EXPECT_EQ(hexText(0), "0");
    EXPECT_EQ(hexText(0xABCDEF), "ABCDEF");
    EXPECT_EQ(textToBytes(Text("a\0b", 3)), Bytes("a\0b", 3));
}

TEST(TextBetween, NeedsTheMarkersInOrder) {
    struct Case {
        Text text, start, end, expected;
    };
    const Case cases[] = {
        {"uk=123&x", "uk=", "&", "123"},
        {"ab", "a", "", "b"},
        {"ab", "", "b", "a"},
        {"ab", "x", "b", ""},
        {"ab", "a", "b", ""},
        {"ab", "a", "x", ""},
        {"ab", "", "", ""},
        {"", "a", "b", ""},
        {"b-a-b", "a", "b", "-"},  // the end marker is searched after the start marker
        {"a1b a2b", "a", "b", "1"},
        {"xa", "a", "", ""},
        {"AB", "a", "b", ""},  // case-sensitive
        {g("名\"文件\""), g("名\""), "\"", g("文件")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textBetween(c.text, c.start, c.end), c.expected)
            << c.text << " " << c.start << " " << c.end;
}

TEST(TextBetween, QuotedFormIgnoresCaseAndReadsTheQuoteWord) {
    const Text quote = g("#引号");
    EXPECT_EQ(quotedTextBetween("K=\"v\"", "k=" + quote, quote), "v");
    EXPECT_EQ(quotedTextBetween("<A href=\"x\">", "HREF=" + quote, quote + ">"), "x");
    EXPECT_EQ(quotedTextBetween("k=v", "x", "v"), "");
    EXPECT_EQ(quotedTextBetween("k=v", "k", "x"), "");
    EXPECT_EQ(quotedTextBetween("k=v", "k", ""), "");
    EXPECT_EQ(quotedTextBetween("k=v", "", "v"), "k=");
}

TEST(TextAfterLast, TakesTheRestAfterTheLastMarker) {
    EXPECT_EQ(textAfterLast("a/b/c", "/"), "c");
    EXPECT_EQ(textAfterLast("a/b/", "/"), "");
    EXPECT_EQ(textAfterLast("abc", "/"), "");
    EXPECT_EQ(textAfterLast("uk=1&uk=22", "uk="), "22");
}

TEST(TextBeforeFirst, EmptyWithoutSeparator) {
    EXPECT_EQ(textBeforeFirst("a|b|c", "|"), "a");
    EXPECT_EQ(textBeforeFirst("|b", "|"), "");
    EXPECT_EQ(textBeforeFirst("abc", "|"), "");
    EXPECT_EQ(textBeforeFirst("aXYb", "XY"), "a");
    EXPECT_EQ(textBeforeFirst(g("名|文件"), "|"), g("名"));
}

TEST(Lists, SplitCollectFindAndJoin) {
    TextList list{"old"};
    EXPECT_EQ(splitToList("a\r\nb\r\n", "\r\n", list), 3);
    EXPECT_EQ(list, (TextList{"a", "b", ""}));
    EXPECT_EQ(splitToList("", ",", list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(splitToList("abc", ",", list), 1);
    EXPECT_EQ(list, (TextList{"abc"}));
    EXPECT_EQ(splitToList(",a", ",", list), 2);
    EXPECT_EQ(list, (TextList{"", "a"}));

    EXPECT_EQ(collectAfterMarker("x[1]y[2", "[", "]", list), 2);
    EXPECT_EQ(list, (TextList{"1", ""}));
    EXPECT_EQ(collectAfterMarker("x[1]y[2", "#", "]", list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(collectAfterMarker("uk=1&uk=2&", "uk=", "&", list), 2);
    EXPECT_EQ(list, (TextList{"1", "2"}));

    const TextList items{"a", "b", "a"};
    EXPECT_EQ(indexInList(items, "a"), 1);
    EXPECT_EQ(indexInList(items, "b"), 2);
    EXPECT_EQ(indexInList(items, "A"), -1);
    EXPECT_EQ(indexInList({}, "a"), -1);

    EXPECT_EQ(uniqueJoin("a; b; a", "; "), "a; b");
    EXPECT_EQ(uniqueJoin("a,A,a,b,", ","), "a,A,b");
    EXPECT_EQ(uniqueJoin("", ","), "");
    EXPECT_EQ(uniqueJoin("x", ","), "x");
}

// What a server said, for a tooltip: words, not markup, and not a whole page.
TEST(TextExcerpt, TheWordsOfAPageShortened) {
    struct Case {
        std::string input;  // UTF-8
        std::string output;
    };
    const std::string long120 = std::string(60, 'a') + " " + std::string(59, 'b');
    const Case cases[] = {
        {"<html><body><h1>500 Internal Server Error</h1></body></html>", "500 Internal Server Error"},
        {"<head><style>h1 { color: red }</style><script>if (a < b) x = '</b>';</script></head>"
         "<body>\r\n  <p>网盘&nbsp;繁忙</p><!-- <p>hidden</p> --><p>&lt;稍后&gt; &amp; "
         "&#39;再试&#x21;</p></body>",
         "网盘 繁忙 <稍后> & '再试!"},
        {"a < b and c>d", "a < b and c>d"},  // no tag: read as text
        {"<p>unclosed <b", "unclosed <b"},
        {"&bogus; &#0; &#xD800;", "&bogus; &#0; &#xD800;"},
        {"plain\ttext\n\x01with controls", "plain text with controls"},
        {long120, std::string(60, 'a') + " " + std::string(39, 'b') + "…"},
        {std::string(100, 'x'), std::string(100, 'x')},
        {std::string(120, 'x') + "  ", std::string(100, 'x') + "…"},
        {std::string(99, 'x') + " y", std::string(99, 'x') + "…"},  // no blank before the cut
        {"中文" + std::string(200, ' ') + "字", "中文 字"},
        {"<br><br>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(textExcerpt(g(c.input.c_str())), g(c.output.c_str())) << c.input;
    EXPECT_EQ(textExcerpt(g("一二三四五六"), 4), g("一二三四…"));
}

}  // namespace
}  // namespace tarv
