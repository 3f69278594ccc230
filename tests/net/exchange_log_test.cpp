// The exchange log a user can send: what each line shows and what it never shows.
#include "net/exchange_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarv::net {
namespace {

TEST(ExchangeLog, TheAddressKeepsItsPathAndHidesTokensKeysCodesAndCookies) {
    struct Case {
        const char* url;
        const char* cookies;
        const char* shown;
    };
    const Case cases[] = {
        {"https://pan.example.com/s/1abc", "", "/s/1abc"},
        {"http://127.0.0.1:8080", "", "/"},
        {"https://pan.example.com/share/"
         "transfer?shareid=1&from=2&bdstoken=abcdef&sekey=k%2B1&channel=chunlei",
         "", "/share/transfer?shareid=1&from=2&bdstoken=…&sekey=…&channel=chunlei"},
        {"https://h/x?randsk=r&logid=l&pwd=ab12&web=1", "", "/x?randsk=…&logid=…&pwd=…&web=1"},
        // A parameter named like a cookie, or holding a cookie's value, is hidden too.
        {"https://h/x?BDUSS=s&a=verylongsessionvalue&web=1", "BDUSS=s; STOKEN=verylongsessionvalue; PANWEB=1",
         "/x?BDUSS=…&a=…&web=1"},
        {"https://h/x?flag&bdstoken=", "", "/x?flag&bdstoken=…"},
        {"https://h/x?a=1#bdstoken=secret", "", "/x?a=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(redactedAddress(c.url, c.cookies), c.shown) << c.url;
}

TEST(ExchangeLog, TheErrnoOfAJsonAnswerOnly) {
    EXPECT_EQ(topLevelErrno(R"({"errno":-6,"list":[{"errno":0}]})"), -6);
    EXPECT_EQ(topLevelErrno(R"( {"errno":"12"})"), 12);
    EXPECT_EQ(topLevelErrno(R"({"list":[{"errno":0}]})"), std::nullopt);
    EXPECT_EQ(topLevelErrno("<html>errno</html>"), std::nullopt);
    EXPECT_EQ(topLevelErrno(R"({"errno":0)"), std::nullopt);
}

// Every line goes to memory (the last ten thousand) and to the file, with the thread's label.
TEST(ExchangeLog, LinesCarryTheirLabelAndTheLastTenThousandStay) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarv_exchange_log_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ExchangeLog log;
    std::string error;
    ASSERT_TRUE(log.writeTo((dir / "run.log").string(), error)) << error;
    {
        const ScopedExchangeLabel label("3", "17");
        log.record({.method = "POST",
                    .url = "https://h/share/transfer?bdstoken=t",
                    .cookies = "BDUSS=x",
                    .status = 200,
                    .driveErrno = 12,
                    .bytes = 64,
                    .milliseconds = 45});
    }
    ExchangeRecord unanswered;
    unanswered.method = "GET";
    unanswered.url = "https://h/s/1a";
    log.record(unanswered);
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(23), "\t3\t17\tPOST\t/share/transfer?bdstoken=…\t200\t12\t64\t45");
    EXPECT_EQ(lines[1].substr(23), "\t-\t-\tGET\t/s/1a\t0\t-\t0\t0");
    EXPECT_EQ(lines[0][4], '-');  // 2027-01-02 11:41:49.123

    for (int i = 0; i < 10005; ++i) {
        unanswered.url = "https://h/" + std::to_string(i);
        log.record(unanswered);
    }
    lines = log.lines();
    ASSERT_EQ(lines.size(), ExchangeLog::kKeptLines);
    EXPECT_NE(lines.front().find("\t/5\t"), std::string::npos) << lines.front();

    const auto written = log.save((dir / "export.log").string(), error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(*written, ExchangeLog::kKeptLines);
    std::ifstream file(dir / "run.log");
    std::stringstream all;
    all << file.rdbuf();
    const std::string fileText = all.str();
    EXPECT_EQ(std::count(fileText.begin(), fileText.end(), '\n'), 10007);
    EXPECT_FALSE(log.save((dir / "missing" / "x.log").string(), error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarv::net
