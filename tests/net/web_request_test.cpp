#include "net/web_request.h"

#include <chrono>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>

#include "net/network.h"
#include "net/request_guard.h"
#include "net/request_scope.h"
#include "support/recording_server.h"
#include "text/encoding.h"

namespace tarv::net {
namespace {

using test::CannedResponse;
using test::RecordedRequest;
using test::RecordingServer;
using Lines = std::vector<std::string>;

const Lines kDefaultLines = {
    "Connection: keep-alive",
    "Pragma: no-cache",
    "Cache-Control: no-cache",
    "Content-Type: application/x-www-form-urlencoded",
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Accept-Language: zh-CN, en-US",
    "Accept-Charset: utf-8, iso-8859-1, utf-16, *;q=0.7",
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one header line, split only to fit the page
    "User-Agent: Mozilla/5.0 (Linux; U; Android 4.2.2; zh-cn; Droid4X-WIN Build/ID) AppleWebKit/534.30 "
    "(KHTML, "
    "like Gecko) Version/4.0 Mobile Safari/534.30",
};

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class WebRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initCurlLibrary();
        server.on("/page", {200, {{"Content-Type", "text/html"}}, "hello", {}, false, false});
    }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server.port()); }
    RecordedRequest send(const std::string& target, const RequestOptions& options, Bytes* body = nullptr) {
        Bytes answer = webRequest(server.url(target), options);
        if (body) *body = answer;
        EXPECT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
        return server.lastRequest();
    }

    RecordingServer server;
};

TEST_F(WebRequestTest, DefaultBlockIsSentExactlyWithCookieLast) {
    Bytes body;
    RecordedRequest request = send("/page?a=1&b=%2F", {}, &body);
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/page?a=1&b=%2F");
    EXPECT_EQ(request.headerLines, concat({host()}, kDefaultLines));
    EXPECT_EQ(request.body, "");

    server.clearRequests();
    RequestOptions withCookies;
    withCookies.cookies = "BDUSS=abc; STOKEN=x=y";
    request = send("/page", withCookies);
    EXPECT_EQ(request.headerLines,
              concat(concat({host()}, kDefaultLines), {"Cookie: BDUSS=abc; STOKEN=x=y"}));
}

TEST_F(WebRequestTest, GivenBlockReplacesDefaultsLineByLine) {
    RequestOptions options;
    options.headers =
        "User-Agent:Mozilla/5.0 (Windows NT 6.1)\r\n"
        "Referer:  http://127.0.0.1/share?x=1:2  \r\n"
        "no colon here\r\n"
        " : nameless\r\n"
        "\r\n"
        "X-Empty:\r\n"
        "Content-Length: 999\r\n";
    options.cookies = "a=1";
    options.fakeClientAddress = true;  // only with the default block
    const RecordedRequest request = send("/page", options);
    EXPECT_EQ(request.headerLines,
              (Lines{host(), "User-Agent: Mozilla/5.0 (Windows NT 6.1)",
                     "Referer: http://127.0.0.1/share?x=1:2", "X-Empty: ", "Cookie: a=1"}));
}

TEST_F(WebRequestTest, EachRequestSendsItsOwnBlockWhateverCameBefore) {
    // More blocks than a thread keeps prepared, in turns that reuse some and push others out.
    for (const int turn : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 9, 0, 0, 11, 3, 7, 1, 5}) {
        SCOPED_TRACE(turn);
        RequestOptions options;
        const std::string line = "X-Turn: " + std::to_string(turn);
        options.headers = turn == 0 ? "" : line + "\r\n";
        server.clearRequests();
        const RecordedRequest request = send("/page", options);
        const Lines expected = turn == 0 ? concat({host()}, kDefaultLines) : Lines{host(), line};
        EXPECT_EQ(request.headerLines, expected);
    }
}

TEST_F(WebRequestTest, FakeClientAddressGoesBeforeTheDefaultBlock) {
    RequestOptions options;
    options.fakeClientAddress = true;
    const RecordedRequest request = send("/page", options);
    ASSERT_EQ(request.headerLines.size(), kDefaultLines.size() + 3);
    const std::string address = request.header("X-Real-IP");
    EXPECT_EQ(request.headerLines[1], "X-Real-IP: " + address);
    EXPECT_EQ(request.headerLines[2], "X-Forwarded-For: " + address);
    EXPECT_EQ(Lines(request.headerLines.begin() + 3, request.headerLines.end()), kDefaultLines);
}

TEST_F(WebRequestTest, PostBodiesAndTheirLength) {
    struct Case {
        const char* name;
        RequestOptions options;
        std::string body;
        Lines lines;
    };
    RequestOptions textPost;
    textPost.usePost = true;
    textPost.bodyText = "path=%2Frorav_15&bdstoken=t";

    RequestOptions bytesPost;
    bytesPost.usePost = true;
    bytesPost.bodyText = "ignored";
    bytesPost.bodyBytes = std::string("\x01\x00\xff\xfe z", 6);
    bytesPost.headers = "Content-Length: 2\r\nX-A: 1";

    RequestOptions emptyPost;
    emptyPost.usePost = true;

    RequestOptions largePost;  // more than the socket takes at once: the write waits for room
    largePost.usePost = true;
    for (int i = 0; largePost.bodyText.size() < (8u << 20); ++i)
        largePost.bodyText += std::to_string(i) + ",";
    largePost.headers = "Content-Type: text/plain";

    const Case cases[] = {
        {"text body, default block", textPost, textPost.bodyText,
         concat(concat({host()}, kDefaultLines), {"Content-Length: 27"})},
        {"bytes body, own block", bytesPost, bytesPost.bodyBytes, {host(), "X-A: 1", "Content-Length: 6"}},
        {"empty body", emptyPost, "", concat(concat({host()}, kDefaultLines), {"Content-Length: 0"})},
        {"large body",
         largePost,
         largePost.bodyText,
         {host(), "Content-Type: text/plain",
          "Content-Length: " + std::to_string(largePost.bodyText.size())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        const RecordedRequest request = send("/page", c.options);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.headerLines, c.lines);
    }
}

TEST_F(WebRequestTest, WrittenContentLengthOfAGetIsNotSent) {
    RequestOptions options;
    options.headers = "Accept: */*\r\nContent-Length: 5";
    const RecordedRequest request = send("/page", options);
    EXPECT_EQ(request.headerLines, (Lines{host(), "Accept: */*"}));
}

TEST_F(WebRequestTest, ALargeAnswerArrivesWhole) {
    std::string large;
    for (int i = 0; large.size() < (3u << 20); ++i) large += std::to_string(i) + "\n";
    server.on("/large", {200, {}, large, {}, false, false});
    EXPECT_EQ(webRequest(server.url("/large"), {}), large);
    // And the connection serves the next answer from where the last one ended.
    EXPECT_EQ(webRequest(server.url("/page"), {}), "hello");
    EXPECT_EQ(server.connectionCount(), 1U);
}

TEST_F(WebRequestTest, ResponseHeadersAndBodyOfTheFinalAnswer) {
    server.on("/moved", CannedResponse::redirect(302, "/page"));
    server.on("/raw", {404,
                       {{"x-lower", "as sent"}, {"X-Spaced", "   padded   "}, {"Content-Type", "x/bytes"}},
                       std::string("\x1f\x8b\x00zero\x00", 8),
                       {},
                       false,
                       false});

    Text headers = "stale";
    RequestOptions options;
    options.responseHeaders = &headers;
    Bytes body = webRequest(server.url("/raw"), options);
    EXPECT_EQ(body, std::string("\x1f\x8b\x00zero\x00", 8));
    EXPECT_EQ(headers,
              "x-lower: as sent\r\nX-Spaced: padded\r\nContent-Type: x/bytes\r\nContent-Length: 8\r\n");

    body = webRequest(server.url("/moved"), options);
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(headers, "Content-Type: text/html\r\nContent-Length: 5\r\n");

    options.noRedirect = true;
    body = webRequest(server.url("/moved"), options);
    EXPECT_EQ(body, "");
    EXPECT_EQ(headers, "Location: /page\r\nContent-Length: 0\r\n");
    EXPECT_EQ(server.requests().back().target, "/moved");
}

TEST_F(WebRequestTest, ACallersHostAndCredentialsStayWithTheHostFirstAsked) {
    RecordingServer other;
    other.on("/page", {200, {}, "elsewhere", {}, false, false});
    server.on("/away", CannedResponse::redirect(302, other.url("/page")));
    RequestOptions options;
    options.headers = "Host: drive.invalid\r\nAuthorization: Bearer t\r\nX-Kept: 1\r\n";
    options.cookies = "a=1";

    EXPECT_EQ(webRequest(server.url("/away"), options), "elsewhere");
    ASSERT_TRUE(other.waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_EQ(server.lastRequest().headerLines,
              (Lines{"Host: drive.invalid", "Authorization: Bearer t", "X-Kept: 1", "Cookie: a=1"}));
    EXPECT_EQ(other.lastRequest().headerLines,
              (Lines{"Host: 127.0.0.1:" + std::to_string(other.port()), "X-Kept: 1"}));
}

TEST_F(WebRequestTest, ResponseCookiesFollowTheSetCookieRule) {
    server.on("/cookies", {200,
                           {{"Set-Cookie", "A=1; path=/"},
                            {"Set-Cookie", "B=; path=/"},
                            {"Set-Cookie", "C=\"\"; path=/"},
                            {"Set-Cookie", "D=2"},
                            {"set-cookie", "E=3; path=/"},
                            {"Set-Cookie", "F=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT"}},
                           "",
                           {},
                           false,
                           false});
    Text cookies = "stale";
    RequestOptions options;
    options.responseCookies = &cookies;
    webRequest(server.url("/cookies"), options);
    EXPECT_EQ(cookies, "A=1; D=2; F=deleted; ");

    webRequest(server.url("/page"), options);
    EXPECT_EQ(cookies, "");
}

TEST(CookiesFromResponseHeaders, Table) {
    const std::pair<Text, Text> cases[] = {
        {"", ""},
        {"Set-Cookie: A=1; path=/\r\n", "A=1; "},
        {"Set-Cookie:A=1\r\n", "A=1; "},
        {"Set-Cookie:   B=x=y;\r\n", "B=x=y; "},
        {"Set-Cookie: NOVALUE\r\n", ""},
        {"Set-Cookie: A=1", ""},  // a value needs its line end
        {"X-Set-Cookie: Z=1\r\nSET-COOKIE: Y=1\r\n", "Z=1; "},
    };
    for (const auto& [headers, cookies] : cases)
        EXPECT_EQ(cookiesFromResponseHeaders(headers), cookies) << headers;
}

TEST_F(WebRequestTest, ThroughANamedProxy) {
    RequestOptions options;
    options.proxy = "127.0.0.1:" + std::to_string(server.port());
    options.headers = "Accept: text/html";
    server.on("http://drive.invalid/page?x=1", {200, {}, "via proxy", {}, false, false});
    EXPECT_EQ(webRequest("http://drive.invalid/page?x=1", options), "via proxy");
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.target, "http://drive.invalid/page?x=1");
    EXPECT_EQ(request.header("Host"), "drive.invalid");
    EXPECT_EQ(request.header("Accept"), "text/html");
}

std::uint16_t closedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();  // closed again when the acceptor goes
}

TEST(WebRequestFailure, FailedExchangesGiveEmptyResults) {
    initCurlLibrary();
    RecordingServer server;
    server.on("/drop", {200, {}, "never sent", {}, true, false});
    server.on("/silent", {200, {}, "never sent", {}, false, true});
    server.on("/slow", {200, {}, "late", std::chrono::milliseconds(4000), false, false});

    const Network quick({.limits = {2000, 1, 3000}});
    struct Case {
        const char* name;
        std::string url;
        int timeoutSeconds;
    };
    const Case cases[] = {
        {"unreachable port", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x", 0},
        {"dropped connection", server.url("/drop"), 0},
        {"never answers, own limit", server.url("/silent"), 0},
        {"never answers, caller's limit", server.url("/silent"), 1},
        {"answer later than the caller's limit", server.url("/slow"), 1},
        {"not a web address", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text headers = "stale";
        Text cookies = "stale";
        RequestOptions options;
        options.responseHeaders = &headers;
        options.responseCookies = &cookies;
        options.timeoutSeconds = c.timeoutSeconds;
        options.network = &quick;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(webRequest(c.url, options), "");
        EXPECT_EQ(headers, "");
        EXPECT_EQ(cookies, "");
        // A bound, not a speed figure: the call must not wait for the server.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    }
}

TEST(WebRequestResult, SaysHowTheExchangeEnded) {
    initCurlLibrary();
    RecordingServer server;
    server.on("/ok", {200, {}, "fine", {}, false, false});
    server.on("/moved", CannedResponse::redirect(302, "/ok"));
    server.on("/broken", {500, {}, "{\"error\":1}", {}, false, false});
    server.on("/drop", {200, {}, "never sent", {}, true, false});
    server.on("/silent", {200, {}, "never sent", {}, false, true});

    const Network quick({.limits = {2000, 1, 3000}});
    std::stop_source stopped;
    stopped.request_stop();
    struct Case {
        const char* name;
        std::string url;
        bool noRedirect;
        std::stop_token cancel;
        long status;
        bool failed;   // an error of the exchange's own
        Text failure;  // what requestFailure says: the error's name, or an HTTP status
        Bytes body;
    };
    const Case cases[] = {
        {"good answer", server.url("/ok"), false, {}, 200, false, "", "fine"},
        {"redirect not followed", server.url("/moved"), true, {}, 302, false, "", ""},
        {"redirect followed", server.url("/moved"), false, {}, 200, false, "", "fine"},
        {"error status keeps its body",
         server.url("/broken"),
         false,
         {},
         500,
         false,
         "HTTP 500",
         "{\"error\":1}"},
        {"no such page", server.url("/none"), false, {}, 404, false, "HTTP 404", ""},
        {"refused connection",
         "http://127.0.0.1:" + std::to_string(closedPort()) + "/x",
         false,
         {},
         0,
         true,
         TXT("连接被拒绝"),
         ""},
        {"dropped connection", server.url("/drop"), false, {}, 0, true, TXT("服务器没有应答"), ""},
        {"never answers", server.url("/silent"), false, {}, 0, true, TXT("读取超时"), ""},
        {"cancelled before sending", server.url("/ok"), false, stopped.get_token(), 0, true, TXT("已停止"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestResult result{999, "stale"};
        RequestOptions options;
        options.noRedirect = c.noRedirect;
        options.cancel = c.cancel;
        options.result = &result;
        options.network = &quick;
        const Bytes body = webRequest(c.url, options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(!result.error.empty(), c.failed) << result.error;
        EXPECT_EQ(requestFailure(result), c.failure);
        if (c.failed) {
            EXPECT_EQ(body, "");
            // The tooltip's form: the name, then the transport's own words.
            EXPECT_EQ(requestFailureDetail(result), c.failure + TXT("（") + result.error + TXT("）"));
        } else {
            if (!c.body.empty()) {
                EXPECT_EQ(body, c.body);
            }
            EXPECT_EQ(requestFailureDetail(result), c.failure);
        }
    }
}

// A listener that reads a request and resets the connection instead of answering.
class ResettingListener {
  public:
    ResettingListener() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec) return;
            char request[4096];
            socket.read_some(boost::asio::buffer(request), ec);
            socket.set_option(boost::asio::socket_base::linger(true, 0), ec);
            socket.close(ec);
        });
    }
    ~ResettingListener() { thread_.join(); }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    }

  private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

// Each way an exchange fails has its one name in Chinese, whatever the transport's words.
TEST(RequestFailureNames, EachFailureIsNamedInChinese) {
    const char* const data = TARV_TEST_DATA "/data/";
    RecordingServer plain;
    plain.on("/loop", CannedResponse::redirect(302, "/loop"));
    plain.on("/drop", {200, {}, "never sent", {}, true, false});
    RecordingServer signedByTheTestCa(
        test::TlsFiles{std::string(data) + "server-cert.pem", std::string(data) + "server-key.pem"});
    RecordingServer expired(
        test::TlsFiles{std::string(data) + "expired-cert.pem", std::string(data) + "expired-key.pem"});
    RecordingServer selfSigned(test::TlsFiles{std::string(data) + "self-signed-cert.pem",
                                              std::string(data) + "self-signed-key.pem"});
    for (RecordingServer* server : {&plain, &signedByTheTestCa, &expired, &selfSigned})
        server->setFallback({200, {}, "fine", {}, false, false});
    const std::string port = std::to_string(signedByTheTestCa.port());
    ResettingListener resetting;

    struct Case {
        const char* name;
        std::string url;
        std::string caFile;  // trusted besides the system's
        Failure failure;
        Text shown;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/", "", Failure::Refused,
         TXT("连接被拒绝")},
        {"closed before any answer", plain.url("/drop"), "", Failure::NoAnswer, TXT("服务器没有应答")},
        {"reset", resetting.url(), "", Failure::Reset, TXT("连接被重置")},
        {"redirected in a loop", plain.url("/loop"), "", Failure::TooManyRedirects, TXT("转向次数太多")},
        {"not a web address", "ftp://127.0.0.1/x", "", Failure::BadAddress, TXT("地址无效")},
        {"no host", "http:///x", "", Failure::BadAddress, TXT("地址无效")},
        {"signed by an authority nobody trusts", signedByTheTestCa.url("/"), "",
         Failure::CertificateUntrusted, TXT("证书不受信任")},
        {"for another host", "https://localhost:" + port + "/", std::string(data) + "test-ca.pem",
         Failure::CertificateHostMismatch, TXT("证书与主机名不符")},
        {"self-signed", selfSigned.url("/"), "", Failure::CertificateUntrusted, TXT("证书不受信任")},
        {"expired", expired.url("/"), std::string(data) + "expired-cert.pem", Failure::CertificateExpired,
         TXT("证书已过期")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Network trusting({.caFile = c.caFile});
        RequestResult result;
        RequestOptions options;
        options.result = &result;
        options.network = &trusting;
        EXPECT_EQ(webRequest(c.url, options), "");
        EXPECT_EQ(result.failure, c.failure) << result.error;
        EXPECT_EQ(requestFailure(result), c.shown);
        EXPECT_EQ(failureName(c.failure), c.shown);
    }
    // Every kind has a name of its own.
    std::set<Text> names;
    for (int kind = static_cast<int>(Failure::Other); kind <= static_cast<int>(Failure::Forbidden); ++kind)
        EXPECT_TRUE(names.insert(failureName(static_cast<Failure>(kind))).second) << kind;
    EXPECT_FALSE(names.contains(""));
    EXPECT_EQ(failureName(Failure::None), "");
    // What the transport does not name is a network error all the same, never a blank.
    EXPECT_EQ(requestFailure({0, "something else", false, Failure::None}), TXT("网络错误"));
    // The trust that works, so that the failures above are the certificates' own.
    const Network trusting({.caFile = std::string(data) + "test-ca.pem"});
    RequestOptions trusted;
    trusted.network = &trusting;
    EXPECT_EQ(webRequest(signedByTheTestCa.url("/"), trusted), "fine");
}

TEST_F(WebRequestTest, ManyThreadsAtOnceReuseTheirConnections) {
    constexpr int kThreads = 8;
    constexpr int kRequests = 25;
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRequests; ++r) {
            const std::string id = std::to_string(t) + "-" + std::to_string(r);
            server.on("/item/" + id, {200, {{"Set-Cookie", "id=" + id}}, "body " + id, {}, false, false});
        }
    std::vector<std::vector<std::string>> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRequests; ++r) {
                const std::string id = std::to_string(t) + "-" + std::to_string(r);
                Text cookies;
                RequestOptions options;
                options.cookies = "worker=" + std::to_string(t);
                options.responseCookies = &cookies;
                const Bytes body = webRequest(server.url("/item/" + id), options);
                if (body != "body " + id || cookies != "id=" + id + "; ")
                    faults[t].push_back(id + ": " + body);
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (const auto& list : faults) EXPECT_TRUE(list.empty()) << list.front();

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(kThreads * kRequests));
    std::set<std::string> targets;
    for (const RecordedRequest& request : requests) {
        targets.insert(request.target);
        const std::string worker = request.target.substr(6, request.target.find('-') - 6);
        EXPECT_EQ(request.headerLines, concat(concat({host()}, kDefaultLines), {"Cookie: worker=" + worker}));
    }
    EXPECT_EQ(targets.size(), requests.size());
    // One connection per worker thread, kept for all its requests.
    EXPECT_LE(server.connectionCount(), static_cast<size_t>(kThreads));
}

// The server closes a kept connection just as the POST arrives.
void expectAPostIsNeverSentTwice(RecordingServer& server) {
    server.on("/page", {200, {{"Content-Type", "text/html"}}, "hello", {}, false, false});
    server.on("/drop", {200, {}, "never sent", {}, true, false});
    server.on("/moved", CannedResponse::redirect(307, "/page"));
    RequestOptions post;
    post.usePost = true;
    post.bodyText = "filelist=x";
    const auto countOf = [&](const std::string& method, const std::string& target) {
        std::size_t n = 0;
        for (const RecordedRequest& request : server.requests())
            n += request.method == method && request.target == target;
        return n;
    };

    EXPECT_EQ(webRequest(server.url("/page"), {}), "hello");
    EXPECT_EQ(webRequest(server.url("/page"), post), "hello");
    EXPECT_EQ(server.connectionCount(), 1U);

    // A redirect that keeps the method sends the POST on, after the first answer.
    EXPECT_EQ(webRequest(server.url("/moved"), post), "hello");
    EXPECT_EQ(countOf("POST", "/moved"), 1U);
    EXPECT_EQ(countOf("POST", "/page"), 2U);

    // The open connection dies under the POST: the server may have acted on it, so it is
    // not sent again on a new one, and the caller learns that it went out.
    RequestResult result;
    post.result = &result;
    EXPECT_EQ(webRequest(server.url("/drop"), post), "");
    EXPECT_NE(result.error, "");
    EXPECT_TRUE(result.sent);
    EXPECT_EQ(countOf("POST", "/drop"), 1U);

    // A GET may go again: once more on a new connection, then the failure stands.
    EXPECT_EQ(webRequest(server.url("/page"), {}), "hello");
    EXPECT_EQ(webRequest(server.url("/drop"), {}), "");
    EXPECT_EQ(countOf("GET", "/drop"), 2U);
}

TEST_F(WebRequestTest, APostTakesAnOpenConnectionButIsNeverSentTwice) {
    expectAPostIsNeverSentTwice(server);
}

TEST(WebRequestTls, APostTakesAnOpenConnectionButIsNeverSentTwice) {
    RecordingServer secure(
        test::TlsFiles{TARV_TEST_DATA "/data/server-cert.pem", TARV_TEST_DATA "/data/server-key.pem"});
    const Network trusting({.caFile = TARV_TEST_DATA "/data/test-ca.pem"});
    const ScopedNetwork onTrusting(trusting);
    expectAPostIsNeverSentTwice(secure);
}

TEST_F(WebRequestTest, CancelBeforeTheRequestSendsNothing) {
    std::stop_source stopped;
    stopped.request_stop();
    std::stop_source running;
    struct Case {
        const char* name;
        std::stop_token cancel;
        Bytes body;
    };
    const Case cases[] = {
        {"stopped", stopped.get_token(), ""},
        {"stop possible, not requested", running.get_token(), "hello"},
        {"no stop source", {}, "hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        Text headers = "stale";
        RequestOptions options;
        options.responseHeaders = &headers;
        options.cancel = c.cancel;
        EXPECT_EQ(webRequest(server.url("/page?first"), options), c.body);
        EXPECT_EQ(headers.empty(), c.body.empty());
        // A request sent first would arrive first on the same connection.
        EXPECT_EQ(webRequest(server.url("/page?second")), "hello");
        ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
        const std::vector<RecordedRequest> requests = server.requests();
        EXPECT_EQ(requests.front().target, c.body.empty() ? "/page?second" : "/page?first");
        EXPECT_EQ(requests.back().headerLines, concat({host()}, kDefaultLines));
    }
}

TEST_F(WebRequestTest, CancelDuringTheExchangeEndsIt) {
    server.on("/silent", {200, {}, "never sent", {}, false, true});
    // Far longer than the test may take: only the stop can end the wait.
    const Network patient({.limits = {20000, 120, 600000}});

    std::stop_source stop;
    Text headers = "stale";
    Bytes body = "stale";
    std::thread worker([&] {
        RequestOptions options;
        options.cancel = stop.get_token();
        options.responseHeaders = &headers;
        options.network = &patient;
        body = webRequest(server.url("/silent"), options);
    });
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    worker.join();
    EXPECT_EQ(body, "");
    EXPECT_EQ(headers, "");
    // A bound, not a speed figure: the stall limit would have ended it only after 120 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30));
}

// What a marked thread gets from a request; the address is the server's.
Bytes requestFromAMarkedThread(const std::string& url) {
    Bytes body = "stale";
    std::thread gui([&] {
        forbidRequestsOnThisThread();
        body = webRequest(url);
    });
    gui.join();
    return body;
}

TEST_F(WebRequestTest, NoRequestFromAThreadThatForbidsThem) {
#ifdef NDEBUG
    const int before = forbiddenRequestCount();
    EXPECT_EQ(requestFromAMarkedThread(server.url("/page?gui")), "");
    EXPECT_EQ(forbiddenRequestCount(), before + 1);
    // Other threads are not marked, and nothing went out before their request.
    EXPECT_EQ(webRequest(server.url("/page?worker")), "hello");
    EXPECT_EQ(forbiddenRequestCount(), before + 1);
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_EQ(server.requests().front().target, "/page?worker");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(requestFromAMarkedThread(server.url("/page?gui")), "must not make any");
    EXPECT_TRUE(server.requests().empty());
#endif
}

TEST(WebRequestTls, CertificatesAreVerifiedAndTheCaFileIsAdded) {
    RecordingServer server(
        test::TlsFiles{TARV_TEST_DATA "/data/server-cert.pem", TARV_TEST_DATA "/data/server-key.pem"});
    server.on("/page", {200, {}, "secure hello", {}, false, false});
    ASSERT_EQ(server.base().substr(0, 8), "https://");

    initCurlLibrary();
    EXPECT_EQ(webRequest(server.url("/page")), "");  // signed by a CA nobody trusts
    const Network trusting({.caFile = TARV_TEST_DATA "/data/test-ca.pem"});
    RequestOptions trusted;
    trusted.network = &trusting;
    EXPECT_EQ(webRequest(server.url("/page"), trusted), "secure hello");
    // A kept connection must not carry the other network's trust over.
    EXPECT_EQ(webRequest(server.url("/page")), "");
    // The thread's scope names the network a request without one takes.
    {
        const ScopedNetwork onTrusting(trusting);
        EXPECT_EQ(webRequest(server.url("/page")), "secure hello");
    }
    EXPECT_EQ(webRequest(server.url("/page")), "");
}

TEST(RandomClientAddress, FourPartsFromOneTo255) {
    std::set<Text> seen;
    for (int i = 0; i < 2000; ++i) {
        const Text address = randomClientAddress();
        seen.insert(address);
        int parts = 0;
        size_t start = 0;
        for (;;) {
            const size_t dot = address.find('.', start);
            const std::string part = address.substr(start, dot - start);
            ASSERT_FALSE(part.empty()) << address;
            ASSERT_NE(part[0], '0') << address;
            const int value = std::stoi(part);
            ASSERT_GE(value, 1) << address;
            ASSERT_LE(value, 255) << address;
            ++parts;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        ASSERT_EQ(parts, 4) << address;
    }
    EXPECT_GT(seen.size(), 1900u);  // calls in the same millisecond still differ
}

}  // namespace
}  // namespace tarv::net
