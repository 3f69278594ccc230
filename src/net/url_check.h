#pragma once

#include <string>
#include <string_view>

namespace tarv::net {

// Whether url may be sent as it stands: an http or https address with a host, holding no
// control character, blank or DEL anywhere. A CR LF or a space would otherwise reach the
// request line, where a hostile page's link could start a request of its own.
bool isSendableUrl(std::string_view url);

// What an address names, as far as the connection goes.
struct AddressParts {
    std::string scheme;  // "http" or "https", in lower case
    std::string host;    // as written; an IPv6 address without its brackets
    long port = 0;       // the written one, else the scheme's own
    // scheme://host:port in lower case: what must match for credentials to follow a redirect.
    std::string origin() const;
};

// The parts of an http or https address; empty parts for any other.
AddressParts addressPartsOf(std::string_view url);

}  // namespace tarv::net
