#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarv::test {

// One answer of the server. Header lines go out in the order and case given;
// Content-Length is added unless a line names it or the connection is dropped.
struct CannedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer is written
    bool dropConnection = false;         // read the request, then close without a word
    bool neverAnswer = false;            // read the request, then hold the connection open

    static CannedResponse redirect(int status, std::string location);
};

// A request exactly as it arrived: header lines in arrival order, names in the
// case the client wrote them, each "Name: value".
struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::string> headerLines;
    std::string body;

    // The value of the first line with this name (case-insensitive), empty when none.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// PEM files of the certificate chain and key a TLS server presents.
struct TlsFiles {
    std::string certificateChain;
    std::string privateKey;
};

// An HTTP/1.1 server on 127.0.0.1 on a free port, for tests. Answers by a table
// of canned responses, keyed by the exact target or, failing that, the path
// without the query; anything else gets the fallback (404 unless set).
class RecordingServer {
  public:
    RecordingServer();
    // The same over TLS.
    explicit RecordingServer(const TlsFiles& tls);
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::uint16_t port() const;
    std::string base() const;  // "http://127.0.0.1:PORT", "https://…" with TLS
    std::string url(const std::string& target) const { return base() + target; }

    void on(const std::string& target, CannedResponse response);
    void setFallback(CannedResponse response);

    std::vector<RecordedRequest> requests() const;
    // The last request received; an empty one when none arrived.
    RecordedRequest lastRequest() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Connections accepted so far; shows whether clients reuse them.
    std::size_t connectionCount() const;
    void clearRequests();

    // Stops and joins everything: the destructor does it too.
    void stop();

  private:
    void start();

    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tarv::test
