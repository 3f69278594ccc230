#pragma once

#include <optional>

#include "text/text.h"

namespace tarv::platform {
struct Services;
struct Settings;
}  // namespace tarv::platform

namespace tarv::harvest {

inline constexpr int kSharesPerPage = 20;

// The pause before each page read, in milliseconds: set when a fetch job starts,
// read by every page read (the fetch workers and the keyword search alike).
int fetchInterval();
void setFetchInterval(int milliseconds);

// One page (1 for the first) of the public shares of user uk, appended to the share
// list one row per share: running number, title, share time, share link. Waits
// fetchInterval() first. Blocks its thread; call it on a worker thread.
void readSharePage(platform::Services& services, const Text& uk, const Text& page);
// The same without scrolling: the index of the last row it appended, -1 for none;
// nothing when the process is ending and no page was read.
std::optional<int> readSharePageRows(platform::Services& services, const Text& uk, const Text& page);

// The mobile share-home page of uk from offset start (decimal text): a request for the
// page's cookies, then the page itself with them. The body as text, empty on failure.
Text readShareHome(const platform::Settings& settings, const Text& uk, const Text& start);

// value when it is made of decimal digits only, else the empty text.
Text digitsOnly(const Text& value);

}  // namespace tarv::harvest
