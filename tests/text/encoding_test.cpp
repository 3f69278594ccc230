#include "text/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tarv {
namespace {

// Text is converted in pieces cut at long ASCII runs; what comes out must be what the whole
// text gives, broken sequences beside ASCII bytes, beside a cut and at the end included.
TEST(FromUtf8, ConvertsEachCharacterAndKeepsBrokenBytes) {
    struct Case {
        std::string utf8;
        std::string gb18030;
    };
    const Case cases[] = {
        {"", ""},
        {"share.dat", "share.dat"},
        {"文件 1.dat", "\xCE\xC4\xBC\xFE 1.dat"},
        {"/文/件", "/\xCE\xC4/\xBC\xFE"},
        {"文件", "\xCE\xC4\xBC\xFE"},
        {"€😀x", "\xA2\xE3\x94\x39\xFC\x36x"},
        {"a\xE6"
         "b",
         "a\xE6"
         "b"},
        {"\xE6\x96", "\xE6\x96"},
        {"文\xFFx件", "\xCE\xC4\xFFx\xBC\xFE"},
        {"文\xE6"
         "A",
         "\xCE\xC4\xE6"
         "A"},
        {"\x80\x80 ", "\x80\x80 "},
        {"文\xE6" + std::string(70, 'a') + "\xE6\x96件",
         "\xCE\xC4\xE6" + std::string(70, 'a') + "\xE6\x96\xBC\xFE"},
    };
    for (const Case& c : cases) EXPECT_EQ(fromUtf8(c.utf8), c.gb18030) << c.utf8;

    // Long enough that neither the ASCII scan's eight-byte steps nor the converter's output
    // space line up with the characters.
    std::string utf8, gb18030;
    for (int i = 0; i < 3000; ++i) {
        utf8 += i % 7 ? "文" : "文件 x";
        gb18030 += i % 7 ? "\xCE\xC4" : "\xCE\xC4\xBC\xFE x";
    }
    EXPECT_EQ(fromUtf8(utf8), gb18030);
    EXPECT_EQ(toUtf8(gb18030), utf8);
}

}  // namespace
}  // namespace tarv
