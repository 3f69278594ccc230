// The emulator's HTTP(S) server: Beast on Asio, one io_context per io thread, each
// connection on one of them, keep-alive. Delays wait on Asio timers, so a thread is never held by a
// slow answer; faults drop or stall a connection on purpose.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>
#include <utility>  // Boost 1.74's Asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "internal.h"
#include "request_filter.h"
#include "tls.h"

namespace tarv::emulator {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using detail::Request;
using detail::Response;

namespace {

// Upper bound on the requests kept in the log, so a long run does not grow without end; record
// drops the oldest beyond it.
constexpr size_t kLogLimit = 200000;

// "a=1; b=x=y; c; =z" gives (a, 1) and (b, x=y): the first '=' divides, later ones stay in the
// value, and parts without a name or without '=' are dropped.
std::vector<std::pair<std::string, std::string>> parseCookies(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string part = detail::trim(text.substr(start, end - start));
        size_t eq = part.find('=');
        if (!part.empty() && eq != std::string::npos && eq > 0)
            out.emplace_back(detail::trim(part.substr(0, eq)), detail::trim(part.substr(eq + 1)));
        start = end + 1;
    }
    return out;
}

// For header names, which HTTP compares without regard to case. The casts are needed because
// tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The scenario with the profile the options ask for in place of its own.
nlohmann::json withProfile(nlohmann::json scenario, const std::string& profile) {
    // Works on its own copy, so the caller's scenario stays as it was. An empty profile keeps the
    // scenario's, and JSON that is not an object passes through unchanged.
    if (!profile.empty() && scenario.is_object()) scenario["profile"] = profile;
    return scenario;
}

}  // namespace

// The state all connections share. The order of the members matters, as they are built from top to
// bottom and destroyed in reverse: the acceptor needs contexts to exist first, and it must be gone
// before they are.
struct DriveEmulator::Impl {
    Impl(const nlohmann::json& scenario, const Options& options);
    ~Impl();

    Response answer(const Request& request);
    void record(LoggedRequest entry);
    std::chrono::milliseconds delay();
    void accept();

    detail::Site site;
    Options options;
    std::string scheme;
    std::string caPath;
    std::optional<net::ssl::context> ssl;  // outlives the io_contexts and their streams
    // One context per thread rather than one shared by all: with a shared one, the thread
    // that waits in epoll hands each ready connection to another thread it has to wake, a
    // second wake-up on every request and every timer, which shows in every answer's latency.
    std::vector<std::unique_ptr<net::io_context>> contexts;
    // Without a guard, run() returns as soon as its context has nothing to do. Every context but
    // the first starts out idle, so its thread would end before a connection reached it.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::size_t nextContext = 0;  // touched by the acceptor's handler alone
    tcp::acceptor acceptor;
    std::vector<std::thread> threads;
    unsigned short port = 0;

    // Guards requests alone. Latency, jitter and rng are under configMutex, and the filter locks
    // itself, so logging does not hold up the other two.
    mutable std::mutex logMutex;
    std::deque<LoggedRequest> requests;

    std::mutex configMutex;
    int latencyMs = 0, jitterMs = 0;
    std::mt19937 rng{std::random_device{}()};
    detail::RequestFilter filter;
};

namespace {

// One client connection, a chain of read, answer, write and read again with one step pending at a
// time. Each pending handler holds a shared_ptr to the session, so it lives as long as something
// is outstanding and frees itself when a step sets up nothing new. All handlers run on the
// stream's strand, which is why the fields need no lock.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
  public:
    // Selects the handshake at compile time; a plain tcp_stream has no async_handshake, so an
    // ordinary if would not compile.
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    template <class... Args>
    explicit Session(DriveEmulator::Impl& impl, Args&&... args)
        : impl_(impl), stream_(std::forward<Args>(args)...), timer_(stream_.get_executor()) {}

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object. The dispatch moves over to the session's own strand, since the accept handler may be
    // running on another context's thread.
    void start() {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if constexpr (kTls) {
                self->stream_.async_handshake(net::ssl::stream_base::server, [self](beast::error_code ec) {
                    if (ec) return self->close();
                    self->read();
                });
            } else {
                self->read();
            }
        });
    }

  private:
    void read() {
        // A Beast parser serves one message, so each request gets a new one. buffer_ is kept,
        // because it may already hold the start of the next request.
        parser_.emplace();
        // 256 KiB of headers and 64 MiB of body, well above Beast's defaults, which would refuse
        // large uploads.
        parser_->header_limit(256 * 1024);
        parser_->body_limit(64 * 1024 * 1024);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            // Malformed requests get an answer; closed or cut connections just end.
            const bool malformed =
                ec.category() == http::make_error_code(http::error::bad_target).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message;
            if (!malformed) return close();
            keepAlive_ = false;
            res_ = Response::error(400, "Bad Request");
            return send();
        }
        const auto arrived = std::chrono::steady_clock::now();
        auto req = parser_->release();
        Request r;
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        // Repeated headers are kept in the order they came, and the cookies of several Cookie
        // lines end up in one list.
        for (const auto& field : req) {
            r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            if (iequals(r.headers.back().first, "Cookie")) {
                auto c = parseCookies(r.headers.back().second);
                r.cookies.insert(r.cookies.end(), c.begin(), c.end());
            }
        }
        r.body = std::move(req.body());
        r.scheme = impl_.scheme;
        r.host = std::string(req[http::field::host]);
        // An HTTP/1.0 client may leave out Host; links built from the request then still get a
        // usable address.
        if (r.host.empty()) r.host = impl_.options.host + ":" + std::to_string(impl_.port);
        // "/share/list?uk=1" gives the path "/share/list" and the query "uk=1". Without '?', q is
        // npos and substr takes the whole target.
        size_t q = r.target.find('?');
        r.path = r.target.substr(0, q);
        if (q != std::string::npos)
            r.query = detail::parsePairs(std::string_view(r.target).substr(q + 1), '&', true);
        keepAlive_ = req.keep_alive();
        head_ = r.method == "HEAD";

        // Logged before the answer is made, so dropped, stalled and refused requests appear too.
        // The emulator's own paths are left out, so reading the log does not change it.
        if (r.path.rfind("/__emulator/", 0) != 0)
            impl_.record(LoggedRequest{r.method, r.target, r.headers, r.body});
        // The latency counts from the request's arrival, so the time spent building the
        // answer is part of it rather than added on top, as on a real server far away.
        const auto due = arrived + impl_.delay();
        res_ = impl_.answer(r);
        if (due > std::chrono::steady_clock::now()) {
            timer_.expires_at(due);
            timer_.async_wait([self = this->shared_from_this()](beast::error_code e) {
                if (e) return self->close();
                self->send();
            });
        } else {
            send();
        }
    }

    void send() {
        if (res_.mode == Response::Mode::Drop) return close();
        if (res_.mode == Response::Mode::Stall) return stall();
        std::string head = "HTTP/1.1 " + std::to_string(res_.status) + " " + res_.reason + "\r\n";
        for (const auto& [name, value] : res_.headers) head += name + ": " + value + "\r\n";
        // A HEAD answer is not chunked, as it has no body to cut up.
        chunked_ = res_.chunked && !head_;
        if (chunked_)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + std::to_string(res_.body.size()) + "\r\n";
        if (!keepAlive_) head += "Connection: close\r\n";
        head += "\r\n";
        // Has to follow the Content-Length line above: a HEAD answer states the length the body
        // would have had, then sends none of it.
        if (head_) res_.body.clear();
        sent_ = 0;
        finished_ = false;
        // Head and body leave in a single write when nothing asks for pieces. Otherwise the head
        // goes alone and onWritten fetches the pieces one after another.
        if (!chunked_ && res_.pieceSize == 0) {
            out_ = std::move(head) + res_.body;
            sent_ = res_.body.size();
            finished_ = true;
        } else {
            out_ = std::move(head);
        }
        write();
    }

    // async_write only refers to out_, so it has to be a member and must not change until
    // onWritten runs.
    void write() {
        net::async_write(
            stream_, net::buffer(out_),
            [self = this->shared_from_this()](beast::error_code ec, size_t) { self->onWritten(ec); });
    }

    void onWritten(beast::error_code ec) {
        if (ec) return close();
        if (!finished_) return nextPiece();
        if (!keepAlive_) return close();
        read();
    }

    // The next piece of a body sent slowly or chunked, after its pause.
    void nextPiece() {
        // Pauses only while body bytes remain, so the closing chunk follows the last piece without
        // a wait.
        if (res_.pieceDelayMs > 0 && sent_ < res_.body.size()) {
            timer_.expires_after(std::chrono::milliseconds(res_.pieceDelayMs));
            timer_.async_wait([self = this->shared_from_this()](beast::error_code e) {
                if (e) return self->close();
                self->writePiece();
            });
        } else {
            writePiece();
        }
    }

    void writePiece() {
        if (sent_ >= res_.body.size()) {  // only chunked answers get here
            out_ = "0\r\n\r\n";
            finished_ = true;
            return write();
        }
        const size_t left = res_.body.size() - sent_;
        // A body of 2500 bytes with pieceSize 1000 goes as 1000, 1000 and 500; pieceSize 0 means
        // all that is left in one piece.
        const size_t n = res_.pieceSize == 0 ? left : std::min(res_.pieceSize, left);
        std::string piece = res_.body.substr(sent_, n);
        sent_ += n;
        // A chunk starts with its length in hex, "3e8" for 1000 bytes. finished_ stays false here,
        // because the zero-length chunk that ends the body needs one more round.
        if (chunked_) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            out_ = size + piece + "\r\n";
        } else {
            out_ = std::move(piece);
            finished_ = sent_ >= res_.body.size();
        }
        write();
    }

    // Never answers; reads and discards until the client gives up.
    void stall() {
        // Reads from the TCP socket below any TLS layer, as the bytes are thrown away. The wait
        // holds no thread; it ends when the client closes or the connection fails.
        beast::get_lowest_layer(stream_).socket().async_read_some(
            net::buffer(sink_), [self = this->shared_from_this()](beast::error_code ec, size_t) {
                if (ec) return self->close();
                self->stall();
            });
    }

    // Acts on the TCP socket for both kinds of stream, so a drop looks the same with and without
    // TLS. Errors are ignored since the client may be gone already. No new handler follows, so the
    // session is freed with the last one that holds it.
    void close() {
        beast::error_code ignored;
        auto& socket = beast::get_lowest_layer(stream_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    DriveEmulator::Impl& impl_;
    Stream stream_;
    net::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Response res_;
    std::string out_;
    size_t sent_ = 0;
    bool keepAlive_ = true, head_ = false, chunked_ = false, finished_ = false;
    char sink_[1024];
};

// At least one context even for 0 or negative threads: the acceptor is built on the first, and
// accept takes a remainder by their number. The hint 1 tells Asio that one thread runs each.
std::vector<std::unique_ptr<net::io_context>> makeContexts(int threads) {
    std::vector<std::unique_ptr<net::io_context>> contexts;
    for (int i = 0; i < std::max(1, threads); ++i) contexts.push_back(std::make_unique<net::io_context>(1));
    return contexts;
}

}  // namespace

DriveEmulator::Impl::Impl(const nlohmann::json& scenario, const Options& opts)
    : site(withProfile(scenario, opts.profile)),
      options(opts),
      scheme(opts.tls ? "https" : "http"),
      contexts(makeContexts(opts.threads)),
      acceptor(*contexts.front()),
      filter(opts.seed) {
    // An option of 0 means "not given" and leaves the scenario's value; later on, setLatency can
    // set a real 0.
    latencyMs = opts.latencyMs > 0 ? opts.latencyMs : site.scenarioLatencyMs;
    jitterMs = opts.jitterMs > 0 ? opts.jitterMs : site.scenarioJitterMs;
    // Set before the port opens, so the scenario's faults hold from the first request. A later
    // setFault for the same path replaces them.
    for (const auto& [path, kind] : site.scenarioFaults) filter.setFault(path, detail::parseFault(kind));
    if (opts.tls) {
        detail::TlsMaterial material = detail::makeTlsMaterial();
        ssl.emplace(net::ssl::context::tls_server);
        ssl->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                         net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                         net::ssl::context::no_tlsv1_1);
        ssl->use_certificate_chain(net::buffer(material.certPem));
        ssl->use_private_key(net::buffer(material.keyPem), net::ssl::context::pem);
        // mkstemps replaces the six X in place and creates the file, so the name is not shared
        // with another emulator. The 4 is the length of ".pem", which it leaves alone.
        char path[] = "/tmp/tarv-emulator-ca-XXXXXX.pem";
        int fd = mkstemps(path, 4);
        if (fd < 0) throw std::runtime_error("cannot write the CA file");
        ::close(fd);
        std::ofstream(path, std::ios::binary) << material.caPem;
        caPath = path;
    }
    beast::error_code ec;
    tcp::endpoint endpoint(net::ip::make_address(opts.host, ec), opts.port);
    if (ec) throw std::runtime_error("bad listening address " + opts.host);
    acceptor.open(endpoint.protocol());
    // Set before bind, where it takes effect: a restart on the same port then does not fail on old
    // connections still in TIME_WAIT.
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + opts.host + ":" + std::to_string(opts.port) + ": " +
                                 ec.message());
    acceptor.listen(net::socket_base::max_listen_connections);
    // Read back from the socket, because with port 0 the system has only now chosen the number.
    port = acceptor.local_endpoint().port();
    // Queued before any thread exists, so this first use of nextContext has no rival. Clients that
    // connect in the meantime wait in the listen queue.
    accept();
    for (const auto& context : contexts) {
        keepRunning.push_back(net::make_work_guard(*context));
        threads.emplace_back([&io = *context] { io.run(); });
    }
}

DriveEmulator::Impl::~Impl() {
    net::post(*contexts.front(), [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
    });
    // stop makes run() return without finishing outstanding work, so stalled or delayed
    // connections cannot hold up the shutdown. The joins have to come before the members are
    // destroyed, as the handlers use them.
    for (const auto& context : contexts) context->stop();
    for (std::thread& t : threads) t.join();
    if (!caPath.empty()) std::remove(caPath.c_str());
}

void DriveEmulator::Impl::accept() {
    // Takes the contexts in turn: with four of them, connections go to 0, 1, 2, 3 and then 0
    // again. The new socket gets a strand on its context, and the session's handlers run there.
    net::io_context& io = *contexts[nextContext++ % contexts.size()];
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        // A closed acceptor ends the chain here. Any other error loses just that connection, and
        // the next accept is still set up.
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            // Turns off Nagle's algorithm, which could hold back small pieces and distort the
            // delays. Passing ec keeps a failure from throwing; the connection goes on without the
            // option.
            socket.set_option(tcp::no_delay(true), ec);
            if (ssl) {
                std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket),
                                                                                *ssl)
                    ->start();
            } else {
                std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket))->start();
            }
        }
        accept();
    });
}

void DriveEmulator::Impl::record(LoggedRequest entry) {
    std::lock_guard lock(logMutex);
    requests.push_back(std::move(entry));
    if (requests.size() > kLogLimit) requests.pop_front();
}

// Latency 100 and jitter 50 give 100 to 150 ms, both ends included. rng is shared by the io
// threads, so it is drawn from under the lock.
std::chrono::milliseconds DriveEmulator::Impl::delay() {
    std::lock_guard lock(configMutex);
    int ms = latencyMs;
    if (jitterMs > 0) ms += std::uniform_int_distribution<int>(0, jitterMs)(rng);
    return std::chrono::milliseconds(ms);
}

// The emulator's own pages come before the filter, so the log and the state stay readable while a
// "*" fault or an address block is in force. Unknown names under that prefix get a 404 and do not
// reach the site.
Response DriveEmulator::Impl::answer(const Request& r) {
    using nlohmann::json;
    // Logged requests can hold bytes that are not valid UTF-8. By default dump throws on those;
    // this puts a replacement character in their place.
    constexpr auto replace = json::error_handler_t::replace;
    if (r.path == "/__emulator/log") {
        json list = json::array();
        {
            // Held only while the entries are copied into JSON; the slower dump runs after the
            // lock is released.
            std::lock_guard lock(logMutex);
            for (const LoggedRequest& e : requests) {
                json headers = json::array();
                for (const auto& [n, v] : e.headers) headers.push_back({n, v});
                list.push_back(
                    {{"method", e.method}, {"target", e.target}, {"headers", headers}, {"body", e.body}});
            }
        }
        return Response::text(200, "OK", "application/json; charset=utf-8",
                              list.dump(-1, ' ', false, replace));
    }
    if (r.path == "/__emulator/state")
        return Response::text(200, "OK", "application/json; charset=utf-8",
                              site.state().dump(-1, ' ', false, replace));
    if (r.path.rfind("/__emulator/", 0) == 0) return Response::error(404, "Not Found");

    return filter.answer(r, [&] {
        // An exception that left a handler would leave run() as well and end the process. Caught
        // inside the lambda, it becomes an ordinary answer that the filter can still drop or
        // garble.
        try {
            return site.handle(r);
        } catch (const std::exception&) {
            return Response::error(500, "Internal Server Error");
        }
    });
}

DriveEmulator::DriveEmulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because destroying the unique_ptr needs its full type.
DriveEmulator::~DriveEmulator() = default;

std::unique_ptr<DriveEmulator> DriveEmulator::start(const nlohmann::json& scenario, const Options& options) {
    // JSON type errors and logic errors, such as the invalid_argument of a bad fault kind, come
    // out as runtime_error with "scenario: " in front. Other errors, such as a port that cannot be
    // bound, pass through unchanged.
    try {
        return std::unique_ptr<DriveEmulator>(new DriveEmulator(std::make_unique<Impl>(scenario, options)));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("scenario: ") + e.what());
    } catch (const std::logic_error& e) {
        throw std::runtime_error(std::string("scenario: ") + e.what());
    }
}

std::string DriveEmulator::baseUrl() const {
    return impl_->scheme + "://" + impl_->options.host + ":" + std::to_string(impl_->port);
}

unsigned short DriveEmulator::port() const {
    return impl_->port;
}
// Empty when TLS is off. The file lasts only as long as the emulator, whose destructor deletes it.
std::string DriveEmulator::caFile() const {
    return impl_->caPath;
}
std::string DriveEmulator::publisherPublicKey() const {
    return impl_->site.publisherPublicKey();
}

// Returns a copy, so the caller can go through it while new requests are being logged.
std::vector<LoggedRequest> DriveEmulator::log() const {
    std::lock_guard lock(impl_->logMutex);
    return {impl_->requests.begin(), impl_->requests.end()};
}

void DriveEmulator::clearLog() {
    std::lock_guard lock(impl_->logMutex);
    impl_->requests.clear();
}

nlohmann::json DriveEmulator::state() const {
    return impl_->site.state();
}

// Negative values count as 0. Requests whose delay was already drawn keep it; later ones use the
// new values.
void DriveEmulator::setLatency(int ms, int jitterMs) {
    std::lock_guard lock(impl_->configMutex);
    impl_->latencyMs = std::max(0, ms);
    impl_->jitterMs = std::max(0, jitterMs);
}

// The kind is parsed before the filter is touched, so a bad one throws and leaves the present rule
// in place.
void DriveEmulator::setFault(const std::string& path, const std::string& kind) {
    impl_->filter.setFault(path, detail::parseFault(kind));
}

void DriveEmulator::setRateLimit(const RateLimit& limit) {
    impl_->filter.setRateLimit(limit);
}

void DriveEmulator::setAddressBlock(const AddressBlock& block) {
    impl_->filter.setAddressBlock(block);
}

// A snapshot of the totals since the start; setting new rules does not reset them.
FilterCounts DriveEmulator::filterCounts() const {
    return impl_->filter.counts();
}

void DriveEmulator::addShare(const std::string& uk, const nlohmann::json& share) {
    impl_->site.addShare(uk, share);
}
void DriveEmulator::setUpdate(const nlohmann::json& update) {
    impl_->site.setUpdate(update);
}
void DriveEmulator::resetDrive(const std::string& account) {
    impl_->site.resetDrive(account);
}
std::string DriveEmulator::updateArchive() const {
    return impl_->site.updateArchive();
}
std::string DriveEmulator::updateSignature() const {
    return impl_->site.updateSignature();
}

}  // namespace tarv::emulator
