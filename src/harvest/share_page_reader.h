#pragma once

#include <string_view>
#include <vector>

#include "text/text.h"

namespace tarv::harvest {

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

// The reader of a page's bytes alone: no request, no list, no wait.
SharePage sharePageOf(const Text& page);
// The records of a share-home page as the drive's answer holds it (its bytes up to the first
// NUL; UTF-8, else read as GB18030): the same as sharePageOf on the page's text, without
// taking a UTF-8 page through GB18030 and back.
SharePage sharePageOfBody(std::string_view body);
// sharePageOfBody with every record through the strict parser, none through the single-pass
// scanner: what the tests and the fuzz target hold the scanner to.
SharePage sharePageOfBodyStrict(std::string_view body);

}  // namespace tarv::harvest
