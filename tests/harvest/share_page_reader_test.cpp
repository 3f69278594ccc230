#include "harvest/share_page_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/encoding.h"
#include "text/json_object.h"
#include "text/text_ops.h"

using namespace tarv;
using harvest::sharePageOf;

namespace {

// What a record gives through the general JSON document: a string title as the sharer wrote
// it, its escapes decoded; any other title as the document writes it less its quotes; the
// share time as written.
std::pair<Text, Text> throughTheDocument(const std::string& record) {
    JsonObject o;
    EXPECT_TRUE(o.parse(record));
    const Text title =
        o.typeOf("title") == kJsonString ? o.getValue("title") : replaceText(o.getValue("title", true), "\"");
    return {title, o.getValue("feed_time", true)};
}

// Titles and times of every kind the records may hold: the page reader gives exactly what the
// document would, whichever way it reads them.
TEST(SharePageReader, RowsAreTheDocumentsWhateverTheTitleAndTime) {
    const std::vector<std::string> members = {
        R"("title":"文件 1.dat","feed_time":1420070400000)",
        R"("title":"plain ascii","feed_time":0)",
        R"("title":"say \"hi\"","feed_time":1)",
        R"("title":"back\\slash","feed_time":-5)",
        R"("title":"tab\there\nline","feed_time":2)",
        R"("title":"\u200bzero width\ufeff","feed_time":3)",
        R"("title":"soft\u00adhyphen \u00e9","feed_time":4)",
        R"("title":"emoji \ud83d\ude00 и ё","feed_time":5)",
        R"("title":"escaped \u6587\u4ef6","feed_time":1.5)",
        R"("title":"big time","feed_time":12345678901234567890123)",
        R"("title":"time as text","feed_time":"1420070400000")",
        R"("title":{"nested":"x"},"feed_time":[1,2])",
        R"("title":null,"feed_time":true)",
        R"("title":"first","title":"last","feed_time":1,"feed_time":2)",
        R"("feed_time":7)",
        R"("title":"no time")",
        R"("other":{"title":"inner","feed_time":9},"title":"outer")",
    };
    std::string records;
    for (const std::string& m : members) {
        if (!records.empty()) records += ',';
        records += R"({"shareid":"123","uk":456,)" + m + "}";
    }
    const harvest::SharePage page = sharePageOf(fromUtf8("yunData = {\"records\":[" + records + "]};"));
    ASSERT_EQ(page.shares.size(), members.size());
    EXPECT_EQ(page.skipped, 0);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto [title, time] = throughTheDocument(R"({"shareid":"123","uk":456,)" + members[i] + "}");
        EXPECT_EQ(page.shares[i].title, title) << members[i];
        EXPECT_EQ(page.shares[i].feedTime, time) << members[i];
        EXPECT_EQ(page.shares[i].shareId, "123");
        EXPECT_EQ(page.shares[i].owner, "456");
    }
}

// The single-pass scanner reads records as the strict parser does, and leaves what it is not
// sure of to it: records that parse or not in every way the grammar allows.
TEST(SharePageReader, TheScannerGivesWhatTheStrictParserGives) {
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    const std::vector<std::string> records = {
        R"({"shareid":"1","uk":2,"title":"a","feed_time":3})",
        R"( { "shareid" : 1 , "uk" :	2 ,
 "title" : "spaced" , "feed_time" : 4 } )",
        R"({})",
        R"({"shareid":1,"uk":2})",
        R"({"shareid":1,"uk":2,"title":"x",})",
        R"({"shareid":1,"uk":2,"title":"x" "feed_time":1})",
        R"({"shareid":1,"uk":2,"title":'x'})",
        R"({"shareid":1,"uk":2,"feed_time":-0})",
        R"({"shareid":1,"uk":2,"feed_time":-12})",
        R"({"shareid":1,"uk":2,"feed_time":01})",
        R"({"shareid":1,"uk":2,"feed_time":-})",
        R"({"shareid":1,"uk":2,"feed_time":123456789012345678})",
        R"({"shareid":1,"uk":2,"feed_time":1234567890123456789})",
        R"({"shareid":1,"uk":2,"feed_time":18446744073709551616})",
        R"({"shareid":1,"uk":2,"feed_time":1e400})",
        R"({"shareid":1,"uk":2,"other":1e400})",
        R"({"shareid":1,"uk":2,"other":1.})",
        R"({"shareid":1,"uk":2,"feed_time":2.5e3})",
        R"({"shareid":1,"uk":2,"feed_time":1x})",
        R"({"shareid":1,"uk":2,"title":"\u4e2d\u6587 \/ \b"})",
        R"({"shareid":1,"uk":2,"title":"\ud83d\ude00"})",
        R"({"shareid":1,"uk":2,"title":"\ud83d"})",
        R"({"shareid":1,"uk":2,"title":"\ude00"})",
        R"({"shareid":1,"uk":2,"title":"\ud83d\u0041"})",
        R"({"shareid":1,"uk":2,"title":"\u00"})",
        R"({"shareid":1,"uk":2,"title":"\uD83D\uDE00\u0000"})",
        R"({"shareid":1,"uk":2,"title":"\x"})",
        "{\"shareid\":1,\"uk\":2,\"title\":\"tab\there\"}",
        "{\"shareid\":1,\"uk\":2,\"title\":\"del\x7f\"}",
        R"({"shareid":1,"uk":2,"ti\u0074le":"escaped name"})",
        R"({"sha\u0072eid":5,"uk":2,"title":"escaped id name"})",
        R"({"shareid":1,"uk":2,"title":"t","nested":{"k\u0041":[true,false,null,{"a":[]}]}})",
        R"({"shareid":1,"uk":2,"title":"t","bad":tru})",
        R"({"shareid":1,"uk":2,"title":"t","bad":nul})",
        R"({"shareid":1,"uk":2,"title":"t","list":[1,]})",
        R"({"shareid":1,"uk":2,"title":"t","deep":)" + deep + "}",
        R"({"shareid":1,"uk":2,"title":"t","shareid":"9","uk":"8"})",
        R"({"shareid":{"a":1},"uk":2,"title":"t"})",
        R"({"shareid":1,"uk":2,"title":["t"],"feed_time":"5"})",
        R"({"shareid":1,"uk":2,"title":"t","feed_time":5,"title":7})",
        "\xEF\xBB\xBF{\"shareid\":1,\"uk\":2,\"title\":\"after a BOM\"}",
        R"([{"shareid":1,"uk":2}])",
        R"("shareid")",
        R"(17)",
        R"({"shareid":1,"uk":2,"title":"unended)",
    };
    for (const std::string& record : records) {
        for (const std::string& body :
             {"yunData = {\"records\":[" + record + "]};",
              "yunData = {\"records\":[" + record + R"(,{"shareid":7,"uk":8,"title":"next"}]};)"}) {
            EXPECT_TRUE(harvest::sharePageOfBody(body) == harvest::sharePageOfBodyStrict(body)) << body;
        }
    }
}

// What the reader gives for a page's bytes alone, by either of its ways and as its text:
// whether the page holds a records array, its rows and the records that gave none.
TEST(SharePageReader, ABodyGivesItsRecords) {
    using harvest::ShareRecord;
    const std::string a = R"({"shareid":11,"uk":"22","title":"a","feed_time":3})";
    const ShareRecord rowA{"a", "3", "11", "22"};
    struct Case {
        const char* what;
        std::string body;
        harvest::SharePage page;
    };
    const std::vector<Case> cases = {
        {"empty body", "", {}},
        {"no records", "<html>no records here</html>", {}},
        {"records not an array", R"(x = {"records":{}})", {}},
        {"empty array", R"(x = {"records": [ ] })", {true, {}, 0}},
        {"one record", R"(x = {"records":[)" + a + "]}", {true, {rowA}, 0}},
        {"blanks around records",
         "x = {\"records\":\n[ " + a + " ,\r\n\t" + a + " ]}",
         {true, {rowA, rowA}, 0}},
        {"ids not digits",
         R"(x = {"records":[{"shareid":"1x","uk":2},)" + a + R"(,{"shareid":-1,"uk":2}]})",
         {true, {rowA}, 2}},
        {"no ids", R"(x = {"records":[{"title":"t"}]})", {true, {}, 1}},
        {"not an object", R"(x = {"records":[[1],"s",7,)" + a + "]}", {true, {rowA}, 3}},
        {"escaped and bracketed title",
         R"(x = {"records":[{"shareid":1,"uk":2,"title":"say \"hi\" ]}],","feed_time":4}]})",
         {true, {{"say \"hi\" ]}],", "4", "1", "2"}}, 0}},
        {"title not a string",
         R"(x = {"records":[{"shareid":1,"uk":2,"title":{"k":"v"}}]})",
         {true, {{"{k:v}", "", "1", "2"}}, 0}},
        {"UTF-8 title",
         R"(x = {"records":[{"shareid":1,"uk":2,"title":"电影"}]})",
         {true, {{fromUtf8("电影"), "", "1", "2"}}, 0}},
        {"GB18030 title",
         fromUtf8(R"(x = {"records":[{"shareid":1,"uk":2,"title":"电影"}]})"),
         {true, {{fromUtf8("电影"), "", "1", "2"}}, 0}},
        {"cut at a NUL",
         std::string(R"(x = {"records":[)") + a + std::string(",\0", 2) + a + "]}",
         {true, {rowA}, 0}},
        {"ends inside a record",
         R"(x = {"records":[)" + a + R"(,{"shareid":2,"uk":3,"title":"half)",
         {true, {rowA}, 0}},
        {"no comma between records", R"(x = {"records":[)" + a + " " + a + "]}", {true, {rowA}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(harvest::sharePageOfBody(c.body) == c.page);
        EXPECT_TRUE(harvest::sharePageOfBodyStrict(c.body) == c.page);
        EXPECT_TRUE(sharePageOf(pageToText(valueToText(c.body))) == c.page);
    }
}

// A record that is not an object, does not parse or has no usable ids is skipped on its own.
TEST(SharePageReader, BadRecordsAreSkippedAndCounted) {
    const harvest::SharePage page = sharePageOf(
        R"(x = {"records":[{"shareid":1,"uk":2,"title":"a"},[1,2],{"shareid":1,"uk":2,"title":},)"
        R"({"shareid":"1x","uk":2,"title":"b"},{"shareid":3,"uk":4,"title":"c","feed_time":9}]})");
    ASSERT_EQ(page.shares.size(), 2U);
    EXPECT_EQ(page.skipped, 3);
    EXPECT_EQ(page.shares[0].title, "a");
    EXPECT_EQ(page.shares[1].title, "c");
    EXPECT_EQ(page.shares[1].feedTime, "9");
}

// A page in GB18030 reads as the same page in UTF-8.
TEST(SharePageReader, Gb18030PageReadsAsItsUtf8) {
    const std::string utf8 = R"(x = {"records":[{"shareid":1,"uk":2,"title":"高清合集 ①","feed_time":3}]})";
    const harvest::SharePage fromGb = sharePageOf(fromUtf8(utf8));
    ASSERT_EQ(fromGb.shares.size(), 1U);
    EXPECT_EQ(fromGb.shares[0].title, fromUtf8("高清合集 ①"));
}

// A page whose GB18030 text is also valid UTF-8 by chance ("谁" is CB AD) is still read as
// GB18030: its title comes out as written, by either reader.
TEST(SharePageReader, ATextThatLooksLikeUtf8IsStillGb18030) {
    const std::string body =
        R"(yunData = {"records":[{"shareid":"11","uk":22,"title":"谁","feed_time":3}]};)";
    const Text text = pageToText(valueToText(body));
    ASSERT_TRUE(isValidUtf8(std::string_view(text).substr(text.find("records"))));
    for (const harvest::SharePage& page : {sharePageOf(text), harvest::sharePageOfBody(body)}) {
        ASSERT_EQ(page.shares.size(), 1u);
        EXPECT_EQ(page.shares[0].title, fromUtf8("谁"));
    }
}

// A drive's answer read straight from its bytes gives the rows its text would: UTF-8 pages of
// every kind, the ones only the way through GB18030 reads right, and pages that are not UTF-8.
TEST(SharePageReader, AnswerReadsAsItsText) {
    const auto records = [](const std::string& titles) {
        return R"({"shareid":"11","uk":22,"title":)" + titles + R"(,"feed_time":3},)" +
               R"({"shareid":"12","uk":22,"title":"第二 \u6587","feed_time":4},[1],{"shareid":"x","uk":1})";
    };
    const std::vector<std::string> bodies = {
        "yunData = {\"records\":[" + records(R"("高清合集 ①")") + "]};",
        "yunData = {\"records\":[" + records(R"("plain")") + "]};",
        "yunData = {\"records\":[" + records(R"("谁")") + "]};",
        "yunData = {\"records\":[" + records(R"("谁人 电影")") + "]};",
        R"(yunData = {"records":[{"shareid":"11","uk":22,"title":"谁","feed_time":3}]};)",
        "yunData = {\"records\":[" + records("\"\xEE\x9E\x8D private\"") + "]};",
        "yunData = {\"records\":[" + records(R"("emoji 😀 и ё ￥")") + "]};",
        "yunData = {\"records\":[" + records(R"("say \"hi\"\t")") + "]};",
        toUtf8("\x81\x72") + "ecords\":[{\"shareid\":1,\"uk\":2,\"title\":\"early\"}], \"records\":[" +
            records(R"("real")") + "]}",
        "yunData = {\"records\":[" + records(R"("cut")") + std::string("]}\0{\"records\":[]}", 16),
        fromUtf8("yunData = {\"records\":[" + records(R"("本是 GB18030")") + "]};"),
        "yunData = {\"records\":[" + records(R"("half)") + "]",
        "yunData = {\"records\":{}}",
        "no records here 电影",
        "",
    };
    for (const std::string& body : bodies) {
        EXPECT_TRUE(harvest::sharePageOfBody(body) == sharePageOf(pageToText(valueToText(body)))) << body;
    }
}

}  // namespace
