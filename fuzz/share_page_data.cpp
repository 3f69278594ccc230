// The reader of a share page's embedded data and of a share listing answer, as the drive
// sends them today: outside input in every form the pages have used.
#include "drive/share_page_data.h"
#include "fuzz_check.h"

using namespace tarv;

namespace {

bool allDigits(const std::string& text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);
    const drive::SharePageData page = drive::readSharePageData(text);
    if (page.kind == drive::SharePageData::Kind::Files || page.kind == drive::SharePageData::Kind::Ids) {
        // The ids go back to the drive as written: digits only, never rounded or empty.
        FUZZ_CHECK(allDigits(page.shareid));
        FUZZ_CHECK(allDigits(page.shareUk));
        for (const drive::ShareEntry& entry : page.entries) {
            FUZZ_CHECK(!entry.fsId.empty() && allDigits(entry.fsId));
            FUZZ_CHECK(entry.fsId.size() <= 20);
        }
    }
    if (page.kind == drive::SharePageData::Kind::Gone) FUZZ_CHECK(!page.reason.empty());
    const drive::ShareListPage list = drive::readShareListAnswer(text);
    for (const drive::ShareEntry& entry : list.entries) FUZZ_CHECK(allDigits(entry.fsId));
    FUZZ_CHECK(list.shareid.empty() || allDigits(list.shareid));
    FUZZ_CHECK(list.shareUk.empty() || allDigits(list.shareUk));
    for (std::size_t at = 0; at < text.size() && at < 64; ++at) {
        const std::string_view value = drive::jsonValueAt(text, at);
        FUZZ_CHECK(value.empty() || text.substr(at).starts_with(value));
    }
    return 0;
}
