// The share page reader's record cut: a page, its records array, each record on its own.
#include "fuzz_check.h"
#include "harvest/share_page_reader.h"
#include "text/encoding.h"
#include "text/text_ops.h"

using namespace tarv;

namespace {

bool isDigits(const Text& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == Text::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text page(fuzz::bytesOf(data, size));
    const harvest::SharePage read = harvest::sharePageOf(page);
    if (!read.hasRecords) FUZZ_CHECK(read.shares.empty() && read.skipped == 0);
    // The ids go into the link the transfer opens: digits or no row.
    for (const harvest::ShareRecord& share : read.shares) {
        FUZZ_CHECK(isDigits(share.shareId));
        FUZZ_CHECK(isDigits(share.owner));
    }
    FUZZ_CHECK(read.skipped >= 0);
    // The same bytes as the drive's answer give the rows of the answer's text.
    const harvest::SharePage direct = harvest::sharePageOfBody(page);
    FUZZ_CHECK(direct == harvest::sharePageOf(pageToText(valueToText(page))));
    // The single-pass scanner gives what the strict parser gives, record for record.
    FUZZ_CHECK(direct == harvest::sharePageOfBodyStrict(page));
    return 0;
}
