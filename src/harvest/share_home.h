#pragma once

#include <stop_token>

#include "text/text.h"

namespace tarv::net {
struct RequestResult;
}
namespace tarv::platform {
struct Settings;
}

namespace tarv::harvest {

// The mobile share-home page of uk from offset start (decimal text): a request for the
// page's cookies, then the page itself with them. The body as text, empty on failure.
// result, when given, receives how the page's own request ended.
Text readShareHome(const platform::Settings& settings, const Text& uk, const Text& start,
                   std::stop_token cancel = {}, net::RequestResult* result = nullptr);
// The same page's answer as it came, for sharePageOfBody.
Bytes readShareHomeBody(const platform::Settings& settings, const Text& uk, const Text& start,
                        std::stop_token cancel = {}, net::RequestResult* result = nullptr);

}  // namespace tarv::harvest
