// The check every address passes before anything is sent: what it lets through holds no byte
// that could end or split a request line, names http or https and has a host.
#include <algorithm>
#include <string>

#include "fuzz_check.h"
#include "net/url_check.h"
#include "text/text_ops.h"

using namespace tarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(fuzz::bytesOf(data, size));
    if (!net::isSendableUrl(url)) return 0;
    FUZZ_CHECK(std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    }));
    FUZZ_CHECK(startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"));
    const std::string rest = url.substr(url.find("://") + 3);
    FUZZ_CHECK(!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#');
    // Whatever follows a sendable address, a line end or a blank makes it unsendable.
    FUZZ_CHECK(!net::isSendableUrl(url + "\r\nPOST / HTTP/1.1"));
    FUZZ_CHECK(!net::isSendableUrl(url + " HTTP/1.1"));
    return 0;
}
