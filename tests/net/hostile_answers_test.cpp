// What a server on the other end may do to the program: answers that never end, lie about
// their size, trickle, stall or come compressed; links that try to smuggle a request; and the
// proxy, through the environment and through the setting. Every server is on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/name_lookup.h"
#include "net/network.h"
#include "net/pacer.h"
#include "net/request_scope.h"
#include "net/url_check.h"
#include "net/web_request.h"
#include "support/recording_server.h"

namespace tarv::net {
namespace {

using namespace std::chrono_literals;

// A listener that reads each request's head and hands the connection to a script, which
// writes whatever it likes; it records the head of every request it read.
class RawServer {
  public:
    using Script = std::function<void(int socket, const std::string& head)>;

    explicit RawServer(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("no listening socket on 127.0.0.1");
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept(); });
    }
    ~RawServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepting_.join();
        {
            // The client may keep a connection open: its script must not wait for it.
            std::lock_guard lock(mutex_);
            for (const int socket : open_) ::shutdown(socket, SHUT_RDWR);
        }
        for (std::thread& t : connections_) t.join();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    bool stopping() const { return stopping_; }

    // Writes all of text; false once the peer has gone.
    static bool send(int socket, std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

  private:
    void accept() {
        for (;;) {
            const int socket = ::accept(listener_, nullptr, nullptr);
            if (socket < 0) return;
            {
                std::lock_guard lock(mutex_);
                open_.push_back(socket);
            }
            connections_.emplace_back([this, socket] {
                std::string head;
                char buffer[4096];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    head.append(buffer, static_cast<std::size_t>(n));
                }
                {
                    std::lock_guard lock(mutex_);
                    heads_.push_back(head);
                }
                if (head.find("\r\n\r\n") != std::string::npos) script_(socket, head);
                std::lock_guard lock(mutex_);
                std::erase(open_, socket);
                ::close(socket);
            });
        }
    }

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accepting_;
    std::vector<std::thread> connections_;
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<int> open_;
};

// A header line after another until the client goes.
void endlessLines(int socket, const std::string& start, const std::string& line) {
    if (!RawServer::send(socket, start)) return;
    for (int i = 0; i < 1 << 20; ++i)
        if (!RawServer::send(socket, line)) return;
}

const std::string kDeflated(
    "\x78\x9c\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\x2b\xca\xcf\x55\x48\x49\x4d\xcb\x49\x2c\x49"
    "\x05\x00\x4f\x0c\x07\x92",
    28);
const std::string kGzipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\x2b\xca\xcf"
    "\x55\x48\xaf\xca\x2c\x00\x00\xb3\x6a\x0f\x00\x11\x00\x00\x00",
    37);

struct HostileCase {
    const char* name;
    RawServer::Script script;
    Failure failure;  // None: the exchange must succeed with body
    std::string body;
};

class HostileAnswersTest : public ::testing::Test {
  protected:
    void SetUp() override { initCurlLibrary(); }

  private:
    // Fewer than 100 bytes a second for a second ends an exchange.
    const Network quick_{{.limits = {2000, 1, 60000, 100}}};
    const ScopedNetwork onQuick_{quick_};
};

TEST_F(HostileAnswersTest, EachEndsAsAFailedExchangeOrIsDecoded) {
    const std::vector<HostileCase> cases = {
        {"header flood",
         [](int s, const std::string&) {
             endlessLines(s, "HTTP/1.1 200 OK\r\n", "X-Flood: " + std::string(200, 'a') + "\r\n");
         },
         Failure::AnswerTooLarge,
         {}},
        {"endless trailers",
         [](int s, const std::string&) {
             endlessLines(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n",
                          "X-Trailer: " + std::string(200, 'b') + "\r\n");
         },
         Failure::AnswerTooLarge,
         {}},
        {"a length of 10^15",
         [](int s, const std::string&) {
             RawServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\nabc");
         },
         Failure::AnswerTooLarge,
         {}},
        {"garbage chunk size",
         [](int s, const std::string&) {
             RawServer::send(s,
                             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz9\r\nabc\r\n0\r\n\r\n");
         },
         Failure::ReceiveFailed,
         {}},
        {"trickle",
         [](int s, const std::string&) {
             if (!RawServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
             for (int i = 0; i < 100 && RawServer::send(s, "x"); ++i) std::this_thread::sleep_for(200ms);
         },
         Failure::ReadTimeout,
         {}},
        {"stall",
         [](int s, const std::string&) {
             char byte;
             ::recv(s, &byte, 1, 0);  // until the client gives up
         },
         Failure::ReadTimeout,
         {}},
        {"deflate",
         [](int s, const std::string&) {
             RawServer::send(s, "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " +
                                    std::to_string(kDeflated.size()) + "\r\n\r\n" + kDeflated);
         },
         Failure::None, "decoded from deflate"},
        {"gzip",
         [](int s, const std::string&) {
             RawServer::send(s, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                    std::to_string(kGzipped.size()) + "\r\n\r\n" + kGzipped);
         },
         Failure::None, "decoded from gzip"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.script);
        RequestResult result;
        RequestOptions options;
        options.result = &result;
        // The drive's own block, which asks for deflate.
        options.headers = "Accept-Encoding: deflate\r\nAccept: */*\r\n";
        const Bytes body = webRequest(server.url("/x"), options);
        EXPECT_EQ(result.failure, c.failure) << result.error;
        EXPECT_EQ(body, c.body);
        if (c.failure == Failure::None) {
            EXPECT_EQ(result.error, "");
            // The lines on the wire stay the caller's: libcurl adds no Accept-Encoding of its own.
            ASSERT_EQ(server.heads().size(), 1U);
            EXPECT_NE(server.heads()[0].find("\r\nAccept-Encoding: deflate\r\nAccept: */*\r\n"),
                      std::string::npos);
        } else {
            EXPECT_FALSE(requestFailure(result).empty());
        }
    }
}

TEST_F(HostileAnswersTest, NoEncodingIsAskedForWhenTheBlockNamesNone) {
    RawServer server([](int s, const std::string&) {
        RawServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    RequestOptions options;
    options.headers = "Accept: */*\r\n";
    EXPECT_EQ(webRequest(server.url("/x"), options), "ok");
    ASSERT_EQ(server.heads().size(), 1U);
    EXPECT_EQ(server.heads()[0].find("Accept-Encoding"), std::string::npos);
}

TEST(UrlCheck, OnlyHttpAddressesWithAHostAndNoBlanksOrControls) {
    const struct {
        const char* url;
        bool sendable;
    } cases[] = {
        {"http://pan.baidu.com/s/1abc", true},
        {"HTTPS://pan.baidu.com:443/share/init?surl=abc&pwd=ab12", true},
        {"http://user:pw@127.0.0.1:8080/x", true},
        {"http://[::1]:8080/", true},
        {"https://pan.baidu.com", true},
        {"http://pan.baidu.com/s/1abc\r\nPOST /share/transfer HTTP/1.1", false},
        {"http://pan.baidu.com/s/1abc HTTP/1.1", false},
        {"http://pan.baidu.com/s/1abc\t", false},
        {"http://pan.baidu.com/\x7f", false},
        {"http://pan.baidu.com/\x01", false},
        {"ftp://pan.baidu.com/x", false},
        {"file:///etc/passwd", false},
        {"//pan.baidu.com/s/1abc", false},
        {"http://", false},
        {"http:///path", false},
        {"http://user@/path", false},
        {"http://:80/", false},
        {"http://[]/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSendableUrl(c.url), c.sendable) << c.url;
}

// A result link on a hostile search page carries a second request after CR LF: nothing of it
// reaches any server, and the caller learns why.
TEST(UrlCheck, ASmugglingLinkReachesNoServer) {
    initCurlLibrary();
    RawServer server([](int s, const std::string&) {
        RawServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    const std::string smuggled = server.url(
        "/s/1abc HTTP/1.1\r\nHost: x\r\n\r\nPOST /share/transfer HTTP/1.1\r\n"
        "Content-Length: 0\r\n\r\n");
    RequestResult result;
    RequestOptions options;
    options.cookies = "BDUSS=secret";
    options.result = &result;
    EXPECT_EQ(webRequest(smuggled, options), "");
    EXPECT_EQ(result.failure, Failure::BadAddress);
    EXPECT_FALSE(result.sent);
    std::this_thread::sleep_for(100ms);  // a connection, had one been made, would have been read by now
    EXPECT_TRUE(server.heads().empty());
}

// A forwarding proxy: it reads the request's head, opens the connection the head names
// (CONNECT host:port, or the absolute address of a plain request) and pipes both ways.
class ForwardingProxy {
  public:
    ForwardingProxy() : server_([this](int client, const std::string& head) { forward(client, head); }) {}
    std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    std::vector<std::string> requestLines() const {
        std::vector<std::string> lines;
        for (const std::string& head : server_.heads()) lines.push_back(head.substr(0, head.find("\r\n")));
        return lines;
    }

  private:
    static int connectTo(std::uint16_t port) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }
    static void pipe(int from, int to) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0 || !RawServer::send(to, std::string_view(buffer, static_cast<std::size_t>(n)))) break;
        }
        ::shutdown(to, SHUT_WR);
    }
    static void forward(int client, std::string head) {
        const std::string line = head.substr(0, head.find("\r\n"));
        const bool tunnel = line.starts_with("CONNECT ");
        // Only servers of this machine: "…127.0.0.1:PORT…".
        const std::size_t at = line.find("127.0.0.1:");
        if (at == std::string::npos) return;
        const int upstream = connectTo(static_cast<std::uint16_t>(std::stoi(line.substr(at + 10))));
        if (upstream < 0) return;
        if (tunnel) {
            RawServer::send(client, "HTTP/1.1 200 Connection established\r\n\r\n");
        } else {
            // The absolute address becomes a path again.
            const std::size_t pathStart = head.find('/', head.find("://") + 3);
            head = line.substr(0, line.find(' ') + 1) + head.substr(pathStart);
            RawServer::send(upstream, head);
        }
        std::thread back([&] { pipe(upstream, client); });
        pipe(client, upstream);
        back.join();
        ::close(upstream);
    }

    RawServer server_;
};

// The proxy variables change only while no thread of the test reads the environment.
void setVariable(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): see above
}

void unsetVariable(const char* name) {
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe): see setVariable
}

class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initCurlLibrary();
        for (const char* name : kVariables) unsetVariable(name);
        drive.on("/page", {200, {}, "through", {}, false, false});
    }
    void TearDown() override {
        for (const char* name : kVariables) unsetVariable(name);
    }
    // A request through network.
    static Bytes through(const Network& network, const std::string& url) {
        RequestOptions options;
        options.network = &network;
        return webRequest(url, options);
    }
    static constexpr const char* kVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy",
                                                 "NO_PROXY",   "ALL_PROXY",   "all_proxy"};
    test::RecordingServer drive;
    ForwardingProxy proxy;
};

TEST_F(ProxyTest, TheEnvironmentsProxyServesWhenTheSettingIsEmpty) {
    setVariable("http_proxy", proxy.address());
    const Network environments({.proxy = ""});
    EXPECT_EQ(through(environments, drive.url("/page")), "through");
    ASSERT_EQ(proxy.requestLines().size(), 1U);
    EXPECT_EQ(proxy.requestLines()[0], "GET " + drive.url("/page") + " HTTP/1.1");
    // no_proxy is honoured as curl reads it.
    setVariable("no_proxy", "127.0.0.1");
    EXPECT_EQ(through(environments, drive.url("/page")), "through");
    EXPECT_EQ(proxy.requestLines().size(), 1U);
}

TEST_F(ProxyTest, NoneGoesDirectWhateverTheEnvironmentSays) {
    setVariable("http_proxy", proxy.address());
    const Network direct({.proxy = "none"});
    EXPECT_EQ(through(direct, drive.url("/page")), "through");
    EXPECT_TRUE(proxy.requestLines().empty());
}

TEST_F(ProxyTest, TheSettingsAddressServesPlainAndTls) {
    const Network proxied({.caFile = TARV_TEST_DATA "/data/test-ca.pem", .proxy = proxy.address()});
    EXPECT_EQ(through(proxied, drive.url("/page")), "through");
    test::RecordingServer secure(
        test::TlsFiles{TARV_TEST_DATA "/data/server-cert.pem", TARV_TEST_DATA "/data/server-key.pem"});
    secure.on("/page", {200, {}, "tunnelled", {}, false, false});
    EXPECT_EQ(through(proxied, secure.url("/page")), "tunnelled");
    const std::vector<std::string> lines = proxy.requestLines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "GET " + drive.url("/page") + " HTTP/1.1");
    EXPECT_EQ(lines[1], "CONNECT 127.0.0.1:" + std::to_string(secure.port()) + " HTTP/1.1");
}

// Which network a request takes: its own, else the one its thread names, else the default
// one (here the environment's proxy). A scope that paces a protocol's requests and names none
// keeps the network of the work around it. A recording proxy answers what it forwards as
// "proxied", so each answer says which way its request went, a kept connection included.
TEST_F(ProxyTest, TheRequestsNetworkElseItsThreadsElseTheDefault) {
    test::RecordingServer recorder;
    recorder.setFallback({200, {}, "proxied", {}, false, false});
    setVariable("http_proxy", recorder.base());
    const Network direct({.proxy = "none"});
    const Network proxied({.proxy = recorder.base()});
    const std::string page = drive.url("/page");

    EXPECT_EQ(webRequest(page), "proxied");
    {
        const ScopedNetwork onDirect(direct);
        EXPECT_EQ(webRequest(page), "through");
        EXPECT_EQ(through(proxied, page), "proxied");
        int ended = 0;
        RequestScope paced;
        paced.ended = [&ended](const RequestResult&, bool, const Bytes&) { ++ended; };
        {
            const ScopedRequests inPacedScope(paced);
            EXPECT_EQ(webRequest(page), "through");
            RequestScope naming = paced;
            naming.network = &proxied;
            {
                const ScopedRequests inNamingScope(naming);
                EXPECT_EQ(webRequest(page), "proxied");
            }
            EXPECT_EQ(webRequest(page), "through");
        }
        EXPECT_EQ(ended, 3);
        EXPECT_EQ(webRequest(page), "through");
    }
    EXPECT_EQ(webRequest(page), "proxied");
    // Each proxied request named the drive's address to the proxy.
    const std::vector<test::RecordedRequest> seen = recorder.requests();
    ASSERT_EQ(seen.size(), 4U);
    for (const test::RecordedRequest& request : seen) EXPECT_EQ(request.target, page);
}

// A name server that never answers: the system's lookup would wait for its own timeouts
// (seconds, tries and servers over), but the exchange ends at the stop or the connect limit.
// It needs a name server of its own, so it runs as root in a mount namespace of a child, where
// /etc/resolv.conf points at a silent socket on 127.0.0.1:53.
TEST(NameLookup, AHungLookupEndsAtTheStopAndTheConnectLimit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a name server of its own";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto check = [](bool ok, int code) {
            if (!ok) std::_Exit(code);
        };
        check(::unshare(CLONE_NEWNS) == 0, 77);
        check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, 77);
        const std::string conf = "/tmp/tarvororav-resolv-" + std::to_string(::getpid());
        std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:5 attempts:3\n";
        check(::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0, 77);
        std::remove(conf.c_str());
        const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(53);
        check(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, 77);

        initCurlLibrary();
        const Network direct({.proxy = "none"});
        const auto began = std::chrono::steady_clock::now();
        // A stop half a second in.
        std::stop_source stop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(500ms);
            stop.request_stop();
        });
        RequestResult result;
        RequestOptions options;
        options.cancel = stop.get_token();
        options.result = &result;
        options.network = &direct;
        webRequest("http://drive.hung.example/", options);
        stopper.join();
        check(result.failure == Failure::Stopped, 1);
        // The connect limit, a second, ends one nobody stops.
        const Network quickDirect({.proxy = "none", .limits = {1000, 30, 60000, 100}});
        RequestOptions unstopped;
        unstopped.result = &result;
        unstopped.network = &quickDirect;
        webRequest("http://other.hung.example/", unstopped);
        check(result.failure == Failure::Resolve, 2);
        // Both within a few seconds, where the system's lookups alone would take fifteen each.
        check(std::chrono::steady_clock::now() - began < 10s, 3);
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(NameLookup, KnownNamesAndAddressesNeedNoEntry) {
    EXPECT_EQ(lookUpName("127.0.0.1", 80, 1s, {}).resolveEntry, "");
    EXPECT_EQ(lookUpName("::1", 80, 1s, {}).resolveEntry, "");
    const LookupResult first = lookUpName("localhost", 8081, 5s, {});
    EXPECT_EQ(first.failure, Failure::None);
    EXPECT_TRUE(first.resolveEntry.starts_with("+localhost:8081:")) << first.resolveEntry;
    // libcurl holds the entry now; it is not given again.
    EXPECT_EQ(lookUpName("localhost", 8081, 5s, {}).resolveEntry, "");
    EXPECT_EQ(lookUpName("no-such-host.invalid", 80, 5s, {}).failure, Failure::Resolve);
}

}  // namespace
}  // namespace tarv::net
