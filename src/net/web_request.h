#pragma once

#include <string>

#include "text/text.h"

namespace tarv::net {

// The parameters of one exchange, in the order the callers know them.
struct RequestOptions {
    bool usePost = false;
    Text bodyText;
    Text cookies;                    // value of the Cookie line; none when empty
    Text* responseCookies = nullptr; // out when given: the cookies the answer sets, "a=1; b=2; "
    Text headers;                    // CR LF separated lines; replaces the default block when non-empty
    Text* responseHeaders = nullptr; // out when given: "Name: value\r\n" lines of the final answer
    bool noRedirect = false;
    Bytes bodyBytes;                 // sent instead of bodyText when non-empty
    Text proxy;                      // host:port
    int timeoutSeconds = 0;
    bool fakeClientAddress = false;
};

// One synchronous request on the calling thread. Reports no error: a failed
// exchange gives an empty body and empty out texts. Safe from many threads at once.
Bytes webRequest(const Text& url, const RequestOptions& options = {});

// Once, before any thread runs a request. caFile: extra PEM certificates to trust.
void initNetwork(const std::string& caFile = {});

}  // namespace tarv::net
