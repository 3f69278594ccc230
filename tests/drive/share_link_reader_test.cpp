#include "drive/share_link_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/encoding.h"

namespace tarv::drive {
namespace {

constexpr const char* kPan = "https://pan.baidu.com";
constexpr const char* kEmulator = "http://127.0.0.1:4567";

// link | written | id | code, in UTF-8, so a failure reads as the case does.
std::vector<std::string> read(const std::string& utf8, const char* base) {
    std::vector<std::string> out;
    for (const FoundShareLink& l : readShareLinks(fromUtf8(utf8), base))
        out.push_back(toUtf8(l.link) + " | " + toUtf8(l.written) + " | " + l.id + " | " + l.code);
    return out;
}

TEST(ShareLinkReader, ReadsWhatUsersPaste) {
    struct Case {
        const char* base;
        std::string text;
        std::vector<std::string> links;
    };
    const std::string long1 = "1Ab_Cd-Ef0123456789xyzW";  // "1" and 22 characters
    const Case cases[] = {
        {kPan,
         "https://pan.baidu.com/s/1abc?pwd=ab12",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc?pwd=ab12 | 1abc | ab12"}},
        {kPan,
         "链接：https://pan.baidu.com/s/1abc 提取码：ab12",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | ab12"}},
        {kPan,
         "通过网盘分享的文件：x.zip\n链接: https://pan.baidu.com/s/" + long1 +
             "?pwd=ab12 提取码: ab12\n--来自百度网盘超级会员v5的分享",
         {"https://pan.baidu.com/s/" + long1 + " | https://pan.baidu.com/s/" + long1 + "?pwd=ab12 | " +
          long1 + " | ab12"}},
        // The code after a space; http and another host of the drive.
        {kPan,
         "http://yun.baidu.com/s/1abc ab12",
         {"http://yun.baidu.com/s/1abc | http://yun.baidu.com/s/1abc | 1abc | ab12"}},
        {kPan,
         "https://pan.baidu.com/s/1abc　　AB12",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | AB12"}},
        // Every marker, with either colon and spaces or none.
        {kPan,
         "https://pan.baidu.com/s/1abc 密码 : ab12",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | ab12"}},
        {kPan,
         "https://pan.baidu.com/s/1abc，访问码：ab12",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | ab12"}},
        {kPan,
         "https://pan.baidu.com/s/1abc 提取:ab12。",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | ab12"}},
        // The surl form names the id without its "1".
        {kPan,
         "https://pan.baidu.com/share/init?surl=abcDEF&pwd=x9y8",
         {"https://pan.baidu.com/share/init?surl=abcDEF | "
          "https://pan.baidu.com/share/init?surl=abcDEF&pwd=x9y8 | "
          "1abcDEF | x9y8"}},
        {kPan,
         "见https://pan.baidu.com/share/link?shareid=123&uk=456。",
         {"https://pan.baidu.com/share/link?shareid=123&uk=456 | "
          "https://pan.baidu.com/share/link?shareid=123&uk=456 |  | "}},
        // Trailing punctuation stays out; a code of other than four characters is none.
        {kPan,
         "(https://pan.baidu.com/s/1abc);",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | "}},
        {kPan,
         "https://pan.baidu.com/s/1abc 提取码: abcde",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | "}},
        {kPan,
         "https://pan.baidu.com/s/1abc?pwd=abc",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc?pwd=abc | 1abc | "}},
        // Another address after the link is no code.
        {kPan,
         "https://pan.baidu.com/s/1abc http://example.com",
         {"https://pan.baidu.com/s/1abc | https://pan.baidu.com/s/1abc | 1abc | "}},
        {kPan,
         "HTTPS://PAN.BAIDU.COM/s/1abc",
         {"HTTPS://PAN.BAIDU.COM/s/1abc | HTTPS://PAN.BAIDU.COM/s/1abc | 1abc | "}},
        // A block: each link takes the code written before the next one.
        {kPan,
         "a https://pan.baidu.com/s/1aaa 提取码: aa11\nb https://pan.baidu.com/s/1bbb\nc "
         "https://pan.baidu.com/s/1ccc?pwd=cc33",
         {"https://pan.baidu.com/s/1aaa | https://pan.baidu.com/s/1aaa | 1aaa | aa11",
          "https://pan.baidu.com/s/1bbb | https://pan.baidu.com/s/1bbb | 1bbb | ",
          "https://pan.baidu.com/s/1ccc | https://pan.baidu.com/s/1ccc?pwd=cc33 | 1ccc | cc33"}},
        // Not the drive's.
        {kPan,
         "https://example.com/s/1abc https://pan.baidu.com.example.com/s/1abc https://xbaidu.com/s/1abc",
         {}},
        {kPan, "https://pan.baidu.com/s/ https://pan.baidu.com/share/link?shareid=1 提取码: ab12", {}},
        // The emulator: its host and port only.
        {kEmulator,
         "链接: http://127.0.0.1:4567/s/1p12 密码: ab12",
         {"http://127.0.0.1:4567/s/1p12 | http://127.0.0.1:4567/s/1p12 | 1p12 | ab12"}},
        {kEmulator, "http://127.0.0.1:9999/s/1p12 http://127.0.0.1/s/1p12 https://pan.baidu.com/s/1p12", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text, c.base), c.links) << c.text;
}

TEST(ShareLinkReader, LooksOnlyWhereACharacterStarts) {
    // 0xB0 0x68 is one GB18030 character: its trail byte is no "h" of "https".
    EXPECT_TRUE(readShareLinks("\xB0https://pan.baidu.com/s/1abc", kPan).empty());
    EXPECT_EQ(readShareLinks("\xB0\xA1https://pan.baidu.com/s/1abc", kPan).size(), 1u);
}

}  // namespace
}  // namespace tarv::drive
