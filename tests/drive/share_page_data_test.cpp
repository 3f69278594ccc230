// The share page's embedded data in every form the drive has served.
#include "drive/share_page_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarv::drive {
namespace {

using Kind = SharePageData::Kind;

std::vector<std::string> idsOf(const std::vector<ShareEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(e.fsId);
    return ids;
}

TEST(SharePageData, ReadsEveryFormWithTheExactDigitsOfItsIds) {
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> ids;
    };
    const std::string files =
        R"([{"fs_id":9223372036854775809,"isdir":0,"path":"\/a\/1.dat","server_filename":"1.dat"},)"
        R"({"fs_id":"18446744073709551615","isdir":"1","path":"\/a\/b","server_filename":"b"}])";
    const std::vector<std::string> both{"9223372036854775809", "18446744073709551615"};
    const std::string fields =
        R"("loginstate":1,"uk":1100000001,"shareid":3100000201,"share_uk":"1000000001",)";
    const Case cases[] = {
        {"mset", "<script>locals.mset({" + fields + R"("file_list":)" + files + "});</script>", both},
        {"setData",
         "<script>yunData.setData({" + fields + R"("file_list":{"errno":0,"list":)" + files + "}});</script>",
         both},
        {"try", "<script>try { {" + fields + R"("file_list":)" + files + "}; } catch(e){}</script>", both},
        {"try after another try",
         "<script>try { x(); } catch(e){}</script><script>try {\n {" + fields + R"("file_list":)" + files +
             "};\n} catch(e){}</script>",
         both},
        {"bare", "<script>var x = 1; " + fields + R"("file_list":)" + files + ";</script>", both},
        {"a brace inside a name",
         R"(locals.mset({"shareid":7,"share_uk":"8","file_list":[{"fs_id":1,"server_filename":"}{\"x"}]});)",
         {"1"}},
    };
    for (const Case& c : cases) {
        const SharePageData data = readSharePageData(c.page);
        EXPECT_EQ(data.kind, Kind::Files) << c.name;
        EXPECT_EQ(idsOf(data.entries), c.ids) << c.name;
        if (c.ids.size() == 2) {
            EXPECT_EQ(data.shareid, "3100000201") << c.name;
            EXPECT_EQ(data.shareUk, "1000000001") << c.name << ": the sharer, not the visitor";
            EXPECT_EQ(data.entries[0].path, "/a/1.dat") << c.name;
            EXPECT_FALSE(data.entries[0].isDir) << c.name;
            EXPECT_TRUE(data.entries[1].isDir) << c.name;
        }
    }
}

TEST(SharePageData, ErrorPagesAreAGoneShareNotAReadFailure) {
    struct Case {
        const char* page;
        Kind kind;
        const char* reason;
    };
    const Case cases[] = {
        {R"(<div class="error-404">啊哦</div>)", Kind::Gone, "error-404"},
        {R"(<div id="platform-non-found"></div>)", Kind::Gone, "platform-non-found"},
        {"<title>百度网盘-链接不存在</title>", Kind::Gone, "链接不存在"},
        {R"(<script>locals.mset({"errortype":0,"errno":-21});</script>)", Kind::Gone, "errno -21"},
        {R"(<script>locals.mset({"errortype":"1","loginstate":1});</script>)", Kind::Gone, "errortype 1"},
        {"<html><body>hello</body></html>", Kind::Unreadable, ""},
        {"", Kind::Unreadable, ""},
        // An id too long for 64 bits would have lost digits: the entry does not count, and a
        // page without a usable entry is listed instead.
        {R"(locals.mset({"shareid":1,"share_uk":"2","file_list":[{"fs_id":123456789012345678901}]});)",
         Kind::Ids, ""},
        {R"(locals.mset({"shareid":1,"share_uk":"2","file_list":[{"fs_id":"000000000000000000001"}]});)",
         Kind::Ids, ""},
        {R"(locals.mset({"shareid":1,"share_uk":-2,"file_list":[{"fs_id":3}]});)", Kind::Unreadable, ""},
        {R"(locals.mset({"shareid":1,"share_uk":"2","file_list":[{"fs_id":-3}]});)", Kind::Ids, ""},
        // Quoted, it is no id the drive could have issued either.
        {R"(locals.mset({"shareid":1,"share_uk":"2","file_list":[{"fs_id":"18446744073709551616"}]});)",
         Kind::Ids, ""},
        {R"(locals.mset({"shareid":1,"share_uk":"2","file_list":[{"fs_id":"12a"}]});)", Kind::Ids, ""},
        // The newest page names the share and lists nothing: it is listed by its ids.
        {R"(locals.mset({"shareid":1,"share_uk":"2"});)", Kind::Ids, ""},
        {R"(try { {"username":"u","bdstoken":"t","loginstate":1,"shareid":7,"share_uk":"8"}; } catch(ex){})",
         Kind::Ids, ""},
        // A locked share served as 200: its code is wanted, even where the page names the share.
        {R"(<form class="verify-form"></form>)", Kind::Locked, ""},
        {"<div>请输入提取码</div>", Kind::Locked, ""},
        {R"(locals.mset({"shareid":1,"share_uk":"2","accesscode":""});)", Kind::Locked, ""},
        // The error page's title asks for the code too; its marker says the share is gone.
        {R"(<title>百度网盘 请输入提取码</title><div class="error-404"></div>)", Kind::Gone, "error-404"},
    };
    for (const Case& c : cases) {
        const SharePageData data = readSharePageData(c.page);
        EXPECT_EQ(data.kind, c.kind) << c.page;
        EXPECT_EQ(data.reason, c.reason) << c.page;
        if (c.kind == Kind::Ids) {
            EXPECT_TRUE(data.entries.empty()) << c.page;
        }
    }
}

TEST(SharePageData, TheListingAnswerKeepsItsErrnoAndIds) {
    const ShareListPage ok =
        readShareListAnswer(R"({"errno":0,"list":[{"fs_id":"9223372036854775810","isdir":"0"}]})");
    EXPECT_TRUE(ok.read);
    EXPECT_EQ(ok.errnoText, "0");
    EXPECT_EQ(idsOf(ok.entries), std::vector<std::string>{"9223372036854775810"});
    EXPECT_EQ(ok.shareid, "");
    const ShareListPage named = readShareListAnswer(R"({"errno":0,"list":[],"share_id":77,"uk":"88"})");
    EXPECT_EQ(named.shareid, "77");
    EXPECT_EQ(named.shareUk, "88");
    const ShareListPage refused = readShareListAnswer(R"({"errno":2,"request_id":1})");
    EXPECT_TRUE(refused.read);
    EXPECT_EQ(refused.errnoText, "2");
    EXPECT_FALSE(readShareListAnswer("<html>").read);
}

TEST(JsonValueAt, EndsWhereTheValueEnds) {
    EXPECT_EQ(jsonValueAt(R"(x{"a":"}"}y)", 1), R"({"a":"}"})");
    EXPECT_EQ(jsonValueAt(R"([1,[2]],3)", 0), "[1,[2]]");
    EXPECT_EQ(jsonValueAt(R"("a\"b",)", 0), R"("a\"b")");
    EXPECT_EQ(jsonValueAt("12345,", 0), "12345");
    EXPECT_EQ(jsonValueAt("{open", 0), "");
    EXPECT_EQ(jsonValueAt("", 0), "");
}

}  // namespace
}  // namespace tarv::drive
