#include "net/transport.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include "net/network.h"
#include "net/request_guard.h"
#include "net/web_request.h"

namespace tarv::net {

namespace {

// The proxy an exchange goes through: "none", an address, or empty for the environment's.
std::string proxyFor(const Network& network, const std::optional<std::string>& callerProxy) {
    if (callerProxy) return callerProxy->empty() ? "none" : *callerProxy;
    return network.proxy();
}

// The process's DNS answers and TLS sessions, shared by every thread's handle; each thread
// keeps its own connections, since libcurl cannot share a connection cache between threads
// that run at once. They are libcurl's, not a network's: a thread's handle keeps pointing at
// the share after its request ends, and a share cannot go while a handle uses it. They hold
// no setting either: libcurl takes up a TLS session again only for a connection of the same
// TLS settings, the CA file included.
struct Shared {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
}

// Made with the library's global set-up, the first time either is needed.
Shared& sharedCaches() {
    // Lives as long as the process: a thread may still use it while the program ends.
    static Shared* const made = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        auto* caches = new Shared;
        caches->share = curl_share_init();
        if (caches->share) {
            curl_share_setopt(caches->share, CURLSHOPT_LOCKFUNC, lockShared);
            curl_share_setopt(caches->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
            curl_share_setopt(caches->share, CURLSHOPT_USERDATA, caches);
            curl_share_setopt(caches->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(caches->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        return caches;
    }();
    return *made;
}

}  // namespace

void initCurlLibrary() {
    sharedCaches();
}

bool configureTransport(CURL* curl, const Network& network, const TransportOptions& options) {
    if (!admitRequestOnThisThread()) return false;
    const Shared& caches = sharedCaches();
    const NetworkLimits& own = network.limits();
    const std::string proxy = proxyFor(network, options.proxy);
    if (caches.share) curl_easy_setopt(curl, CURLOPT_SHARE, caches.share);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only a bundle file, no folder: that is what libcurl caches (see Network).
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    if (!network.caBundleFile().empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, network.caBundleFile().c_str());

    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectMs.value_or(own.connectMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, own.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallSeconds.value_or(own.stallSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.overallMs.value_or(own.overallMs));

    // Whatever the server compresses with is undone; the caller's lines say what is asked for.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

    // Without CURLOPT_PROXY libcurl reads the environment's variables; an empty one goes direct.
    if (proxy == "none")
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    else if (!proxy.empty())
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    // The proxy's answer to CONNECT is not the server's: the caller sees only the latter.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    return true;
}

bool proxyApplies(const Network& network, const std::string& scheme,
                  const std::optional<std::string>& callerProxy) {
    const std::string proxy = proxyFor(network, callerProxy);
    if (proxy == "none") return false;
    if (!proxy.empty()) return true;
    // As libcurl reads them: http_proxy only in lower case, which no CGI request can set.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (scheme == "http" ? set("http_proxy") : set("https_proxy") || set("HTTPS_PROXY")) return true;
    return set("all_proxy") || set("ALL_PROXY");
}

namespace {

// OpenSSL's verify results (X509_V_ERR_…) that name what was wrong with the certificate.
Failure certificateFailure(long verifyResult) {
    switch (verifyResult) {
        case 62:
            return Failure::CertificateHostMismatch;
        case 10:
            return Failure::CertificateExpired;
        case 9:
            return Failure::CertificateNotYetValid;
        case 2:
        case 18:
        case 19:
        case 20:
        case 21:
            return Failure::CertificateUntrusted;
        default:
            return Failure::CertificateInvalid;
    }
}

Failure errnoFailure(long osErrno, Failure otherwise) {
    switch (osErrno) {
        case ECONNREFUSED:
            return Failure::Refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return Failure::Unreachable;
        case ECONNRESET:
            return Failure::Reset;
        default:
            return otherwise;
    }
}

// A send or a read that failed: libcurl's words carry the socket's reason (its errno is kept
// only for connects).
Failure wordsFailure(std::string_view text, Failure otherwise) {
    if (text.find("Connection reset") != std::string_view::npos) return Failure::Reset;
    if (text.find("Broken pipe") != std::string_view::npos) return Failure::Closed;
    return otherwise;
}

}  // namespace

Failure failureOf(CURL* curl, int code, const std::string& message) {
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    const std::string_view text = message;
    switch (static_cast<CURLcode>(code)) {
        case CURLE_OK:
            return Failure::None;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return Failure::BadAddress;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Failure::BadProxy;
        case CURLE_COULDNT_RESOLVE_HOST:
            return Failure::Resolve;
        case CURLE_COULDNT_CONNECT:
            return errnoFailure(osErrno, Failure::ConnectFailed);
        case CURLE_PROXY:
            return Failure::ProxyFailed;
        case CURLE_OPERATION_TIMEDOUT:
            if (text.starts_with("Resolving timed out")) return Failure::Resolve;
            if (text.starts_with("Connection timed out") || text.starts_with("Failed to connect"))
                return Failure::ConnectTimeout;
            if (text.starts_with("Operation too slow")) return Failure::ReadTimeout;
            return Failure::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION: {
            // libcurl's own check of the name comes after the chain passed.
            if (text.find("subject name") != std::string_view::npos) return Failure::CertificateHostMismatch;
            long verifyResult = 0;
            curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            return certificateFailure(verifyResult);
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_USE_SSL_FAILED:
            return wordsFailure(text, Failure::TlsFailed);
        case CURLE_SEND_ERROR:
            return wordsFailure(text, Failure::SendFailed);
        case CURLE_RECV_ERROR:
            if (text.find("CONNECT") != std::string_view::npos) return Failure::ProxyFailed;
            if (text.starts_with("Too large response headers")) return Failure::AnswerTooLarge;
            return wordsFailure(text, Failure::ReceiveFailed);
        case CURLE_GOT_NOTHING:
            return Failure::NoAnswer;
        case CURLE_PARTIAL_FILE:
            return Failure::Closed;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return Failure::ReceiveFailed;
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_OUT_OF_MEMORY:
            return Failure::AnswerTooLarge;
        case CURLE_TOO_MANY_REDIRECTS:
            return Failure::TooManyRedirects;
        case CURLE_ABORTED_BY_CALLBACK:
            return Failure::Stopped;
        default:
            return Failure::Other;
    }
}

}  // namespace tarv::net
