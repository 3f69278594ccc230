#include "harvest/share_search.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "drive/classic_endpoints.h"
#include "drive/classic_headers.h"
#include "harvest/fetch_job.h"
#include "net/pacer.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "text/encoding.h"
#include "text/percent_encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

namespace {

// "host[:port]" of an http(s) address, lower-cased ASCII; empty for any other address.
std::string hostOfLink(const Text& link) {
    const Text lower = toLowerAscii(link);
    std::size_t start;
    if (lower.starts_with("http://"))
        start = 7;
    else if (lower.starts_with("https://"))
        start = 8;
    else
        return {};
    const std::size_t end = lower.find_first_of("/?#", start);
    return lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string withoutPort(const std::string& host) {
    const std::size_t colon = host.rfind(':');
    return colon == std::string::npos ? host : host.substr(0, colon);
}

bool isAddressLiteral(const std::string& host) {
    return host.find_first_not_of("0123456789.") == std::string::npos || host.starts_with("[");
}

// searchCookies are a signed-in drive browser's cookies: they go only to the drive's own
// host or its sibling hosts (pan. and yun. of one domain), never to whatever host a
// search result names.
bool mayReceiveDriveCookies(const std::string& linkHost, const std::string& driveHost) {
    if (linkHost.empty()) return false;
    if (linkHost == driveHost) return true;
    const std::string link = withoutPort(linkHost);
    const std::string drive = withoutPort(driveHost);
    if (isAddressLiteral(drive) || isAddressLiteral(link)) return false;
    const std::size_t last = drive.rfind('.');
    if (last == std::string::npos || last == 0) return false;
    const std::size_t before = drive.rfind('.', last - 1);
    const std::string domain = before == std::string::npos ? drive : drive.substr(before + 1);
    return link == domain || link.ends_with("." + domain);
}

}  // namespace

Text userOfLink(const platform::Settings& settings, const Text& link, std::stop_token cancel) {
    if (findText(link, "uk=") > 0) {
        Text uk = textBetween(link, "uk=", "&");
        if (uk.empty()) uk = textAfterLast(link, "uk=");
        return digitsOnly(uk);
    }
    if (findText(link, "/s/") > 0) {
        const std::string host = hostOfLink(link);
        if (host.empty()) return {};
        net::RequestOptions options;
        if (mayReceiveDriveCookies(host, toLowerAscii(platform::hostOf(settings.driveBase))))
            options.cookies = fromUtf8(settings.searchCookies);
        options.headers = drive::classic::desktopBrowserHeaders();
        options.cancel = cancel;
        const Text answer = pageToText(valueToText(net::webRequest(link, options)));
        return digitsOnly(textBetween(answer, "uk=", "\""));
    }
    return {};
}

SearchResult searchShares(const platform::Settings& settings, platform::ShareList& rows,
                          const SearchRequest& request, const SearchEvents& events, std::stop_token cancel) {
    const Text keyword = percentEncode(request.keyword);
    Text page;
    if (!settings.searchBase.empty()) {
        const Text address = drive::classic::shareSearchAddress(fromUtf8(settings.searchBase), keyword);
        net::RequestOptions options;
        options.cancel = cancel;
        net::RequestResult result;
        options.result = &result;
        page = pageToText(valueToText(net::webRequest(address, options)));
        // An error page has no result links either, but "no results" would blame the keyword.
        // A search stopped with the program is no failure to tell.
        const Text failure = net::requestFailure(result);
        if (!failure.empty() && !cancel.stop_requested()) return {SearchOutcome::Failed, failure};
    }
    TextList links;
    collectAfterMarker(page, "cse-search-result_content_item_top_a\" href=\"", "\"", links);
    if (links.empty()) return {SearchOutcome::NoResults, {}};

    if (events.reading) events.reading(true);
    net::SteadyPacerClock clock;
    const auto interval = std::chrono::milliseconds(request.intervalMs);
    int named = 0;
    for (const Text& link : links) named += findText(link, "baidu") >= 0;
    int usersRead = 0;
    for (const Text& link : links) {
        if (findText(link, "baidu") < 0) continue;
        const Text uk = userOfLink(settings, link, cancel);
        for (int p = 1; p <= request.pages; ++p) {
            // A stop ends the pause at once, and no page is read after it.
            const bool paused = request.intervalMs <= 0 || clock.waitUntil(clock.now() + interval, cancel);
            const std::optional<PageRead> read =
                paused ? fetchSharePage(settings, rows, uk, valueToText(p), cancel) : std::nullopt;
            if (read && events.shown) events.shown(std::max(0, read->lastRow));
        }
        if (events.usersRead) events.usersRead(++usersRead, named);
    }
    if (events.reading) events.reading(false);
    return {SearchOutcome::Done, {}};
}

}  // namespace tarv::harvest
