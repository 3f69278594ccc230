#include "net/transport.h"

#include <curl/curl.h>

#include "net/request_guard.h"
#include "net/web_request.h"

namespace tarv::net {

bool configureTransport(CURL* curl, const TransportOptions& options) {
    if (!admitRequestOnThisThread()) return false;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caBundle && !options.caBundle->empty()) {
        // libcurl copies the blob's description, not the bytes it points to.
        curl_blob blob{const_cast<char*>(options.caBundle->data()), options.caBundle->size(),
                       CURL_BLOB_NOCOPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }

    const NetworkLimits own = networkLimits();
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectMs.value_or(own.connectMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallSeconds.value_or(own.stallSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.overallMs.value_or(own.overallMs));

    if (options.proxy) {
        curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy->c_str());
        // The proxy's answer to CONNECT is not the server's: the caller sees only the latter.
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    return true;
}

}  // namespace tarv::net
