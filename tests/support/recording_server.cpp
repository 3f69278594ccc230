#include "support/recording_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace tarv::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

std::string wireForm(const CannedResponse& response) {
    std::string reason(http::obsolete_reason(static_cast<http::status>(response.status)));
    if (reason.empty() || reason == "<unknown-status>") reason = "Status";
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        const std::string key = lower(name);
        if (key == "content-length" || key == "transfer-encoding") hasLength = true;
        out += name + ": " + value + "\r\n";
    }
    if (!hasLength) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

bool asksToClose(const CannedResponse& response) {
    return std::any_of(response.headers.begin(), response.headers.end(), [](const auto& line) {
        return lower(line.first) == "connection" && lower(line.second) == "close";
    });
}

}  // namespace

CannedResponse CannedResponse::redirect(int status, std::string location) {
    CannedResponse response;
    response.status = status;
    response.headers = {{"Location", std::move(location)}};
    return response;
}

std::string RecordedRequest::header(const std::string& name) const {
    const std::string key = lower(name) + ":";
    for (const std::string& line : headerLines) {
        if (lower(line.substr(0, key.size())) != key) continue;
        std::string value = line.substr(key.size());
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    const std::string key = lower(name) + ":";
    return std::any_of(headerLines.begin(), headerLines.end(),
                       [&](const std::string& line) { return lower(line.substr(0, key.size())) == key; });
}

struct RecordingServer::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<asio::ssl::context> tls;
    std::uint16_t port = 0;
    std::thread acceptThread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, CannedResponse> table;
    CannedResponse fallback{404, {{"Content-Type", "text/plain"}}, "not found", {}, false, false};
    std::vector<RecordedRequest> recorded;
    // Sockets stay open until stop(), so a shutdown from stop() never hits a
    // descriptor number the system has handed to someone else meanwhile.
    std::vector<std::shared_ptr<tcp::socket>> sockets;
    std::vector<std::thread> connectionThreads;

    CannedResponse responseFor(const std::string& target) {
        std::lock_guard lock(mutex);
        if (auto exact = table.find(target); exact != table.end()) return exact->second;
        if (auto byPath = table.find(target.substr(0, target.find('?'))); byPath != table.end())
            return byPath->second;
        return fallback;
    }

    // Waits until stop() or the time is up; true when stopping.
    bool waitForStop(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, time, [this] { return stopping; });
    }

    void serve(const std::shared_ptr<tcp::socket>& socket) {
        if (tls) {
            asio::ssl::stream<tcp::socket&> stream(*socket, *tls);
            boost::system::error_code error;
            stream.handshake(asio::ssl::stream_base::server, error);
            if (!error) exchange(stream);
        } else {
            exchange(*socket);
        }
        ::shutdown(socket->native_handle(), SHUT_RDWR);
    }

    template <typename Stream>
    void exchange(Stream& socket) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.header_limit(64 * 1024);
            parser.body_limit(16 * 1024 * 1024);
            boost::system::error_code error;
            http::read(socket, buffer, parser, error);
            if (error) break;
            const auto& message = parser.get();
            RecordedRequest request;
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            for (const auto& field : message)
                request.headerLines.push_back(std::string(field.name_string()) + ": " +
                                              std::string(field.value()));
            request.body = message.body();
            const bool keepAlive = message.keep_alive();
            const CannedResponse response = responseFor(request.target);
            {
                std::lock_guard lock(mutex);
                recorded.push_back(std::move(request));
            }
            changed.notify_all();

            if (response.neverAnswer) {
                waitForStop(std::chrono::hours(24));
                break;
            }
            if (response.delay.count() > 0 && waitForStop(response.delay)) break;
            if (response.dropConnection) break;
            asio::write(socket, asio::buffer(wireForm(response)), error);
            if (error || !keepAlive || asksToClose(response)) break;
        }
    }

    void acceptLoop() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code error;
            acceptor.accept(*socket, error);
            std::lock_guard lock(mutex);
            if (stopping) return;
            if (error) continue;
            sockets.push_back(socket);
            connectionThreads.emplace_back([this, socket] { serve(socket); });
        }
    }
};

RecordingServer::RecordingServer(const TlsFiles& tls) : state_(std::make_shared<State>()) {
    state_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    state_->tls->use_certificate_chain_file(tls.certificateChain);
    state_->tls->use_private_key_file(tls.privateKey, asio::ssl::context::pem);
    start();
}

RecordingServer::RecordingServer() : state_(std::make_shared<State>()) {
    start();
}

void RecordingServer::start() {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    state_->acceptThread = std::thread([state = state_.get()] { state->acceptLoop(); });
}

RecordingServer::~RecordingServer() {
    stop();
}

void RecordingServer::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
        // shutdown() wakes a thread blocked in accept() or read() on Linux.
        ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
        for (const auto& socket : state_->sockets) ::shutdown(socket->native_handle(), SHUT_RDWR);
    }
    state_->changed.notify_all();
    if (state_->acceptThread.joinable()) state_->acceptThread.join();
    {
        std::lock_guard lock(state_->mutex);
        threads.swap(state_->connectionThreads);
    }
    for (std::thread& thread : threads) thread.join();
    boost::system::error_code ignored;
    for (const auto& socket : state_->sockets) socket->close(ignored);
    state_->acceptor.close(ignored);
}

std::uint16_t RecordingServer::port() const {
    return state_->port;
}

std::string RecordingServer::base() const {
    return (state_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port());
}

void RecordingServer::on(const std::string& target, CannedResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->table[target] = std::move(response);
}

void RecordingServer::setFallback(CannedResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(response);
}

std::vector<RecordedRequest> RecordingServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->recorded;
}

RecordedRequest RecordingServer::lastRequest() const {
    std::lock_guard lock(state_->mutex);
    return state_->recorded.empty() ? RecordedRequest{} : state_->recorded.back();
}

bool RecordingServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->recorded.size() >= count; });
}

std::size_t RecordingServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->sockets.size();
}

void RecordingServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->recorded.clear();
}

}  // namespace tarv::test
