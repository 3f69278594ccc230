#pragma once

#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace tarv::net {
struct RequestResult;
}
namespace tarv::platform {
class ShareList;
struct Settings;
}  // namespace tarv::platform

namespace tarv::harvest {

inline constexpr int kSharesPerPage = 20;

// Waits milliseconds (at once for 0 or less) on a worker thread; false when cancel is or
// becomes requested, so no worker sits out a long interval while its owner ends.
bool pauseFor(int milliseconds, std::stop_token cancel);

// One share as a page's record gives it. The title is the sharer's, its JSON escapes decoded
// (a quote shows as a quote); the ids are decimal digits, exactly as written.
struct ShareRecord {
    Text title;
    Text feedTime;
    Text shareId;
    Text owner;
    bool operator==(const ShareRecord&) const = default;
};

// The records a share-home page holds. Each record stands on its own: one that is not an
// object, does not parse, or whose share id or owner is not decimal digits (bare or in a
// string) is skipped and counted, and its neighbours are read all the same.
struct SharePage {
    bool hasRecords = false;  // the page holds a records array, empty or not
    std::vector<ShareRecord> shares;
    int skipped = 0;
    bool operator==(const SharePage&) const = default;
};
SharePage sharePageOf(const Text& page);
// The records of a share-home page as the drive's answer holds it (its bytes up to the first
// NUL; UTF-8, else read as GB18030): the same as sharePageOf on the page's text, without
// taking a UTF-8 page through GB18030 and back.
SharePage sharePageOfBody(std::string_view body);
// sharePageOfBody with every record through the strict parser, none through the single-pass
// scanner: what the tests and the fuzz target hold the scanner to.
SharePage sharePageOfBodyStrict(std::string_view body);

// What reading one page gave: the index of the last row it appended (-1 for none), the
// records the page held and the ones among them that gave no row.
struct PageRead {
    int lastRow = -1;
    int records = 0;
    int skipped = 0;
    int duplicates = 0;  // records whose share the list held already
    // No share page came: the request failed, or the answer held no records array (a
    // garbled or foreign page). failure says why.
    bool failed = false;
    Text failure;
};

// Appends the shares of a page to the share list, one row each: running number, title, share
// time, share link on the drive at base.
// With skipRepeated, a share the list holds already is left out and counted in duplicates.
PageRead appendShares(platform::ShareList& rows, const Text& base, const SharePage& page,
                      bool skipRepeated = false);

// One page (1 for the first) of the public shares of user uk, appended to the share list
// one row per share: running number, title, share time, share link. Pauses intervalMs
// first. The index of the last row it appended, -1 for none; nothing when cancelled
// before the page was read. Blocks its thread; call it on a worker thread.
std::optional<PageRead> readSharePage(const platform::Settings& settings, platform::ShareList& rows,
                                      const Text& uk, const Text& page, int intervalMs,
                                      std::stop_token cancel = {}, bool skipRepeated = false);

// The mobile share-home page of uk from offset start (decimal text): a request for the
// page's cookies, then the page itself with them. The body as text, empty on failure.
// result, when given, receives how the page's own request ended.
Text readShareHome(const platform::Settings& settings, const Text& uk, const Text& start,
                   std::stop_token cancel = {}, net::RequestResult* result = nullptr);
// The same page's answer as it came, for sharePageOfBody.
Bytes readShareHomeBody(const platform::Settings& settings, const Text& uk, const Text& start,
                        std::stop_token cancel = {}, net::RequestResult* result = nullptr);

// value when it is made of decimal digits only, else the empty text.
Text digitsOnly(const Text& value);

}  // namespace tarv::harvest
