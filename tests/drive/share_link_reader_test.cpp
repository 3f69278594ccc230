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

// Blocks of several lines mixing the drive's links with other sites' links: every code stays
// with the link it was written after, and one written after another site's link goes with
// that link, not to the drive link before it.
TEST(ShareLinkReader, EachCodeStaysWithItsOwnLink) {
    struct Case {
        std::string text;
        std::vector<std::string> links;
    };
    const std::string a = "https://pan.baidu.com/s/1aaa";
    const std::string b = "https://pan.baidu.com/share/link?shareid=3100000003&uk=42";
    const std::string foreign = "https://example.com/s/1xyz";
    const auto row = [](const std::string& link, const std::string& id, const std::string& code) {
        return link + " | " + link + " | " + id + " | " + code;
    };
    const Case cases[] = {
        // A code on the line below its link.
        {a + "\n提取码: aa11", {row(a, "1aaa", "aa11")}},
        {a + "\n\n  密码：aa11\n", {row(a, "1aaa", "aa11")}},
        // Another site's link between: its code goes with it.
        {b + "\n" + foreign + " 密码: rr22", {row(b, "", "")}},
        {b + "\n" + foreign + "\n密码: rr22", {row(b, "", "")}},
        {a + " " + foreign + " 提取码：rr22", {row(a, "1aaa", "")}},
        {a + " http://example.com rr22", {row(a, "1aaa", "")}},
        // Any address ends the search, also one of the drive's hosts that is no share link.
        {a + "\nhttps://pan.baidu.com/disk/home 提取码: rr22", {row(a, "1aaa", "")}},
        // Codes of the drive's links on either side of another site's link.
        {a + " 提取码: aa11\n" + foreign + " 提取码: rr22\n" + b + "\n提取码: bb22",
         {row(a, "1aaa", "aa11"), row(b, "", "bb22")}},
        {a + "\n" + foreign + "?pwd=rr22\n" + b + " bb22", {row(a, "1aaa", ""), row(b, "", "bb22")}},
        // A code after the link on its own line wins over a later one.
        {a + " aa11\n提取码: zz99", {row(a, "1aaa", "aa11")}},
        // A drive link inside another site's address still counts, and takes what follows it.
        {"https://example.com/go?to=" + a + " 提取码: aa11", {row(a, "1aaa", "aa11")}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text, kPan), c.links) << c.text;
}

// Where a link and its code stand, so that a reader of lines can tell which line a code is on.
TEST(ShareLinkReader, SaysWhereTheLinkAndItsCodeStand) {
    const Text text = fromUtf8(
        "x https://pan.baidu.com/s/1aaa?pwd=aa11\nhttps://pan.baidu.com/s/1bbb\n提取码: bb22 "
        "https://pan.baidu.com/s/1ccc");
    const auto links = readShareLinks(text, kPan);
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].at, 2u);
    EXPECT_EQ(text.substr(links[0].codeAt, 4), "aa11");
    EXPECT_EQ(text.substr(links[1].at, 8), "https://");
    EXPECT_EQ(text.substr(links[1].codeAt, 4), "bb22");
    EXPECT_GT(links[1].codeAt, text.find('\n', links[1].at));
    EXPECT_EQ(links[2].codeAt, Text::npos);
}

TEST(ShareLinkReader, LooksOnlyWhereACharacterStarts) {
    // 0xB0 0x68 is one GB18030 character: its trail byte is no "h" of "https".
    EXPECT_TRUE(readShareLinks("\xB0https://pan.baidu.com/s/1abc", kPan).empty());
    EXPECT_EQ(readShareLinks("\xB0\xA1https://pan.baidu.com/s/1abc", kPan).size(), 1u);
    // A lead byte without its trail is a byte of its own: the line end after it stays one.
    for (const char* stray : {"\x81", "\x81\x30"}) {
        const auto links = readShareLinks(
            std::string("https://pan.baidu.com/s/1abc") + stray + "\nhttps://pan.baidu.com/s/1def", kPan);
        ASSERT_EQ(links.size(), 2u) << "after " << stray;
    }
}

}  // namespace
}  // namespace tarv::drive
