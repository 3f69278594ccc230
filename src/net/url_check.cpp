#include "net/url_check.h"

#include <algorithm>
#include <charconv>

#include "text/text_ops.h"

namespace tarv::net {

AddressParts addressPartsOf(std::string_view url) {
    AddressParts parts;
    std::string_view rest;
    if (startsWithNoCase(url, "http://")) {
        parts.scheme = "http";
        parts.port = 80;
        rest = url.substr(7);
    } else if (startsWithNoCase(url, "https://")) {
        parts.scheme = "https";
        parts.port = 443;
        rest = url.substr(8);
    } else {
        return {};
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The host is what follows any user part.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return {};
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && !port.starts_with(':')) return {};
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (host.empty()) return {};
    if (port.size() > 1) {
        long number = 0;
        const auto [end, error] = std::from_chars(port.data() + 1, port.data() + port.size(), number);
        if (error != std::errc() || end != port.data() + port.size() || number > 65535) return {};
        parts.port = number;
    }
    parts.host = std::string(host);
    return parts;
}

std::string AddressParts::origin() const {
    return scheme.empty() ? std::string() : toLowerAscii(scheme + "://" + host + ":" + std::to_string(port));
}

bool isSendableUrl(std::string_view url) {
    const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    return clean && !addressPartsOf(url).host.empty();
}

}  // namespace tarv::net
