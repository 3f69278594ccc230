#pragma once

#include <optional>
#include <string>

#include "net/request_failure.h"

// libcurl's types as curl.h declares them, so that this header needs no curl.
typedef void CURL;

namespace tarv::net {

class Network;

// What one exchange asks of the transport beyond what its network gives every exchange.
struct TransportOptions {
    // The caller's own bounds; the network's limits for those it leaves out. An overall bound
    // of 0 lets an exchange run for as long as bytes keep coming.
    std::optional<long> connectMs;
    std::optional<long> stallSeconds;
    std::optional<long> overallMs;
    // The proxy to go through whatever the network says: an address, or empty for none.
    // Without a value the network's proxy setting applies.
    std::optional<std::string> proxy;
};

// The set-up every exchange of the program shares: http and https only, redirects
// included; TLS 1.2 at least, verified certificates (the system's and the network's CA
// file); bounded waits (the network's limits), so a dead server cannot hold a thread; the
// network's proxy; the answer decoded from whatever Content-Encoding the server chose; the
// process's DNS and TLS session caches; no signals, which worker threads cannot take. False,
// with nothing set, on a thread that may not make requests (see request_guard.h): the caller
// then makes no exchange. A header line the caller sends keeps its place: libcurl adds an
// Accept-Encoding line only when the caller's lines name none, so a caller that wants its
// lines exact adds "Accept-Encoding:".
bool configureTransport(CURL* curl, const Network& network, const TransportOptions& options);

// Whether an exchange to an address of scheme ("http", "https") goes through a proxy: the
// caller's, the network's, or one the environment names for it, whatever its no_proxy says.
// The host's name is then the proxy's to look up.
bool proxyApplies(const Network& network, const std::string& scheme,
                  const std::optional<std::string>& callerProxy);

// What kind of failure an exchange that ended with code was, from the handle's own account
// of it (the socket's errno, the certificate check) and libcurl's message.
Failure failureOf(CURL* curl, int code, const std::string& message);

}  // namespace tarv::net
