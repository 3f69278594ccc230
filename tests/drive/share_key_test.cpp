// Which links name the same share: the rule the paste, the import, the fetch and a run
// use to leave out a share the list or the run has already.
#include "drive/share_key.h"

#include "drive/classic_endpoints.h"

#include <gtest/gtest.h>

#include <string>

#include "text/encoding.h"

namespace tarv::drive {
namespace {

constexpr std::string_view kBase = "https://pan.baidu.com";

TEST(ShareKey, LinksOfOneShareMeetAndOthersDoNot) {
    struct Case {
        const char* name;
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"the same short link", "https://pan.baidu.com/s/1abc", "https://pan.baidu.com/s/1abc", true},
        {"with and without its code", "https://pan.baidu.com/s/1abc?pwd=ab12", "https://pan.baidu.com/s/1abc",
         true},
        {"the code written after it", "链接: https://pan.baidu.com/s/1abc 密码: ab12",
         "https://pan.baidu.com/s/1abc 提取码：zz99", true},
        {"short link and its surl form", "https://pan.baidu.com/s/1abc",
         "https://pan.baidu.com/share/init?surl=abc", true},
        {"another host of the drive, other scheme", "https://pan.baidu.com/s/1abc",
         "http://yun.baidu.com/s/1abc", true},
        {"ids differ in case", "https://pan.baidu.com/s/1abc", "https://pan.baidu.com/s/1ABC", false},
        {"other short ids", "https://pan.baidu.com/s/1abc", "https://pan.baidu.com/s/1abd", false},
        {"shareid and uk", "https://pan.baidu.com/share/link?shareid=12&uk=34",
         "https://pan.baidu.com/share/link?uk=34&shareid=12", true},
        {"same shareid, other uk", "https://pan.baidu.com/share/link?shareid=12&uk=34",
         "https://pan.baidu.com/share/link?shareid=12&uk=35", false},
        {"shareid and uk against a short link", "https://pan.baidu.com/share/link?shareid=12&uk=34",
         "https://pan.baidu.com/s/112", false},
    };
    for (const Case& c : cases) {
        const std::string a = shareKeyOf(fromUtf8(c.a), kBase);
        const std::string b = shareKeyOf(fromUtf8(c.b), kBase);
        EXPECT_FALSE(a.empty()) << c.name;
        EXPECT_EQ(a == b, c.same) << c.name << ": " << a << " / " << b;
    }
}

// The fetch names its rows' shares by their ids: the same key their links give.
TEST(ShareKey, AFetchedRowsIdsNameItsLinksShare) {
    const std::string base = "https://pan.baidu.com";
    for (const auto& [shareid, uk] : {std::pair{"3100000042", "1000000001"}, std::pair{"1", "2"}})
        EXPECT_EQ(shareKeyOf(classic::shareLinkAddress(base, shareid, uk), base), shareKeyOfIds(shareid, uk));
}

TEST(ShareKey, TextWithoutALinkOfTheDriveNamesNoShare) {
    for (const char* text : {"", "没有链接", "https://example.com/s/1abc", "https://pan.baidu.com/disk/home"})
        EXPECT_EQ(shareKeyOf(fromUtf8(text), kBase), "") << text;
}

}  // namespace
}  // namespace tarv::drive
