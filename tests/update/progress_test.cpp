/*
 * Covers how a download fails and how its progress is put into figures. The failure test runs
 * downloadToFile against URLs or paths that can't work and checks the message and that an existing
 * file keeps its bytes. The other feeds downloadFigures fixed numbers, with no network, and
 * compares the texts and the bar position.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/recording_server.h"
#include "text/encoding.h"
#include "update/download.h"
#include "update/update_view.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

class DownloadFailure : public ProgramFolder {};

TEST_F(DownloadFailure, FailuresAreReportedAndLeaveTheFileAlone) {
    // A port that is bound but not listening refuses every connection.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname then reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket stays open until the cases are done, so no other program can take the port and
    // answer.
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/download/a.rar";
    tarv::test::RecordingServer server;
    server.on("/a.rar", {200, {}, "archive"});

    struct Case {
        std::string url;
        fs::path file;
        const char* message;
    };
    // A refused connection, an empty URL and another scheme share one message. In the last case
    // the URL works and the folder is missing, which gives the message about the local file.
    const Case cases[] = {
        {unreachable, dir / "a.rar", "不能打开该URL!"},
        {"", dir / "a.rar", "不能打开该URL!"},
        {"ftp://127.0.0.1/a.rar", dir / "a.rar", "不能打开该URL!"},
        {server.url("/a.rar"), dir / "no-such-folder" / "a.rar", "不能打开本地的文件!"},
    };
    writeAll(dir / "a.rar", "earlier bytes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Downloaded outcome = downloadToFile(c.url, c.file, {});
        EXPECT_NE(outcome, Downloaded::Complete);
        EXPECT_EQ(failureMessage(outcome), fromUtf8(c.message));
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
    // Size and speed are rounded to two decimals, share and bar are cut off. 1000 bytes in 3 ms
    // are 0.9766 KB / 0.003 s = 325.52, and 1000 of 3000 gives 33% and 3333. Cutting matters at
    // 19999 of 20000: the bar stays at 9999, as 10000 stands for a complete download. In the
    // second row done times 10000 exceeds 32 bits, so that product needs a wider type. A total of
    // 0 must not be divided by.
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
        const DownloadFigures shown = downloadFigures(c.total, c.done, c.elapsed, c.received);
        EXPECT_EQ(shown.size, c.size);
        EXPECT_EQ(shown.speed, fromUtf8(c.speed));
        EXPECT_EQ(shown.done, fromUtf8(c.share));
        EXPECT_EQ(shown.position, c.bar);
    }
}

}  // namespace
}  // namespace tarv::update::test
