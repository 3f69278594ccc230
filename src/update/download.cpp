#include "update/download.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "net/network.h"
#include "net/transport.h"
#include "net/web_request.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::update {

namespace {

constexpr std::size_t kChunk = 10240;
constexpr const char* kRequestHeaders[] = {
    "Accept: */*",
    "Accept-Language: zh-cn",
    "Accept-Encoding: gzip, deflate",
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
    // Always from the origin server, never a proxy's copy of an older build.
    "Pragma: no-cache",
    "Cache-Control: no-cache",
};

using Clock = std::chrono::steady_clock;

struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
};

// libcurl asks this at least once a second, also while no byte arrives.
int onProgress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// The request both downloads send: the fixed header lines, redirects followed.
void prepare(CurlHandle& h, const Text& url, const DownloadOptions& options) {
    net::TransportOptions transport;
    // A large build may take longer than any bound on a whole exchange; the stall bound
    // still ends a dead one.
    transport.overallMs = 0;
    // Refused on this thread: without an address the exchange fails before it starts.
    if (!net::configureTransport(h.curl, net::networkFor(options.network), transport)) return;
    for (const char* line : kRequestHeaders) h.headers = curl_slist_append(h.headers, line);
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h.curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
    if (options.cancelled) {
        curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, options.cancelled);
        curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Transfer {
    CURL* curl = nullptr;
    const std::filesystem::path* path = nullptr;
    const ProgressRoutine* progress = nullptr;
    const std::atomic<bool>* cancelled = nullptr;

    std::unique_ptr<std::FILE, FileCloser> file;
    bool redirecting = false;  // the header block being read announces a redirect
    bool answered = false;     // the final answer's headers are in: the URL is open
    bool openFailed = false;
    bool writeFailed = false;
    std::uint32_t total = 0;
    std::uint64_t downloaded = 0;
    Clock::time_point start;

    bool openFile() {
        if (file) return true;
        file.reset(std::fopen(path->c_str(), "wb"));
        if (!file) openFailed = true;
        return !openFailed;
    }
};

// The moment the final answer's headers are complete stands for the URL having
// been opened: the local file is opened then, and the clock starts.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (startsWithNoCase(line, "HTTP/")) {
        t->redirecting = false;
    } else if (startsWithNoCase(line, "Location:")) {
        t->redirecting = true;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        if (code / 100 == 1 || (code / 100 == 3 && t->redirecting)) return line.size();
        t->answered = true;
        if (!t->openFile()) return 0;
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t->total = length > 0 ? static_cast<std::uint32_t>(length) : 0;
        t->start = Clock::now();
    }
    return line.size();
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->cancelled && t->cancelled->load()) return 0;
    if (!t->openFile()) return 0;
    for (std::size_t at = 0; at < n; at += kChunk) {
        const std::size_t piece = std::min(kChunk, n - at);
        if (std::fwrite(data + at, 1, piece, t->file.get()) != piece) {
            t->writeFailed = true;
            return 0;
        }
        t->downloaded += piece;
        auto elapsed = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t->start).count());
        if (elapsed == 0) elapsed = 10;
        const auto done = static_cast<std::uint32_t>(t->downloaded);
        if (*t->progress) (*t->progress)(t->total, done, elapsed, done);
    }
    return n;
}

}  // namespace

Text failureMessage(Downloaded outcome) {
    switch (outcome) {
        case Downloaded::Complete:
        case Downloaded::Cancelled:
            return {};
        case Downloaded::NoConnection:
            return TXT("Internet连接错误!");
        case Downloaded::CannotOpenFile:
            return TXT("不能打开本地的文件!");
        case Downloaded::ReadError:
            return TXT("读文件出错!");
        case Downloaded::CannotOpenUrl:
            return TXT("不能打开该URL!");
    }
    return {};
}

Downloaded downloadToFile(const Text& url, const std::filesystem::path& path, const ProgressRoutine& progress,
                          const DownloadOptions& options) {
    net::initCurlLibrary();
    CurlHandle h;
    if (!h.curl) return Downloaded::NoConnection;
    prepare(h, url, options);
    Transfer t;
    t.curl = h.curl;
    t.path = &path;
    t.progress = &progress;
    t.cancelled = options.cancelled;
    curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(h.curl);
    if (options.cancelled && options.cancelled->load()) return Downloaded::Cancelled;
    if (t.openFailed) return Downloaded::CannotOpenFile;
    if (rc == CURLE_OK) {
        if (!t.openFile()) return Downloaded::CannotOpenFile;
        const bool closed = std::fclose(t.file.release()) == 0;
        return closed ? Downloaded::Complete : Downloaded::ReadError;
    }
    if (!t.answered) return Downloaded::CannotOpenUrl;
    t.file.reset();
    return Downloaded::ReadError;
}

std::optional<Bytes> fetchSmallFile(const Text& url, std::size_t maxBytes, const DownloadOptions& options) {
    net::initCurlLibrary();
    CurlHandle h;
    if (!h.curl) return std::nullopt;
    prepare(h, url, options);
    struct Sink {
        Bytes body;
        std::size_t limit;
    } sink{{}, maxBytes};
    curl_easy_setopt(
        h.curl, CURLOPT_WRITEFUNCTION,
        +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
            auto* s = static_cast<Sink*>(user);
            const std::size_t n = size * count;
            if (s->body.size() + n > s->limit) return 0;
            s->body.append(data, n);
            return n;
        });
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &sink);
    if (curl_easy_perform(h.curl) != CURLE_OK) return std::nullopt;
    long code = 0;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) return std::nullopt;
    return sink.body;
}

}  // namespace tarv::update
