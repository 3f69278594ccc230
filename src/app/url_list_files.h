#pragma once

#include <functional>
#include <string>
#include <vector>

#include "text/text.h"

namespace tarv::app {

class Context;

// Row menu "导出URL": on a thread of its own, asks for a file and writes the link
// column of every row to it, each line ended by CR LF. Returns at once.
void exportUrls(Context& context);

// Row menu "导入URL": requires the sign-in here, then on a thread of its own asks
// for a file and replaces the list with its lines that hold a share link; a file that
// cannot be read leaves the list and says why. resetNextIndex, when given, is called
// before the rows go. Returns at once.
void importUrls(Context& context, std::function<void()> resetNextIndex = {});

// Ctrl+V in the list and the row menu's "粘贴链接": requires the sign-in, reads the
// clipboard here and appends one row per share link in it on a thread of its own.
void pasteLinks(Context& context);

// The work of the threads, on the calling thread (tests, and callers that are
// already on a worker thread).
void writeUrlList(Context& context);
void readUrlList(Context& context, const std::function<void()>& resetNextIndex = {});
// The list replaced by the links of these files, in order, as one import (one undo); none of
// them unreadable, else the list stays and the message names the file.
void readUrlListFiles(Context& context, const std::vector<std::string>& paths,
                      const std::function<void()>& resetNextIndex = {});
// Returns the number of rows appended.
int appendPastedLinks(Context& context, const Text& text);

}  // namespace tarv::app
