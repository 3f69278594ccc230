#pragma once

#include "text/text.h"

namespace tarv::net {

// Why an exchange failed, as the transport knows it. The transport names the kind where it
// makes its own words for the failure; the user reads the kind's name, whatever transport
// (or whatever wording of a library's) lies below, and the transport's words after it.
enum class Failure {
    None,
    Other,           // a failure the transport gave no kind for
    BadAddress,      // not an http or https address, or malformed
    BadProxy,        // the proxy's address is malformed
    Resolve,         // the host name did not resolve
    Refused,         // nothing listens at the address
    Unreachable,     // no route to the host or its network
    ConnectTimeout,  // the connection was not made in time
    ConnectFailed,   // any other reason the connection was not made
    ProxyFailed,     // the proxy did not open the tunnel
    CertificateExpired,
    CertificateNotYetValid,
    CertificateHostMismatch,  // the certificate names other hosts
    CertificateUntrusted,     // no trusted authority signed it (a self-signed one, say)
    CertificateInvalid,       // any other fault of the certificate
    TlsFailed,                // the TLS handshake failed for a reason of its own
    SendFailed,               // the request could not be written
    Reset,                    // the server reset the connection
    Closed,                   // the connection closed while the answer was under way
    NoAnswer,                 // the connection closed before any of the answer came
    ReadTimeout,              // nothing came for the stall limit
    TimedOut,                 // the whole exchange outlived its limit
    ReceiveFailed,            // reading the answer failed otherwise
    AnswerTooLarge,
    TooManyRedirects,
    Stopped,    // the caller stopped the exchange
    Forbidden,  // this thread may not make requests
};

// The name the user reads, in Chinese ("连接被拒绝", "证书已过期", …); empty for None.
const Text& failureName(Failure failure);

}  // namespace tarv::net
