// The URL list import: a file's bytes, its encoding, its lines and the links among them.
#include "app/url_list_text.h"
#include "drive/share_link_reader.h"
#include "fuzz_check.h"

using namespace tarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(fuzz::bytesOf(data, size));
    const app::UrlListLines read = app::readUrlListText(bytes, "https://pan.baidu.com");
    FUZZ_CHECK(read.skipped >= 0);
    for (const Text& line : read.links) {
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(line.find('\r') == Text::npos && line.find('\n') == Text::npos);
        // A row holds its link when read alone, as the transfer reads it.
        FUZZ_CHECK(!drive::readShareLinks(line, "https://pan.baidu.com").empty());
    }
    return 0;
}
