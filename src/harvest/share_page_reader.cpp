#include "harvest/share_page_reader.h"

#include <atomic>

#include "drive/classic_endpoints.h"
#include "drive/classic_headers.h"
#include "harvest/interval_wait.h"
#include "net/web_request.h"
#include "platform/services.h"
#include "platform/share_list.h"
#include "platform/ui.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/json_object.h"
#include "text/percent_encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

namespace {

std::atomic<int> intervalMs{0};

}  // namespace

int fetchInterval() {
    return intervalMs.load();
}
void setFetchInterval(int milliseconds) {
    intervalMs.store(milliseconds);
}

Text digitsOnly(const Text& value) {
    if (value.empty()) return {};
    for (const char c : value)
        if (c < '0' || c > '9') return {};
    return value;
}

Text readShareHome(const platform::Settings& settings, const Text& uk, const Text& start) {
    const Text base = fromUtf8(settings.driveBase);
    const Text user = percentEncode(uk);

    Text cookies;
    net::RequestOptions cookieRequest;
    cookieRequest.noRedirect = true;
    cookieRequest.responseCookies = &cookies;
    net::webRequest(drive::classic::shareHomeCookieAddress(base, user), cookieRequest);

    net::RequestOptions pageRequest;
    pageRequest.cookies = cookies;
    pageRequest.headers = drive::classic::mobileBrowserHeaders();
    const Bytes body =
        net::webRequest(drive::classic::shareHomeAddress(base, user, percentEncode(start)), pageRequest);
    return pageToText(valueToText(body));
}

void readSharePage(platform::Services& services, const Text& uk, const Text& page) {
    const std::optional<int> lastRow = readSharePageRows(services, uk, page);
    if (lastRow) services.ui.makeRowVisible(*lastRow < 0 ? 0 : *lastRow);
}

std::optional<int> readSharePageRows(platform::Services& services, const Text& uk, const Text& page) {
    if (!processWait().wait(fetchInterval())) return std::nullopt;

    const double number = textToNumber(page);
    const Text offset = valueToText(kSharesPerPage * (number - 1));
    const Text text = readShareHome(services.settings, uk, offset);

    // The records array ends where the page's data object closes; a page without it
    // leaves "}]}]" alone, which does not parse and so gives no rows.
    JsonObject records;
    records.parse(textBetween(text, "records\":", "}]}]}") + "}]}]");
    const int count = records.count();

    const Text base = fromUtf8(services.settings.driveBase);
    platform::ShareList& list = services.ui.shareList();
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
