#pragma once

#include <functional>

namespace tarv::platform {
struct Services;
}

namespace tarv::app {

// Row menu "导出URL": on a thread of its own, asks for a file and writes the link
// column of every row to it, each line ended by CR LF. Returns at once.
void exportUrls(platform::Services& services);

// Row menu "导入URL": requires the sign-in here, then on a thread of its own asks
// for a file and replaces the list with its lines. resetNextIndex, when given, is
// called before the rows go. Returns at once.
void importUrls(platform::Services& services, std::function<void()> resetNextIndex = {});

// The work of the two threads, on the calling thread (tests, and callers that are
// already on a worker thread).
void writeUrlList(platform::Services& services);
void readUrlList(platform::Services& services, const std::function<void()>& resetNextIndex = {});

}  // namespace tarv::app
