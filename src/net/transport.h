#pragma once

#include <optional>
#include <string>

// libcurl's handle type as curl.h declares it, so that this header needs no curl.
typedef void CURL;

namespace tarv::net {

// What one exchange asks of the transport beyond what every exchange shares.
struct TransportOptions {
    // The caller's own bounds; networkLimits() for those it leaves out. An overall bound of
    // 0 lets an exchange run for as long as bytes keep coming.
    std::optional<long> connectMs;
    std::optional<long> stallSeconds;
    std::optional<long> overallMs;
    // PEM certificates to trust in place of the system's; the system's when null or empty.
    // libcurl reads it in place, so it must outlive the exchange.
    const std::string* caBundle = nullptr;
    // host:port of the only proxy to go through, empty for none, whatever the environment
    // says; without a value libcurl takes the environment's proxy variables.
    std::optional<std::string> proxy;
};

// The set-up every exchange of the program shares: http and https only, redirects
// included; verified certificates; bounded waits, so a dead server cannot hold a thread;
// the proxy policy; no signals, which worker threads cannot take. False, with nothing
// set, on a thread that may not make requests (see request_guard.h): the caller then
// makes no exchange.
bool configureTransport(CURL* curl, const TransportOptions& options);

}  // namespace tarv::net
