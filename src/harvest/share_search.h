#pragma once

#include <functional>
#include <stop_token>

#include "text/text.h"

namespace tarv::platform {
class ShareList;
struct Settings;
}  // namespace tarv::platform

namespace tarv::harvest {

struct SearchRequest {
    Text keyword;
    int pages = 0;  // share pages read of each user found
    int intervalMs = 0;
};
struct SearchEvents {
    std::function<void(bool reading)> reading;  // before the first user's pages and after the last
    std::function<void(int row)> shown;         // after each page: the row to bring into view
};
enum class SearchOutcome { NoResults, Done };

// Sends the keyword to the share-search site, works out the drive user behind each result
// link and reads that user's first request.pages share pages into the list (appending,
// never clearing). NoResults when the site gives no link. Blocks: run it on a thread of its own.
SearchOutcome searchShares(const platform::Settings& settings, platform::ShareList& rows,
                           const SearchRequest& request, const SearchEvents& events,
                           std::stop_token cancel = {});

// The drive user (uk) a result link names: its uk= query value, or for a short link
// (/s/…) the uk= the link's page names. Empty when there is none or it is not a number.
Text userOfLink(const platform::Settings& settings, const Text& link, std::stop_token cancel = {});

}  // namespace tarv::harvest
