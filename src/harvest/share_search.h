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
    // After each user's pages: the users read so far of those the results name.
    std::function<void(int read, int named)> usersRead;
};
enum class SearchOutcome { NoResults, Done, Failed };
struct SearchResult {
    SearchOutcome outcome = SearchOutcome::NoResults;
    Text reason;  // why the search request failed (Failed only): a network error, "HTTP 500"
};

// Sends the keyword to the share-search site, works out the drive user behind each result
// link and reads that user's first request.pages share pages into the list (appending,
// never clearing). NoResults when the site answers without a link; Failed when it gave no
// good answer. Blocks: run it on a thread of its own.
SearchResult searchShares(const platform::Settings& settings, platform::ShareList& rows,
                          const SearchRequest& request, const SearchEvents& events,
                          std::stop_token cancel = {});

// The drive user (uk) a result link names: its uk= query value, or for a short link
// (/s/…) the uk= the link's page names. Empty when there is none or it is not a number.
Text userOfLink(const platform::Settings& settings, const Text& link, std::stop_token cancel = {});

}  // namespace tarv::harvest
