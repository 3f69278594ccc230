#include "drive/share_key.h"

#include "drive/share_link_reader.h"

namespace tarv::drive {

namespace {

// The value of name= in a link's query, up to the next "&".
std::string_view queryValue(std::string_view link, std::string_view name) {
    for (std::size_t at = link.find(name); at != std::string_view::npos; at = link.find(name, at + 1)) {
        if (at == 0 || (link[at - 1] != '?' && link[at - 1] != '&')) continue;
        const std::string_view rest = link.substr(at + name.size());
        return rest.substr(0, rest.find('&'));
    }
    return {};
}

}  // namespace

std::string shareKeyOf(std::string_view text, std::string_view driveBase) {
    const auto found = readShareLinks(text, driveBase);
    if (found.empty()) return {};
    const FoundShareLink& share = found.front();
    if (!share.id.empty()) return "s:" + share.id;
    const std::string_view shareid = queryValue(share.link, "shareid=");
    const std::string_view uk = queryValue(share.link, "uk=");
    if (shareid.empty() || uk.empty()) return {};
    return shareKeyOfIds(shareid, uk);
}

std::string shareKeyOfIds(std::string_view shareid, std::string_view uk) {
    std::string key;
    key.reserve(3 + shareid.size() + uk.size());
    return key.append("l:").append(shareid).append("/").append(uk);
}

}  // namespace tarv::drive
