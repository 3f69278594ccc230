#include "harvest/share_page_reader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "drive/classic_endpoints.h"
#include "drive/classic_headers.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/json_object.h"
#include "text/percent_encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

bool pauseFor(int milliseconds, std::stop_token cancel) {
    if (milliseconds > 0 && !cancel.stop_requested()) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, cancel, std::chrono::milliseconds(milliseconds), [] { return false; });
    }
    return !cancel.stop_requested();
}

Text digitsOnly(const Text& value) {
    if (value.empty()) return {};
    for (const char c : value)
        if (c < '0' || c > '9') return {};
    return value;
}

Text readShareHome(const platform::Settings& settings, const Text& uk, const Text& start,
                   std::stop_token cancel) {
    const Text base = fromUtf8(settings.driveBase);
    const Text user = percentEncode(uk);

    Text cookies;
    net::RequestOptions cookieRequest;
    cookieRequest.noRedirect = true;
    cookieRequest.responseCookies = &cookies;
    cookieRequest.cancel = cancel;
    net::webRequest(drive::classic::shareHomeCookieAddress(base, user), cookieRequest);

    net::RequestOptions pageRequest;
    pageRequest.cookies = cookies;
    pageRequest.headers = drive::classic::mobileBrowserHeaders();
    pageRequest.cancel = cancel;
    const Bytes body =
        net::webRequest(drive::classic::shareHomeAddress(base, user, percentEncode(start)), pageRequest);
    return pageToText(valueToText(body));
}

std::optional<int> readSharePageRows(const platform::Settings& settings, platform::ShareList& list,
                                     const Text& uk, const Text& page, int intervalMs,
                                     std::stop_token cancel) {
    if (!pauseFor(intervalMs, cancel)) return std::nullopt;

    const double number = textToNumber(page);
    const Text offset = valueToText(kSharesPerPage * (number - 1));
    const Text text = readShareHome(settings, uk, offset, cancel);

    // The records array ends where the page's data object closes; a page without it
    // leaves "}]}]" alone, which does not parse and so gives no rows.
    JsonObject records;
    records.parse(textBetween(text, "records\":", "}]}]}") + "}]}]");
    const int count = records.count();

    const Text base = fromUtf8(settings.driveBase);
    int lastRow = -1;
    for (int i = 0; i < count; ++i) {
        const Text prefix = "[" + valueToText(i) + "].";
        const Text title = replaceText(records.getValue(prefix + "title", true), "\"");
        const Text time = records.getValue(prefix + "feed_time", true);
        const Text shareId = replaceText(records.getValue(prefix + "shareid", true), "\"");
        const Text owner = records.getValue(prefix + "uk", true);
        if (shareId.empty()) continue;
        // The link is opened by the transfer later: what the page says must not be able
        // to reshape it, so the id is encoded and an owner that is not a number is dropped.
        const Text link = drive::classic::shareLinkAddress(base, percentEncode(shareId), digitsOnly(owner));
        lastRow = list.append({Text{}, title, timestampToDateText(time), link, Text{}});
    }
    return lastRow;
}

}  // namespace tarv::harvest
