#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/request_failure.h"

namespace tarv::net::http {

// One HTTP/1.1 exchange as webRequest asks for it: exactly these header lines after Host,
// and nothing of the client's own but the body's length.
struct Request {
    std::string url;  // http or https
    bool post = false;
    // "Name: value" or "Name:" for an empty value, without line ends, in the order sent.
    std::vector<std::string> headerLines;
    std::string_view body;  // read in place; sent with its length when sendBody
    bool sendBody = false;
    bool followRedirects = true;
    std::string proxy;  // host:port of an HTTP proxy; empty for none
    // PEM certificates to trust in place of the system's; the system's when null. A kept
    // connection serves only requests with the same bundle.
    std::shared_ptr<const std::string> caBundle;
    long connectMs = 20000;  // name resolution, connect, proxy tunnel and TLS handshake
    long stallMs = 60000;    // no byte received for this long ends the exchange
    long overallMs = 0;      // the whole exchange, redirects included; 0 for no bound
    std::size_t maxBodyBytes = 0;
    // Asked at least every quarter of a second while the exchange waits; true ends it.
    std::function<bool()> stopNow;
};

struct Answer {
    long status = 0;  // of the last answer whose head arrived; 0 when none did
    std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, in order
    std::string body;
    std::string error;                // empty when the final answer arrived whole
    Failure failure = Failure::None;  // what kind of failure error describes
    bool sent = false;                // some of a request went out on the wire
    bool stopped = false;
    bool bodyTooLarge = false;
    // A POST on a kept connection that closed before any answer: it was not sent again.
    bool resendRefused = false;
};

// On the calling thread, which keeps its connections open between calls (a few, by host,
// proxy and trust) and reuses them. A GET whose kept connection turns out closed before any
// answer goes again on a new one; a POST only when none of it was written, since the server
// may have acted on it.
Answer exchange(const Request& request);

}  // namespace tarv::net::http
