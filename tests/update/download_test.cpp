#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "emulator.h"
#include "update/download.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

using nlohmann::json;
using platform::Window;

struct Call {
    std::uint32_t total, done, elapsed, received;
};

class Download : public ProgramFolder {
protected:
    void startSite(json update) {
        update["name"] = "Build";
        update["files"] = {{{"name", "Build"}, {"text", std::string(50000, 'x')}},
                           {{"name", "more.txt"}, {"text", std::string(30000, 'y')}}};
        emulator = emulator::DriveEmulator::start({{"update", update}});
    }
    int download(testing::FakeUi& u, const std::string& url, const fs::path& path) {
        return downloadToFile(u, url, path, [this, &u](std::uint32_t t, std::uint32_t d, std::uint32_t e, std::uint32_t r) {
            calls.push_back({t, d, e, r});
            showDownloadProgress(u, t, d, e, r);
        });
    }
    static std::vector<Text> shown(testing::FakeUi& ui, const char* control) {
        std::vector<Text> values;
        for (const auto& [key, value] : ui.textLog())
            if (key == testing::FakeUi::key(Window::Update, control)) values.push_back(value);
        return values;
    }

    std::unique_ptr<emulator::DriveEmulator> emulator;
    std::vector<Call> calls;
};

TEST_F(Download, WritesTheAnswerInChunksWithProgressAfterEach) {
    struct Case {
        bool chunked;
        int pieceSize;
    };
    for (const Case c : {Case{false, 0}, Case{false, 3000}, Case{true, 0}, Case{true, 7000}}) {
        SCOPED_TRACE(std::to_string(c.chunked) + "/" + std::to_string(c.pieceSize));
        startSite({{"chunked", c.chunked}, {"pieceSize", c.pieceSize}});
        calls.clear();
        testing::FakeUi ui;
        const fs::path file = dir / "Build.rar";
        ASSERT_EQ(download(ui, emulator->baseUrl() + "/download/Build.rar", file), 0);
        const std::string archive = emulator->updateArchive();
        EXPECT_EQ(readAll(file), archive);
        EXPECT_TRUE(ui.messages().empty());

        ASSERT_GE(calls.size(), archive.size() / 10240);
        std::uint32_t before = 0;
        for (const Call& call : calls) {
            EXPECT_EQ(call.total, c.chunked ? 0u : archive.size());
            EXPECT_LE(call.done - before, 10240u);
            EXPECT_GT(call.done, before);
            EXPECT_EQ(call.received, call.done);
            EXPECT_GT(call.elapsed, 0u);
            before = call.done;
        }
        EXPECT_EQ(before, archive.size());
        if (c.chunked) {
            for (const Text& t : shown(ui, "标签1")) EXPECT_EQ(t, "0MB");
            for (const Text& t : shown(ui, "标签3")) EXPECT_EQ(t, TXT("已完成：0%"));
            EXPECT_EQ(ui.value(Window::Update, "进度条1"), 0);
        } else {
            EXPECT_EQ(shown(ui, "标签3").back(), TXT("已完成：100%"));
            EXPECT_EQ(ui.value(Window::Update, "进度条1"), 10000);
        }
    }
}

TEST_F(Download, SendsTheFixedHeaderLinesAndBypassesCaches) {
    startSite({});
    ASSERT_EQ(download(ui, emulator->baseUrl() + "/download/Build.rar", dir / "Build.rar"), 0);
    const auto log = emulator->log();
    ASSERT_EQ(log.size(), 1u);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "127.0.0.1:" + std::to_string(emulator->port())},
        {"Accept", "*/*"},
        {"Accept-Language", "zh-cn"},
        {"Accept-Encoding", "gzip, deflate"},
        {"User-Agent", "Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)"},
        {"Pragma", "no-cache"},
        {"Cache-Control", "no-cache"},
    };
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].headers, expected);
}

TEST_F(Download, ErrorAnswerIsSavedLikeAnyOther) {
    startSite({});
    const fs::path file = dir / "Other.rar";
    EXPECT_EQ(download(ui, emulator->baseUrl() + "/download/Other.rar", file), 0);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(readAll(file).empty());
}

TEST_F(Download, FailuresAreReportedAndLeaveTheFileAlone) {
    // A port that is bound but not listening refuses every connection.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/download/a.rar";
    startSite({});

    struct Case {
        std::string url;
        fs::path file;
        const char* message;
    };
    const Case cases[] = {
        {unreachable, dir / "a.rar", "不能打开该URL!"},
        {"", dir / "a.rar", "不能打开该URL!"},
        {"ftp://127.0.0.1/a.rar", dir / "a.rar", "不能打开该URL!"},
        {emulator->baseUrl() + "/download/Build.rar", dir / "no-such-folder" / "a.rar", "不能打开本地的文件!"},
    };
    writeAll(dir / "a.rar", "earlier bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        testing::FakeUi fresh;
        EXPECT_EQ(downloadToFile(fresh, c.url, c.file, {}), -1);
        ASSERT_EQ(fresh.messages().size(), 1u);
        EXPECT_EQ(fresh.messages()[0].text, fromUtf8(c.message));
        EXPECT_EQ(fresh.messages()[0].flags, platform::mb::Ok);
        EXPECT_EQ(readAll(dir / "a.rar"), "earlier bytes");
    }
    ::close(socketFd);
}

TEST(DownloadProgress, ShowsSizeSpeedShareAndBar) {
    struct Case {
        std::uint32_t total, done, elapsed, received;
        const char *size, *speed, *share;
        int bar;
    };
    const Case cases[] = {
        {1572864, 786432, 1000, 786432, "1.5MB", "下载速度:768KB/S", "已完成：50%", 5000},
        {12582912, 12582912, 2000, 12582912, "12MB", "下载速度:6144KB/S", "已完成：100%", 10000},
        {3000, 1000, 3, 1000, "0MB", "下载速度:325.52KB/S", "已完成：33%", 3333},
        {1048576 + 5243, 1, 10, 1, "1.01MB", "下载速度:0.1KB/S", "已完成：0%", 0},
        {0, 40960, 10, 40960, "0MB", "下载速度:4000KB/S", "已完成：0%", 0},
        {20000, 19999, 7, 19999, "0.02MB", "下载速度:2790.04KB/S", "已完成：99%", 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        testing::FakeUi ui;
        showDownloadProgress(ui, c.total, c.done, c.elapsed, c.received);
        EXPECT_EQ(ui.text(Window::Update, "标签1"), c.size);
        EXPECT_EQ(ui.text(Window::Update, "标签2"), fromUtf8(c.speed));
        EXPECT_EQ(ui.text(Window::Update, "标签3"), fromUtf8(c.share));
        EXPECT_EQ(ui.value(Window::Update, "进度条1"), c.bar);
    }
}

}  // namespace
}  // namespace tarv::update::test
