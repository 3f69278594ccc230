#include "harvest/share_page_reader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "net/web_request.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "text/converters.h"
#include "text/json_object.h"
#include "text/text_ops.h"

namespace tarv::harvest {

namespace {

// The drive's mobile pages answer only a mobile browser with their embedded records.
constexpr const char* kMobileUserAgent =
    "User-Agent:Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/34.0.1847.114 Mobile Safari/537.36\r\n";

}  // namespace

bool pauseFor(int milliseconds, std::stop_token cancel) {
    if (milliseconds > 0 && !cancel.stop_requested()) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, cancel, std::chrono::milliseconds(milliseconds), [] { return false; });
    }
    return !cancel.stop_requested();
}

Text percentEncode(const Text& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

Text digitsOnly(const Text& value) {
    if (value.empty()) return {};
    for (const char c : value)
        if (c < '0' || c > '9') return {};
    return value;
}

Text readShareHome(const platform::Settings& settings, const Text& uk, const Text& start,
                   std::stop_token cancel) {
    const Text home = fromUtf8(settings.driveBase) + "/wap/share/home?";
    const Text user = percentEncode(uk);

    Text cookies;
    net::RequestOptions cookieRequest;
    cookieRequest.noRedirect = true;
    cookieRequest.responseCookies = &cookies;
    cookieRequest.cancel = cancel;
    net::webRequest(home + "uk=" + user + "&third=0", cookieRequest);

    net::RequestOptions pageRequest;
    pageRequest.cookies = cookies;
    pageRequest.headers = kMobileUserAgent;
    pageRequest.cancel = cancel;
    const Bytes body =
        net::webRequest(home + "third=0&uk=" + user + "&start=" + percentEncode(start), pageRequest);
    return pageToText(valueToText(body));
}

std::optional<int> readSharePageRows(const platform::Settings& settings, platform::ShareList& list,
                                     const Text& uk, const Text& page, int intervalMs, std::stop_token cancel) {
    if (!pauseFor(intervalMs, cancel)) return std::nullopt;

    const double number = textToNumber(page);
    const Text offset = valueToText(kSharesPerPage * (number - 1));
    const Text text = readShareHome(settings, uk, offset, cancel);

    // The records array ends where the page's data object closes; a page without it
    // leaves "}]}]" alone, which does not parse and so gives no rows.
    JsonObject records;
    records.parse(textBetween(text, "records\":", "}]}]}") + "}]}]");
    const int count = records.count();

    const Text linkBase = fromUtf8(settings.driveBase) + "/share/link?shareid=";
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
        const Text link = linkBase + percentEncode(shareId) + "&uk=" + digitsOnly(owner);
        lastRow = list.append({Text{}, title, timestampToDateText(time), link, Text{}});
    }
    return lastRow;
}

}  // namespace tarv::harvest
