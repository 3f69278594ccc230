#pragma once

#include <functional>

namespace tarv::app {

class Context;

// Row menu "导出URL": on a thread of its own, asks for a file and writes the link
// column of every row to it, each line ended by CR LF. Returns at once.
void exportUrls(Context& context);

// Row menu "导入URL": requires the sign-in here, then on a thread of its own asks
// for a file and replaces the list with its lines. resetNextIndex, when given, is
// called before the rows go. Returns at once.
void importUrls(Context& context, std::function<void()> resetNextIndex = {});

// The work of the two threads, on the calling thread (tests, and callers that are
// already on a worker thread).
void writeUrlList(Context& context);
void readUrlList(Context& context, const std::function<void()>& resetNextIndex = {});

}  // namespace tarv::app
