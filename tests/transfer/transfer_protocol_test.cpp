#include "transfer/classic_transfer.h"

#include <gtest/gtest.h>

#include <string>

#include "net/web_request.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::transfer {
namespace {

TEST(TransferBody, EncodesAsTheDrivesWebClient) {
    EXPECT_EQ(transferBody(TXT("/电影/a b.mp4"), "rorav_1222", false),
              "filelist=%5B%22%2F%E7%94%B5%E5%BD%B1%2Fa+b.mp4%22%5D&path=%2Frorav_1222");
    EXPECT_EQ(transferBody("/x", "", false), "filelist=%5B%22%2Fx%22%5D&path=%2F");
    EXPECT_EQ(transferBody("/a_(1)*.txt", "f", true), "filelist=%5B%22%2Fa_(1)*.txt%22%5D&path=%2Ff");
}

TEST(TransferBody, KeepsSeparatorsOfPathAndFolderEncoded) {
    // A file named like this would otherwise split the body into two fields.
    EXPECT_EQ(transferBody("/Tom & Jerry=1.mp4", "a&b=c", false),
              "filelist=%5B%22%2FTom+%26+Jerry%3D1.mp4%22%5D&path=%2Fa%26b%3Dc");
}

TEST(TransferBody, AtSignAndMiddleDot) {
    EXPECT_EQ(transferBody("/a@b", "f", false), "filelist=%5B%22%2Fa%40b%22%5D&path=%2Ff");
    EXPECT_EQ(transferBody("/a@b", "f", true), "filelist=%5B%22%2Fa@b%22%5D&path=%2Ff");
    EXPECT_EQ(transferBody("/au00b7b", "u00b7", false), "filelist=%5B%22%2Fa%C2%B7b%22%5D&path=%2F%C2%B7");
}

TEST(SharedFilePath, ReadsThePathOfTheEmbeddedData) {
    const Text page =
        "<script>yunData.setData({\"shareid\":1,\"path\":\"\\/\\u7535\\u5f71\\/a\\u00b7b.mp4\","
        "\"uk\":2,\"XDUSS\":\"x\"});</script>";
    EXPECT_EQ(sharedFilePath(page), TXT("/电影/au00b7b.mp4"));
    EXPECT_EQ(sharedFilePath("no data here"), "");
    EXPECT_EQ(sharedFilePath("yunData.setData({\"path\":\"/a\"}"), "");  // no end marker
}

// The body keeps the page's bytes; the folder listing names the file as the page means it.
TEST(SharedFilePath, DecodedAsTheFolderListingNamesIt) {
    struct Case {
        Text page, sent, named;
    };
    const auto page = [](const std::string& path) {
        return "<script>yunData.setData({\"shareid\":1,\"path\":\"" + path + "\",\"XDUSS\":\"x\"});</script>";
    };
    const Case cases[] = {
        {page(R"(\/\u7535\u5f71\/a\u00b7b.mp4)"), TXT("/电影/au00b7b.mp4"), TXT("/电影/a·b.mp4")},
        {page(R"(\/f00 \u6587\u4ef6\u00b70.mp4)"), TXT("/f00 文件u00b70.mp4"), TXT("/f00 文件·0.mp4")},
        {page(R"(\/say \"hi\" back\\slash)"), "/say ", "/say \"hi\" back\\slash"},
        {page(R"(\/\ud83d\ude00.txt)"), TXT("/😀.txt"), TXT("/😀.txt")},
        {page("/plain.txt"), "/plain.txt", "/plain.txt"},
        {"yunData.setData({\"path\":\"/never closed", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sharedFilePath(c.page), c.sent) << c.page;
        EXPECT_EQ(sharedFilePathDecoded(c.page), c.named) << c.page;
    }
}

TEST(ParseProtectedLink, NormalisesTheCell) {
    struct Case {
        Text cell, url, password;
    };
    const Case cases[] = {
        {TXT("链接: http://h/s/1abc 密码: wxyz"), "http://h/s/1abc", "wxyz"},
        {TXT("链接:　http://h/s/1abc　　密码:wxyz "), "http://h/s/1abc", "wxyz"},
        {TXT("下载链接: http://h/s/1abc 密码: wx下载yz"), "http://h/s/1abc", "wxyz"},
        // Only the ASCII colon is known: without "|" the URL is empty.
        {TXT("链接: http://h/s/1abc 密码：wxyz"), "", ""},
        {TXT("http://h/s/1 密码"), "", ""},
    };
    for (const Case& c : cases) {
        const ShareLink link = parseProtectedLink(c.cell);
        EXPECT_EQ(link.url, c.url) << toUtf8(c.cell);
        EXPECT_EQ(link.password, c.password) << toUtf8(c.cell);
    }
}

TEST(MergeShareCookie, PutsTheNewPasswordCookieInPlaceOrInFront) {
    struct Case {
        Text login, verify, merged;
    };
    const Case cases[] = {
        {"BDUSS=u; STOKEN=s", "BDCLND=new; ", "BDCLND=new; ;BDUSS=u; STOKEN=s"},
        {"BDCLND=old; BDUSS=u", "BDCLND=new; ", "BDCLND=new;  BDUSS=u"},
        {"BDUSS=u; BDCLND=old;", "BDCLND=new; ", "BDUSS=u; BDCLND=new; "},
        // At the very end, without ";" after it, it is replaced too: the old one would fail.
        {"BDUSS=u; BDCLND=old", "BDCLND=new; ", "BDUSS=u; BDCLND=new; "},
        {"BDUSS=u; BDCLND=", "BDCLND=new; ", "BDUSS=u; BDCLND=new; "},
        {"BDCLND=;BDUSS=u", "BDCLND=new; ", "BDCLND=new; BDUSS=u"},
        {"", "BDCLND=new; ", "BDCLND=new; ;"},
    };
    for (const Case& c : cases) EXPECT_EQ(mergeShareCookie(c.login, c.verify), c.merged) << c.login;
    // A second protected transfer replaces the first one's cookie.
    const Text once = mergeShareCookie("BDUSS=u", "BDCLND=one; ");
    EXPECT_EQ(mergeShareCookie(once, "BDCLND=two; "), "BDCLND=two;  ;BDUSS=u");

    // However many transfers a run makes, the text keeps the length the first merge gave it.
    for (const Text& login : {Text("BDUSS=u"), Text("BDCLND=old; BDUSS=u; STOKEN=s"),
                              Text("BDUSS=u; BDCLND=old"), Text("BDUSS=u; BDCLND=old;")}) {
        Text cookies = mergeShareCookie(mergeShareCookie(login, "BDCLND=000; "), "BDCLND=001; ");
        const Text settled = cookies;
        for (int i = 2; i < 1000; ++i) {
            const Text value = std::to_string(1000 + i).substr(1);  // 002 … 999
            cookies = mergeShareCookie(cookies, "BDCLND=" + value + "; ");
        }
        EXPECT_EQ(cookies, replaceText(settled, "BDCLND=001", "BDCLND=999")) << login;
    }
}

TEST(TransferStatusText, Table) {
    struct Case {
        Text answer, status;
    };
    const Case cases[] = {
        {"{\"errno\":0,\"task_id\":0}", TXT("√转存成功")},
        {"{\"errno\":0}", TXT("×")},  // no comma: code "0", which has no message
        {"{\"errno\":12,\"info\":[]}", TXT("×文件已存在")},
        {"{\"errno\":-9}", TXT("×转存错误")},
        {"{\"errno\":2,", TXT("×转存错误")},
        {"{\"errno\":}", TXT("×转存错误")},
        {"{\"errno\":-62,\"x\":1}", TXT("×转存错误")},
        {"{\"errno\":\"\",\"x\":1}", TXT("×")},
        {"{\"errno\":,\"x\":1}", TXT("×")},  // empty up to ",": the code runs to "}"
        {"{\"errno\":105,\"x\":1}", TXT("×")},
        {"{\"errno\": 12,\"x\":1}", TXT("×")},
        {TXT("文件不存在"), TXT("×文件不存在")},
        {TXT("密码有问题"), TXT("×密码有问题")},
        {TXT("转存错误"), TXT("×转存错误")},
        {"", TXT("×")},
        // A body that is no drive answer is never shown: an error page, a garbled answer.
        {"<html><body><h1>500 Internal Server Error</h1></body></html>", TXT("×转存错误")},
        {"\x01garbled", TXT("×转存错误")},
    };
    for (const Case& c : cases) EXPECT_EQ(transferStatusText(c.answer), c.status) << c.answer;
    EXPECT_TRUE(isTransferSuccess("x errno\":0, y"));
    EXPECT_FALSE(isTransferSuccess("{\"errno\":0}"));
}

TEST(AnswerDetail, TheDrivesErrnoAndWordsOrWhyNoAnswerCame) {
    struct Case {
        Text answer;
        net::RequestResult result;
        Text detail;
    };
    const Case cases[] = {
        {"{\"errno\":0,\"task_id\":0}", {200, ""}, ""},
        {"{\"errno\":12,\"info\":[]}", {200, ""}, "errno 12"},
        {TXT("{\"errno\":-9,\"show_msg\":\"提取码错误\",\"errmsg\":\"x\"}"),
         {200, ""},
         TXT("errno -9：提取码错误")},
        {"{\"errno\":2,\"show_msg\":\" \",\"errmsg\":\"no such share\"}",
         {200, ""},
         TXT("errno 2：no such share")},
        {"{\"errno\":0}", {200, ""}, "errno 0"},  // no comma: not a success
        {"{\"errno\":}", {200, ""}, "errno"},
        {"errno\":5} and more", {200, ""}, "errno 5"},  // not JSON: no words of the drive's
        {"{\"errno\":-6}", {403, ""}, TXT("errno -6，HTTP 403")},
        // An error page: its status, and what it says, not its markup.
        {"<html>500</html>", {500, ""}, TXT("HTTP 500：500")},
        {"<html><head><style>h1{color:red}</style><script>var a = '<b>';</script></head>\r\n"
         "<body><h1>502 Bad&nbsp;Gateway</h1><hr><center>nginx &amp; co</center></body></html>",
         {502, ""},
         TXT("HTTP 502：502 Bad Gateway nginx & co")},
        {"",
         {0, "Failed to connect to 127.0.0.1 port 9", false, net::Failure::Refused},
         TXT("连接被拒绝（Failed to connect to 127.0.0.1 port 9）")},
        {"", {200, ""}, TXT("网盘的回答是空的")},
        // The status cell names only the kind: the detail says what came instead.
        {"<html>a page</html>", {200, ""}, TXT("网盘的回答读不出：a page")},
    };
    for (const Case& c : cases) EXPECT_EQ(answerDetail(c.answer, c.result), c.detail) << c.answer;
}

TEST(ErrnoMessage, Table) {
    for (const char* code : {"", "2", "3", "-6", "-3", "-9", "-62"})
        EXPECT_EQ(errnoMessage(code), TXT("转存错误"));
    EXPECT_EQ(errnoMessage("12"), TXT("文件已存在"));
    for (const char* code : {"0", "1", " 12", "12 ", "-1"}) EXPECT_EQ(errnoMessage(code), "") << code;
}

TEST(TransferTimestamp, MillisecondsOfTheUtcPlus8Clock) {
    // The tests run with TZ=Asia/Shanghai, where this is Unix time in milliseconds.
    const Text stamp = transferTimestamp();
    ASSERT_EQ(stamp.size(), 13u) << stamp;
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
    const long long now = static_cast<long long>(std::time(nullptr)) * 1000;
    const long long value = std::stoll(stamp);
    EXPECT_GE(value, now - 2000);
    EXPECT_LE(value, now + 2000);
}

}  // namespace
}  // namespace tarv::transfer
