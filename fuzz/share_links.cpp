// The link reader: every share link of the drive in a pasted text.
#include "drive/share_link_reader.h"
#include "fuzz_check.h"

using namespace tarv;

namespace {

bool isCode(const Text& code) {
    if (code.size() != 4) return false;
    for (const char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// http:// or https:// in any case, as the text wrote it.
bool hasWebScheme(const Text& link) {
    Text scheme = link.substr(0, link.find("://"));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "http" || scheme == "https";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);
    for (const std::string_view base : {"https://pan.baidu.com", "http://127.0.0.1:8080"}) {
        for (const drive::FoundShareLink& found : drive::readShareLinks(text, base)) {
            FUZZ_CHECK(text.substr(found.at).starts_with(found.written));
            FUZZ_CHECK(found.codeAt == Text::npos ? found.code.empty()
                                                  : text.substr(found.codeAt, 4) == found.code);
            FUZZ_CHECK(found.code.empty() || isCode(found.code));
            FUZZ_CHECK(hasWebScheme(found.link));
            // The link as rebuilt reads back as itself.
            const auto again = drive::readShareLinks(found.link, base);
            FUZZ_CHECK(!again.empty() && again.front().link == found.link);
        }
    }
    return 0;
}
