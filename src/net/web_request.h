#pragma once

#include <stop_token>
#include <string>

#include "net/request_failure.h"
#include "text/text.h"

namespace tarv::net {

class Network;

// How one exchange ended, for a caller that tells the user why it failed.
struct RequestResult {
    long status = 0;    // HTTP status of the final answer; 0 when none arrived
    std::string error;  // why the exchange failed, in the transport's words; empty when it did not
    // Some of the request went out on the wire: a POST that failed after this may have been
    // acted on by the server.
    bool sent = false;
    Failure failure = Failure::None;  // what kind of failure error describes
};

// The parameters of one exchange, in the order the callers know them.
struct RequestOptions {
    bool usePost = false;
    Text bodyText;
    Text cookies;                     // value of the Cookie line; none when empty
    Text* responseCookies = nullptr;  // out when given: the cookies the answer sets, "a=1; b=2; "
    Text headers;                     // CR LF separated lines; replaces the default block when non-empty
    Text* responseHeaders = nullptr;  // out when given: "Name: value\r\n" lines of the final answer
    bool noRedirect = false;
    Bytes bodyBytes;  // sent instead of bodyText when non-empty
    Text proxy;       // the proxy's address, whatever the network says; empty: the network's choice
    // The CA file, proxy and limits the exchange is made with; when null, the network of the
    // thread's RequestScope, else the default one (networkFor in network.h).
    const Network* network = nullptr;
    int timeoutSeconds = 0;
    bool fakeClientAddress = false;
    // A stop requested before the request sends nothing; one requested during the
    // exchange ends it within about a second. Either way the result is empty. Without a
    // token of its own the request takes its thread's RequestScope's (request_scope.h).
    std::stop_token cancel;
    RequestResult* result = nullptr;  // out when given: the status and the error of the exchange
};

// One synchronous request on the calling thread. A failed or cancelled exchange gives an
// empty body and empty out texts; only options.result, when given, says why. Safe from many
// threads at once; never on a thread marked by forbidRequestsOnThisThread (request_guard.h).
// Requests reuse the thread's open connections. One whose kept connection turns out dead
// before any answer goes again on a new one, but a POST only when none of it was written: a
// POST the server already acted on must not reach it twice. The thread's RequestScope, when
// there is one, paces and observes the request.
Bytes webRequest(const Text& url, const RequestOptions& options = {});

// curl_global_init for the whole process, the first time only, for the update download and
// any other user of libcurl; call this instead of curl_global_init, once before any thread
// runs a request.
void initCurlLibrary();

// Why an exchange brought no usable answer, for the user: the failure's name ("连接被拒绝"),
// else "HTTP 500" for an error status (400 and up); empty for a good answer.
Text requestFailure(const RequestResult& result);
// The same with the transport's own words after the name, where the user may look for
// more: "连接被拒绝（Failed to connect to 127.0.0.1 port 9: Connection refused）".
Text requestFailureDetail(const RequestResult& result);

// The header block sent when the caller gives none, each line ended by CR LF.
const Text& defaultHeaderBlock();

// A dotted IPv4 text of four numbers, each from 1 to 255.
Text randomClientAddress();

// The cookies a response sets, from its header text: "a=1; b=2; ", empty values
// and values of two double quotes left out.
Text cookiesFromResponseHeaders(const Text& responseHeaders);

}  // namespace tarv::net
