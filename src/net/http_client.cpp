#include "net/http_client.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <openssl/x509_vfy.h>

#include "text/text_ops.h"

namespace tarv::net::http {

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr int kMaxRedirects = 10;
// How often a wait looks at the caller's stop and at its bounds.
constexpr auto kSlice = std::chrono::milliseconds(250);
// A server closes a connection left idle for long; one older than this is not tried.
constexpr auto kMaxIdle = std::chrono::seconds(118);
constexpr std::size_t kKeptConnections = 4;
// A page of the drive in one read; a larger answer in pieces this size.
constexpr std::size_t kReadRoom = 16 * 1024;
// The drive's answers carry a handful of cookies; a head this large is a server gone wrong.
constexpr std::uint32_t kMaxHeadBytes = 1u << 20;

void fail(Answer& answer, Failure kind, std::string words) {
    answer.failure = kind;
    answer.error = std::move(words);
}

// The kind of a socket's error, where the error itself tells; otherwise the caller's guess.
Failure failureOf(const error_code& ec, Failure otherwise) {
    if (ec == asio::error::connection_refused) return Failure::Refused;
    if (ec == asio::error::connection_reset) return Failure::Reset;
    if (ec == asio::error::host_unreachable || ec == asio::error::network_unreachable)
        return Failure::Unreachable;
    if (ec == asio::error::broken_pipe || ec == asio::error::eof) return Failure::Closed;
    return otherwise;
}

Failure failureOfErrno(int code, Failure otherwise) {
    return failureOf(error_code(code, boost::system::system_category()), otherwise);
}

// What of a URL the exchange needs.
struct Address {
    std::string scheme;  // "http" or "https"
    std::string host;    // without the brackets of an IPv6 literal
    unsigned short port = 0;
    std::string target;  // path and query, as given
    std::string authority() const {
        const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        const bool usual = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
        return usual ? name : name + ":" + std::to_string(port);
    }
    std::string origin() const { return scheme + "://" + authority(); }
};

std::optional<Address> parseAddress(std::string_view url, std::string& error) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        error = "URL malformed: " + std::string(url);
        return std::nullopt;
    }
    Address address;
    address.scheme = toLowerAscii(url.substr(0, colon));
    if (address.scheme != "http" && address.scheme != "https") {
        error = "Protocol \"" + address.scheme + "\" not supported";
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 3);
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    const std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    address.target = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (address.target.front() == '?') address.target.insert(0, "/");
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "URL malformed: " + std::string(url);
            return std::nullopt;
        }
        address.host = authority.substr(1, close - 1);
        if (authority.size() > close + 1 && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else {
        const std::size_t portColon = authority.rfind(':');
        address.host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
    }
    unsigned long number = address.scheme == "https" ? 443 : 80;
    if (!port.empty()) {
        number = 0;
        for (const char c : port) {
            if (c < '0' || c > '9' || number > 65535) break;
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) number = 0;
    }
    if (address.host.empty() || number == 0 || number > 65535) {
        error = "URL malformed: " + std::string(url);
        return std::nullopt;
    }
    address.port = static_cast<unsigned short>(number);
    return address;
}

// A Location header against the address it came from; a blank in it goes as %20, as a
// browser sends it.
std::string resolvedLocation(const Address& from, std::string_view location) {
    std::string resolved;
    const std::size_t scheme = location.find("://");
    if (scheme != std::string_view::npos && location.find_first_of("/?#") > scheme) {
        resolved = location;
    } else if (location.starts_with("//")) {
        resolved = from.scheme + ":" + std::string(location);
    } else if (location.starts_with('/')) {
        resolved = from.origin() + std::string(location);
    } else {
        const std::string_view path = std::string_view(from.target).substr(0, from.target.find('?'));
        const std::string_view base = location.starts_with('?') ? path : path.substr(0, path.rfind('/') + 1);
        resolved = from.origin() + std::string(base) + std::string(location);
    }
    std::string escaped;
    for (const char c : resolved) {
        if (c == ' ')
            escaped += "%20";
        else
            escaped += c;
    }
    return escaped;
}

// One TLS trust at a time: initNetwork changes it seldom, and building one reads every
// certificate of the bundle.
std::shared_ptr<ssl::context> contextFor(const std::shared_ptr<const std::string>& bundle) {
    static std::mutex mutex;
    static std::shared_ptr<const std::string> lastBundle;
    static std::shared_ptr<ssl::context> lastContext;
    std::lock_guard lock(mutex);
    if (lastContext && lastBundle == bundle) return lastContext;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
    error_code ec;
    if (bundle && !bundle->empty())
        context->add_certificate_authority(asio::buffer(*bundle), ec);
    else
        context->set_default_verify_paths(ec);
    context->set_verify_mode(ssl::verify_peer);
    lastBundle = bundle;
    lastContext = context;
    return context;
}

struct Connection {
    explicit Connection(asio::io_context& io) : plain(std::in_place, io) {
        // Beast reads no more than the buffer's free room, and at least 512 bytes: without room
        // of its own an answer comes in 512-byte reads, each a system call and a wait.
        buffer.reserve(kReadRoom);
    }
    std::string key;
    std::optional<tcp::socket> plain;
    std::optional<ssl::stream<tcp::socket>> tls;
    std::shared_ptr<ssl::context> context;  // the trust the connection was made with
    Clock::time_point idleSince;
    beast::flat_buffer buffer;

    tcp::socket& socket() { return tls ? tls->next_layer() : *plain; }
    void close() {
        error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }
    // A kept connection the server has closed, or one that holds bytes nobody asked for.
    bool stillUsable() {
        if (Clock::now() - idleSince > kMaxIdle || buffer.size() != 0) return false;
        pollfd fd{socket().native_handle(), POLLIN, 0};
        return ::poll(&fd, 1, 0) == 0;
    }
};

struct ThreadState {
    asio::io_context io{1};
    std::vector<std::unique_ptr<Connection>> kept;  // most recently used last

    std::unique_ptr<Connection> take(const std::string& key) {
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if ((*it)->key != key) continue;
            std::unique_ptr<Connection> found = std::move(*it);
            kept.erase(std::next(it).base());
            if (found->stillUsable()) return found;
            found->close();
            return nullptr;
        }
        return nullptr;
    }
    void keep(std::unique_ptr<Connection> connection) {
        connection->idleSince = Clock::now();
        kept.push_back(std::move(connection));
        if (kept.size() > kKeptConnections) {
            kept.front()->close();
            kept.erase(kept.begin());
        }
    }
};

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

// Runs the thread's io_context until the one operation started on it completes, ending it
// when the caller stops or a bound passes. error says which; the connection is then closed.
class Waiter {
  public:
    Waiter(const Request& request, Answer& answer, Clock::time_point began)
        : request_(request), answer_(answer), io_(threadState().io) {
        if (request.overallMs > 0) overallEnd_ = began + std::chrono::milliseconds(request.overallMs);
    }

    void beginConnect() {
        phaseEnd_ = Clock::now() + std::chrono::milliseconds(request_.connectMs);
        connecting_ = true;
    }
    void beginExchange() {
        connecting_ = false;
        progress();
    }
    // A byte came (or the request went): the stall bound starts again.
    void progress() {
        if (!connecting_) phaseEnd_ = Clock::now() + std::chrono::milliseconds(request_.stallMs);
    }

    // done is set by the operation's handler; abort makes it end early. False when the wait
    // was ended, with the reason in the answer.
    template <typename Abort>
    bool wait(const bool& done, Abort&& abort, const Address& address) {
        io_.restart();
        while (!done) {
            const Clock::time_point now = Clock::now();
            if (const std::optional<std::string> why = reasonToEnd(now, address)) {
                answer_.error = *why;
                abort();
                while (!done) io_.run_one();
                return false;
            }
            io_.run_one_until(sliceEnd(now));
        }
        return true;
    }
    bool wait(const bool& done, Connection& connection, const Address& address) {
        return wait(
            done, [&connection] { connection.close(); }, address);
    }

    // Until the socket is ready for events (or reports an error or its end, which the next
    // call on it tells). False when the wait was ended, with the reason in the answer.
    bool ready(int socket, short events, const Address& address) {
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (const std::optional<std::string> why = reasonToEnd(now, address)) {
                answer_.error = *why;
                return false;
            }
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(sliceEnd(now) - now).count();
            pollfd fd{socket, events, 0};
            const int n = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(ms, 0)));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) {
                const int code = errno;
                fail(answer_, failureOfErrno(code, Failure::ReceiveFailed),
                     "Recv failure: " + std::system_category().message(code));
                return false;
            }
        }
    }

  private:
    // The next look at the stop and the bounds: a slice on, or the nearer bound.
    Clock::time_point sliceEnd(Clock::time_point now) const {
        const Clock::time_point until = std::min(now + kSlice, phaseEnd_);
        return overallEnd_ ? std::min(until, *overallEnd_) : until;
    }

    std::optional<std::string> reasonToEnd(Clock::time_point now, const Address& address) {
        if (request_.stopNow && request_.stopNow()) {
            answer_.stopped = true;
            answer_.failure = Failure::Stopped;
            return "cancelled";
        }
        if (overallEnd_ && now >= *overallEnd_) {
            answer_.failure = Failure::TimedOut;
            return "Operation timed out after " + std::to_string(request_.overallMs) + " milliseconds";
        }
        if (now < phaseEnd_) return std::nullopt;
        if (connecting_) {
            answer_.failure = Failure::ConnectTimeout;
            return "Connection to " + address.host + " port " + std::to_string(address.port) +
                   " timed out after " + std::to_string(request_.connectMs) + " milliseconds";
        }
        answer_.failure = Failure::ReadTimeout;
        return "Operation timed out: nothing received for " +
               std::to_string((request_.stallMs + 999) / 1000) + " seconds";
    }

    const Request& request_;
    Answer& answer_;
    asio::io_context& io_;
    std::optional<Clock::time_point> overallEnd_;
    Clock::time_point phaseEnd_;
    bool connecting_ = false;
};

struct ProxyAddress {
    std::string host;
    unsigned short port = 0;
};

std::optional<ProxyAddress> parseProxy(std::string_view proxy) {
    if (proxy.starts_with("http://")) proxy.remove_prefix(7);
    while (proxy.ends_with('/')) proxy.remove_suffix(1);
    std::string ignored;
    const std::optional<Address> address = parseAddress("http://" + std::string(proxy), ignored);
    if (!address) return std::nullopt;
    // Without a port of its own, the proxy's usual one.
    const bool portGiven = proxy.rfind(':') != std::string_view::npos && !proxy.ends_with(']');
    return ProxyAddress{address->host, portGiven ? address->port : static_cast<unsigned short>(1080)};
}

// What the certificate verification of one handshake found.
struct CertificateCheck {
    int error = X509_V_OK;  // the first error of the chain's verification
    bool hostMismatch = false;

    Failure failure() const {
        if (hostMismatch) return Failure::CertificateHostMismatch;
        switch (error) {
            case X509_V_OK:
                return Failure::TlsFailed;
            case X509_V_ERR_CERT_HAS_EXPIRED:
                return Failure::CertificateExpired;
            case X509_V_ERR_CERT_NOT_YET_VALID:
                return Failure::CertificateNotYetValid;
            case X509_V_ERR_HOSTNAME_MISMATCH:
            case X509_V_ERR_IP_ADDRESS_MISMATCH:
                return Failure::CertificateHostMismatch;
            case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
            case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            case X509_V_ERR_CERT_UNTRUSTED:
                return Failure::CertificateUntrusted;
            default:
                return Failure::CertificateInvalid;
        }
    }
};

template <typename Stream>
void startRead(Stream& stream, Connection& connection, bhttp::basic_parser<false>& parser, bool& done,
               error_code& ec, std::size_t& bytes) {
    bhttp::async_read_some(stream, connection.buffer, parser, [&](error_code e, std::size_t n) {
        ec = e;
        bytes = n;
        done = true;
    });
}

class Hop {
  public:
    Hop(const Request& request, Answer& answer, Waiter& waiter)
        : request_(request), answer_(answer), waiter_(waiter) {}

    // Opens a connection to address (through the proxy, when there is one), or takes a kept one.
    std::unique_ptr<Connection> connect(const Address& address, const std::optional<ProxyAddress>& proxy,
                                        bool allowKept, bool& kept) {
        ThreadState& state = threadState();
        const std::string key = address.origin() + "|" + request_.proxy + "|" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(request_.caBundle.get()));
        kept = false;
        if (allowKept) {
            if (std::unique_ptr<Connection> found = state.take(key)) {
                kept = true;
                return found;
            }
        }
        auto connection = std::make_unique<Connection>(state.io);
        connection->key = key;
        waiter_.beginConnect();
        const std::string& host = proxy ? proxy->host : address.host;
        const unsigned short port = proxy ? proxy->port : address.port;
        if (!openSocket(*connection, host, port)) return nullptr;
        if (address.scheme == "https") {
            if (proxy && !tunnel(*connection, address)) return nullptr;
            if (!handshake(*connection, address)) return nullptr;
        }
        return connection;
    }

    // Sends the request text and body, then reads the answer into answer_; false with the
    // reason in answer_.error. beforeAnswer tells whether the connection ended before any of
    // the answer came.
    bool send(Connection& connection, const Address& address, const std::string& head, std::string_view body,
              bool& nothingWritten, bool& beforeAnswer) {
        waiter_.beginExchange();
        if (!connection.tls) return sendPlain(connection, address, head, body, nothingWritten, beforeAnswer);
        bool done = false;
        error_code ec;
        std::size_t written = 0;
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(head),
                                                        asio::buffer(body.data(), body.size())};
        const auto onWritten = [&](error_code e, std::size_t n) {
            ec = e;
            written = n;
            done = true;
        };
        asio::async_write(*connection.tls, buffers, onWritten);
        const bool finished = waiter_.wait(done, connection, address);
        nothingWritten = written == 0;
        if (written > 0) answer_.sent = true;
        beforeAnswer = true;
        if (!finished) return false;
        if (ec) {
            fail(answer_, failureOf(ec, Failure::SendFailed), "Send failure: " + ec.message());
            return false;
        }
        waiter_.progress();
        return readAnswer(connection, address, beforeAnswer);
    }

  private:
    // A plain connection is written and read on the calling thread, with poll for the waits:
    // half the system calls of a round through the reactor, under the same bounds.
    bool sendPlain(Connection& connection, const Address& address, const std::string& head,
                   std::string_view body, bool& nothingWritten, bool& beforeAnswer) {
        tcp::socket& socket = *connection.plain;
        error_code ec;
        if (!socket.non_blocking()) socket.non_blocking(true, ec);
        std::size_t written = 0;
        const std::size_t total = head.size() + body.size();
        bool finished = true;
        while (!ec && written < total) {
            std::array<asio::const_buffer, 2> rest;
            if (written < head.size())
                rest = {asio::buffer(head.data() + written, head.size() - written),
                        asio::buffer(body.data(), body.size())};
            else
                rest = {asio::buffer(body.data() + (written - head.size()), total - written), {}};
            written += socket.write_some(rest, ec);
            if (ec != asio::error::would_block) continue;
            ec.clear();
            if (!waiter_.ready(socket.native_handle(), POLLOUT, address)) {
                finished = false;
                break;
            }
        }
        nothingWritten = written == 0;
        if (written > 0) answer_.sent = true;
        beforeAnswer = true;
        if (!finished || ec) {
            if (ec) fail(answer_, failureOf(ec, Failure::SendFailed), "Send failure: " + ec.message());
            connection.close();
            return false;
        }
        waiter_.progress();
        return readAnswer(connection, address, beforeAnswer);
    }

    // One read into the parser; the first of an answer waits for the socket before it reads,
    // since the answer is seldom there the moment the request went.
    bool readPlain(Connection& connection, bhttp::basic_parser<false>& parser, const Address& address,
                   bool& waitFirst, error_code& ec, std::size_t& bytes) {
        tcp::socket& socket = *connection.plain;
        for (;;) {
            if (waitFirst && !waiter_.ready(socket.native_handle(), POLLIN, address)) {
                connection.close();
                return false;
            }
            bytes = bhttp::read_some(socket, connection.buffer, parser, ec);
            waitFirst = ec == asio::error::would_block;
            if (!waitFirst) return true;
            // What came was parsed; the rest is still to come.
            if (bytes > 0) {
                ec.clear();
                return true;
            }
        }
    }

    bool openSocket(Connection& connection, const std::string& host, unsigned short port) {
        bool done = false;
        error_code ec;
        const Address shown{"", host, port, ""};
        const auto connected = [&](error_code e, auto&&...) {
            ec = e;
            done = true;
        };
        error_code notLiteral;
        const asio::ip::address ip = asio::ip::make_address(host, notLiteral);
        if (!notLiteral) {
            connection.plain->async_connect(tcp::endpoint(ip, port), connected);
        } else {
            tcp::resolver resolver(threadState().io);
            tcp::resolver::results_type endpoints;
            resolver.async_resolve(host, std::to_string(port),
                                   [&](error_code e, tcp::resolver::results_type r) {
                                       ec = e;
                                       endpoints = std::move(r);
                                       done = true;
                                   });
            if (!waiter_.wait(
                    done, [&resolver] { resolver.cancel(); }, shown))
                return false;
            if (ec) {
                fail(answer_, Failure::Resolve, "Could not resolve host: " + host);
                return false;
            }
            done = false;
            asio::async_connect(*connection.plain, endpoints, connected);
        }
        if (!waiter_.wait(done, connection, shown)) return false;
        if (ec) {
            const Failure kind = ec == asio::error::timed_out ? Failure::ConnectTimeout
                                                              : failureOf(ec, Failure::ConnectFailed);
            fail(answer_, kind,
                 "Failed to connect to " + host + " port " + std::to_string(port) + ": " + ec.message());
            return false;
        }
        error_code ignored;
        connection.plain->set_option(tcp::no_delay(true), ignored);
        return true;
    }

    // The proxy's answer to CONNECT is its own, not the server's: only whether it agreed counts.
    bool tunnel(Connection& connection, const Address& address) {
        const std::string target = address.host.find(':') != std::string::npos
                                       ? "[" + address.host + "]:" + std::to_string(address.port)
                                       : address.host + ":" + std::to_string(address.port);
        const std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
        bool done = false;
        error_code ec;
        asio::async_write(*connection.plain, asio::buffer(head), [&](error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        if (!waiter_.wait(done, connection, address)) return false;
        bhttp::response_parser<bhttp::empty_body> parser;
        parser.skip(true);
        while (!ec && !parser.is_header_done()) {
            done = false;
            std::size_t bytes = 0;
            startRead(*connection.plain, connection, parser, done, ec, bytes);
            if (!waiter_.wait(done, connection, address)) return false;
        }
        if (ec || parser.get().result_int() / 100 != 2) {
            fail(answer_, Failure::ProxyFailed,
                 ec ? "Proxy CONNECT failed: " + ec.message()
                    : "CONNECT tunnel failed, response " + std::to_string(parser.get().result_int()));
            connection.close();
            return false;
        }
        return true;
    }

    bool handshake(Connection& connection, const Address& address) {
        connection.context = contextFor(request_.caBundle);
        connection.tls.emplace(std::move(*connection.plain), *connection.context);
        connection.plain.reset();
        ssl::stream<tcp::socket>& tls = *connection.tls;
        error_code notLiteral;
        asio::ip::make_address(address.host, notLiteral);
        // A name, not an address, tells the server which certificate to show.
        if (notLiteral) SSL_set_tlsext_host_name(tls.native_handle(), address.host.c_str());
        // The verification's first complaint, for the user: OpenSSL's own error after a refusal
        // says only that verification failed. Shared, since the stream keeps the callback.
        auto check = std::make_shared<CertificateCheck>();
        tls.set_verify_callback([check, byName = ssl::host_name_verification(address.host)](
                                    bool preverified, ssl::verify_context& context) mutable {
            if (!preverified) {
                if (check->error == X509_V_OK)
                    check->error = X509_STORE_CTX_get_error(context.native_handle());
                return false;
            }
            if (byName(preverified, context)) return true;
            check->hostMismatch = true;
            return false;
        });
        bool done = false;
        error_code ec;
        tls.async_handshake(ssl::stream_base::client, [&](error_code e) {
            ec = e;
            done = true;
        });
        if (!waiter_.wait(done, connection, address)) return false;
        if (ec) {
            std::string words = "TLS handshake with " + address.host + " failed: " + ec.message();
            if (check->hostMismatch)
                words += " (the certificate is not for " + address.host + ")";
            else if (check->error != X509_V_OK)
                words += std::string(" (") + X509_verify_cert_error_string(check->error) + ")";
            fail(answer_, check->failure(), std::move(words));
            connection.close();
            return false;
        }
        return true;
    }

    bool readAnswer(Connection& connection, const Address& address, bool& beforeAnswer) {
        for (;;) {
            bhttp::response_parser<bhttp::string_body> parser;
            parser.header_limit(kMaxHeadBytes);
            if (request_.maxBodyBytes) parser.body_limit(request_.maxBodyBytes);
            error_code ec;
            bool waitFirst = connection.buffer.size() == 0;
            while (!parser.is_done()) {
                std::size_t bytes = 0;
                if (connection.tls) {
                    bool done = false;
                    startRead(*connection.tls, connection, parser, done, ec, bytes);
                    if (!waiter_.wait(done, connection, address)) return false;
                } else if (!readPlain(connection, parser, address, waitFirst, ec, bytes)) {
                    return false;
                }
                if (bytes > 0 || parser.got_some()) beforeAnswer = false;
                if (ec) break;
                waiter_.progress();
            }
            if (parser.is_header_done()) answer_.status = parser.get().result_int();
            if (ec) {
                connection.close();
                if (ec == bhttp::error::body_limit) {
                    answer_.bodyTooLarge = true;
                } else if (beforeAnswer) {
                    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof)
                        fail(answer_, Failure::NoAnswer, "Empty reply from server");
                    else
                        fail(answer_, failureOf(ec, Failure::ReceiveFailed), "Recv failure: " + ec.message());
                } else if (ec == bhttp::error::partial_message || ec == asio::error::eof) {
                    fail(answer_, Failure::Closed, "connection closed before the answer was complete");
                } else {
                    fail(answer_, failureOf(ec, Failure::ReceiveFailed), "Recv failure: " + ec.message());
                }
                return false;
            }
            // An interim answer (100 Continue) comes before the real one.
            const unsigned status = parser.get().result_int();
            if (status >= 100 && status < 200 && status != 101) continue;
            bhttp::response<bhttp::string_body> message = parser.release();
            answer_.headers.clear();
            for (const auto& field : message)
                answer_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            answer_.body = std::move(message.body());
            reusable_ = message.keep_alive() && !parser.need_eof();
            return true;
        }
    }

  public:
    bool reusable() const { return reusable_; }

  private:
    const Request& request_;
    Answer& answer_;
    Waiter& waiter_;
    bool reusable_ = false;
};

std::string requestHead(const Request& request, bool post, bool sendBody, const Address& address,
                        const std::optional<ProxyAddress>& proxy, bool sameOrigin) {
    // Through a proxy a plain request names the whole address; a tunnelled one does not.
    const std::string target =
        proxy && address.scheme == "http" ? address.origin() + address.target : address.target;
    // A Host line of the caller's takes the place of the client's own, for the host first asked.
    std::string host = "Host: " + address.authority();
    if (sameOrigin)
        for (const std::string& line : request.headerLines)
            if (startsWithNoCase(line, "host:")) host = line;
    std::string head = (post ? "POST " : "GET ") + target + " HTTP/1.1\r\n" + host + "\r\n";
    for (const std::string& line : request.headerLines) {
        if (startsWithNoCase(line, "host:")) continue;
        // The caller's cookies and credentials are for the host first asked, not for another
        // a redirect names.
        if (!sameOrigin && (startsWithNoCase(line, "cookie:") || startsWithNoCase(line, "authorization:")))
            continue;
        head += line;
        head += "\r\n";
    }
    if (sendBody) head += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    head += "\r\n";
    return head;
}

}  // namespace

Answer exchange(const Request& request) {
    Answer answer;
    const Clock::time_point began = Clock::now();
    std::optional<Address> address = parseAddress(request.url, answer.error);
    if (!address) {
        answer.failure = Failure::BadAddress;
        return answer;
    }
    std::optional<ProxyAddress> proxy;
    if (!request.proxy.empty()) {
        proxy = parseProxy(request.proxy);
        if (!proxy) {
            fail(answer, Failure::BadProxy, "Proxy address malformed: " + request.proxy);
            return answer;
        }
    }
    const std::string firstOrigin = address->origin();
    Waiter waiter(request, answer, began);
    bool post = request.post;
    bool sendBody = request.sendBody;
    for (int redirects = 0;; ++redirects) {
        Hop hop(request, answer, waiter);
        const std::string head =
            requestHead(request, post, post || sendBody, *address, proxy, address->origin() == firstOrigin);
        const std::string_view body = post || sendBody ? request.body : std::string_view();
        std::unique_ptr<Connection> connection;
        bool answered = false;
        // A kept connection may have closed under the request; then once more on a new one,
        // unless a POST went out on it.
        for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
            bool kept = false;
            connection = hop.connect(*address, proxy, attempt == 0, kept);
            if (!connection) return answer;
            bool nothingWritten = true;
            bool beforeAnswer = true;
            answer.error.clear();
            answer.failure = Failure::None;
            answered = hop.send(*connection, *address, head, body, nothingWritten, beforeAnswer);
            if (answered) break;
            if (!kept || !beforeAnswer || answer.stopped || answer.bodyTooLarge) return answer;
            if (post && !nothingWritten) {
                answer.resendRefused = true;
                fail(answer, Failure::NoAnswer,
                     "connection closed before any answer; the POST was not sent again");
                return answer;
            }
        }
        if (!answered) return answer;
        if (hop.reusable())
            threadState().keep(std::move(connection));
        else
            connection->close();

        const long status = answer.status;
        std::string location;
        for (const auto& [name, value] : answer.headers)
            if (beast::iequals(name, "location")) location = value;
        if (!request.followRedirects || status < 300 || status > 399 || status == 304 || location.empty())
            return answer;
        if (redirects == kMaxRedirects) {
            fail(answer, Failure::TooManyRedirects,
                 "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
            answer.body.clear();
            answer.headers.clear();
            return answer;
        }
        std::optional<Address> next = parseAddress(resolvedLocation(*address, location), answer.error);
        if (!next) {
            answer.failure = Failure::BadAddress;
            answer.body.clear();
            answer.headers.clear();
            return answer;
        }
        // As browsers do: after 301 and 302 a POST becomes a GET, after 303 every request
        // does; 307 and 308 keep the method and the body.
        if (status == 303 || ((status == 301 || status == 302) && post)) {
            post = false;
            sendBody = false;
        }
        address = std::move(next);
        answer.headers.clear();
        answer.body.clear();
    }
}

}  // namespace tarv::net::http
