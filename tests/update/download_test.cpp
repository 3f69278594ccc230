#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "emulator.h"
#include "net/network.h"
#include "net/request_guard.h"
#include "text/encoding.h"
#include "update/download.h"
#include "update/extract.h"
#include "update/signature.h"
#include "update/update_view.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

using nlohmann::json;

struct Call {
    std::uint32_t total, done, elapsed, received;
};

class Download : public ProgramFolder {
  protected:
    // The caller's keys, such as chunked, survive; name and files are set over whatever it passed.
    // startSite({}) hands in a null json, which becomes an object at the first key set.
    void startSite(json update) {
        update["name"] = "Build";
        update["files"] = {{{"name", "Build"}, {"text", std::string(50000, 'x')}},
                           {{"name", "more.txt"}, {"text", std::string(30000, 'y')}}};
        // On a second call the new emulator starts before the assignment destroys the old one, so
        // baseUrl() has to be read again afterwards.
        emulator = emulator::DriveEmulator::start({{"update", update}});
    }
    // Progress is appended to calls and shown and not reset here: a test that downloads more than
    // once clears both itself.
    Downloaded download(const std::string& url, const fs::path& path) {
        return downloadToFile(url, path,
                              [this](std::uint32_t t, std::uint32_t d, std::uint32_t e, std::uint32_t r) {
                                  calls.push_back({t, d, e, r});
                                  shown.push_back(downloadFigures(t, d, e, r));
                              });
    }

    std::unique_ptr<emulator::DriveEmulator> emulator;
    std::vector<Call> calls;
    std::vector<DownloadFigures> shown;
};

class RarExtract : public ProgramFolder {};

// The entries are reported in archive order, with names relative to the folder and the digest of
// each file's contents; docs is created although the archive has no entry of its own for it.
TEST_F(RarExtract, RarArchiveUnpacksWithFullPaths) {
    const std::string rar = emulator::makeRar({{"Build", "new build"}, {"docs/readme.txt", "read me"}});
    const ExtractResult result = extractArchive(rar, dir);
    ASSERT_TRUE(result.ok) << result.refused;
    EXPECT_EQ(readAll(dir / "Build"), "new build");
    EXPECT_EQ(readAll(dir / "docs" / "readme.txt"), "read me");
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files[0].name, fs::path("Build"));
    EXPECT_EQ(result.files[0].digest, fileDigest("new build"));
    EXPECT_EQ(result.files[1].name, fs::path("docs/readme.txt"));
}

TEST_F(RarExtract, RarWithEntriesOutsideItsFolderIsRefused) {
    // Seen from dir, both names resolve to root / "escaped.txt": the second enters a, then climbs
    // two levels. The harmless ok.txt comes first, so the tree check also shows that nothing
    // unpacked before the refusal stays behind.
    for (const char* name : {"../escaped.txt", "a/../../escaped.txt"}) {
        SCOPED_TRACE(name);
        const ExtractResult result = extractArchive(emulator::makeRar({{"ok.txt", "x"}, {name, "x"}}), dir);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    }
}

TEST_F(Download, WritesTheAnswerInChunksWithProgressAfterEach) {
    struct Case {
        bool chunked;
        int pieceSize;
    };
    // With and without a declared length, each with pieceSize 0 and with a set size. Every round
    // writes the same path, so a file left by the round before must be replaced, not appended to.
    for (const Case c : {Case{false, 0}, Case{false, 3000}, Case{true, 0}, Case{true, 7000}}) {
        SCOPED_TRACE(std::to_string(c.chunked) + "/" + std::to_string(c.pieceSize));
        startSite({{"chunked", c.chunked}, {"pieceSize", c.pieceSize}});
        // A call left from the previous round would break the check below that done grows from 0.
        calls.clear();
        shown.clear();
        const fs::path file = dir / "Build.rar";
        ASSERT_EQ(download(emulator->baseUrl() + "/download/Build.rar", file), Downloaded::Complete);
        const std::string archive = emulator->updateArchive();
        EXPECT_EQ(readAll(file), archive);

        // A lower bound: with at most 10240 bytes per call, 25000 bytes need three calls, and the
        // division rounds that down to 2.
        ASSERT_GE(calls.size(), archive.size() / 10240);
        std::uint32_t before = 0;
        for (const Call& call : calls) {
            // A chunked answer announces no length, so total stays 0 throughout.
            EXPECT_EQ(call.total, c.chunked ? 0u : archive.size());
            // The subtraction is unsigned: a done that went backwards would wrap to a huge step
            // and fail here too.
            EXPECT_LE(call.done - before, 10240u);
            EXPECT_GT(call.done, before);
            EXPECT_EQ(call.received, call.done);
            EXPECT_GT(call.elapsed, 0u);
            before = call.done;
        }
        EXPECT_EQ(before, archive.size());
        // back() on an empty vector is undefined, hence the assertion that ends the test.
        ASSERT_FALSE(shown.empty());
        // Without a total there is no share to work out: size, percentage and bar stay at zero
        // even after the last byte.
        if (c.chunked) {
            for (const DownloadFigures& f : shown) {
                EXPECT_EQ(f.size, "0MB");
                EXPECT_EQ(f.done, TXT("已完成：0%"));
            }
            EXPECT_EQ(shown.back().position, 0);
        } else {
            EXPECT_EQ(shown.back().done, TXT("已完成：100%"));
            EXPECT_EQ(shown.back().position, 10000);
        }
    }
}

TEST_F(Download, SendsTheFixedHeaderLinesAndBypassesCaches) {
    startSite({});
    ASSERT_EQ(download(emulator->baseUrl() + "/download/Build.rar", dir / "Build.rar"), Downloaded::Complete);
    const auto log = emulator->log();
    ASSERT_EQ(log.size(), 1u);
    // Compared as a sequence, so the order counts and one header more or less fails the test.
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
    // Complete means that the answer was received and stored; it says nothing about the HTTP
    // status, so a caller can't take the saved file for an archive on that ground alone.
    EXPECT_EQ(download(emulator->baseUrl() + "/download/Other.rar", file), Downloaded::Complete);
    EXPECT_EQ(readAll(file), "<html><body><h1>404 Not Found</h1></body></html>");
}

// The build and its signature come with the CA file, proxy and limits of the network the
// download is given: a site whose certificate only that CA file trusts serves them, and
// without it the same site is not trusted.
TEST_F(Download, TheNetworkGivenDecidesWhomTheDownloadTrusts) {
    json update;
    update["name"] = "Build";
    update["files"] = {{{"name", "Build"}, {"text", "new build"}}};
    emulator::Options secure;
    secure.tls = true;
    emulator = emulator::DriveEmulator::start({{"update", update}}, secure);
    const std::string url = emulator->baseUrl() + "/download/Build.rar";
    // Passed by pointer below, so it has to outlive both calls.
    const net::Network trusting({.caFile = emulator->caFile()});
    const fs::path file = dir / "Build.rar";
    EXPECT_EQ(downloadToFile(url, file, {}, {.network = &trusting}), Downloaded::Complete);
    EXPECT_GT(fs::file_size(file), 0u);
    EXPECT_TRUE(fetchSmallFile(url, std::size_t{1} << 20, {.network = &trusting}).has_value());
    EXPECT_EQ(downloadToFile(url, dir / "Untrusted.rar", {}), Downloaded::CannotOpenUrl);
    EXPECT_FALSE(fetchSmallFile(url, std::size_t{1} << 20).has_value());
}

TEST_F(Download, NothingIsFetchedOnAThreadThatForbidsRequests) {
    startSite({});
    const std::string url = emulator->baseUrl() + "/download/Build.rar";
    const auto fetchOnMarkedThread = [&url] {
        // Starts with a value, so an empty result can only come from the fetch itself. The mark is
        // set on a thread made for this purpose, which leaves the test's own thread free to make
        // requests.
        std::optional<Bytes> body = Bytes("stale");
        std::thread gui([&] {
            net::forbidRequestsOnThisThread();
            body = fetchSmallFile(url, std::size_t{1} << 20);
        });
        gui.join();
        return body;
    };
#ifdef NDEBUG
    // Release builds refuse the request and count it; the difference is checked, so earlier counts
    // in the same process don't matter. Other builds end the process instead.
    const int before = net::forbiddenRequestCount();
    EXPECT_FALSE(fetchOnMarkedThread().has_value());
    EXPECT_EQ(net::forbiddenRequestCount(), before + 1);
    EXPECT_TRUE(emulator->log().empty());
    EXPECT_TRUE(fetchSmallFile(url, std::size_t{1} << 20).has_value());  // other threads are not marked
#else
    // The threadsafe style runs the test binary anew for the death check instead of only forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(fetchOnMarkedThread(), "must not make any");
#endif
}

}  // namespace
}  // namespace tarv::update::test
