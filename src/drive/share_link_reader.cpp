#include "drive/share_link_reader.h"

#include <cstddef>
#include <string>

#include "text/encoding.h"

namespace tarv::drive {

namespace {

using std::size_t;

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isIdChar(char c) {
    return isAsciiAlnum(c) || c == '_' || c == '-';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}
bool startsWithAt(std::string_view text, size_t at, std::string_view prefix, bool ignoreCase = false) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[at + i];
        const char b = prefix[i];
        if (ignoreCase ? lower(a) != lower(b) : a != b) return false;
    }
    return true;
}

// The length of the GB18030 character at i: markers and links are only looked for where a
// character starts, so the trail byte of a Chinese character never begins a match. A lead
// byte without its trail is one byte, so a stray one never swallows the line end after it.
size_t charLength(std::string_view text, size_t i) {
    const auto byteAt = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const auto in = [](unsigned char b, unsigned char low, unsigned char high) {
        return b >= low && b <= high;
    };
    if (!in(byteAt(i), 0x81, 0xFE) || i + 1 >= text.size()) return 1;
    const unsigned char second = byteAt(i + 1);
    if (in(second, 0x30, 0x39))
        return i + 3 < text.size() && in(byteAt(i + 2), 0x81, 0xFE) && in(byteAt(i + 3), 0x30, 0x39) ? 4 : 1;
    return in(second, 0x40, 0xFE) && second != 0x7F ? 2 : 1;
}

// Spaces of either width.
size_t skipSpaces(std::string_view text, size_t i) {
    for (;;) {
        if (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        else if (startsWithAt(text, i, TXT("　")))
            i += TXT("　").size();
        else
            return i;
    }
}

size_t runOf(std::string_view text, size_t i, bool (*allowed)(char)) {
    while (i < text.size() && allowed(text[i])) ++i;
    return i;
}

// Four letters or digits starting at i and not running on.
bool isCodeAt(std::string_view text, size_t i) {
    return runOf(text, i, isAsciiAlnum) - i == 4;
}

bool isAddressAt(std::string_view text, size_t i) {
    return startsWithAt(text, i, "https://", true) || startsWithAt(text, i, "http://", true);
}

// Which hosts are the drive's.
struct DriveHost {
    std::string name;
    std::string port;
    std::string parent;  // empty: only the base's own name
};

std::pair<std::string, std::string> splitPort(std::string_view hostPort) {
    const size_t colon = hostPort.find(':');
    if (colon == std::string_view::npos) return {lowered(hostPort), {}};
    return {lowered(hostPort.substr(0, colon)), std::string(hostPort.substr(colon + 1))};
}

DriveHost driveHostOf(std::string_view base) {
    if (const size_t scheme = base.find("://"); scheme != std::string_view::npos)
        base.remove_prefix(scheme + 3);
    base = base.substr(0, base.find('/'));
    auto [name, port] = splitPort(base);
    DriveHost host{name, port, {}};
    const bool numeric = name.find_first_not_of("0123456789.") == std::string::npos;
    const size_t dot = name.find('.');
    // A parent of at least two labels: pan.baidu.com shares baidu.com, never com.
    if (!numeric && dot != std::string::npos && name.find('.', dot + 1) != std::string::npos)
        host.parent = name.substr(dot + 1);
    return host;
}

bool isDriveHost(const DriveHost& drive, std::string_view hostPort) {
    const auto [name, port] = splitPort(hostPort);
    if (port != drive.port) return false;
    if (name == drive.name) return true;
    if (drive.parent.empty()) return false;
    return name == drive.parent || (name.size() > drive.parent.size() && name.ends_with("." + drive.parent));
}

// The pairs of a query from i ("a=b&c=d"); stops at the first character that cannot be in
// one, so punctuation after the link stays out. Returns where the last whole pair ends.
template <typename OnPair>
size_t readQuery(std::string_view text, size_t i, OnPair onPair) {
    size_t end = i;
    for (;;) {
        const size_t keyEnd = runOf(text, i, [](char c) { return isAsciiAlnum(c) || c == '_'; });
        if (keyEnd == i || keyEnd >= text.size() || text[keyEnd] != '=') return end;
        const size_t valueEnd = runOf(
            text, keyEnd + 1, [](char c) { return isAsciiAlnum(c) || c == '_' || c == '-' || c == '%'; });
        onPair(text.substr(i, keyEnd - i), text.substr(keyEnd + 1, valueEnd - keyEnd - 1));
        end = valueEnd;
        if (valueEnd >= text.size() || text[valueEnd] != '&') return end;
        i = valueEnd + 1;
    }
}

struct Found {
    FoundShareLink link;
    size_t start = 0;
    size_t end = 0;
};

// The link starting at i, if the text has one there.
bool readLinkAt(std::string_view text, size_t i, const DriveHost& drive, Found& found) {
    size_t at = i;
    if (!isAddressAt(text, at)) return false;
    at += startsWithAt(text, at, "https://", true) ? 8 : 7;
    const size_t hostStart = at;
    at = runOf(text, at, [](char c) { return isAsciiAlnum(c) || c == '.' || c == '-'; });
    if (at < text.size() && text[at] == ':') at = runOf(text, at + 1, isDigit);
    if (at == hostStart || !isDriveHost(drive, text.substr(hostStart, at - hostStart))) return false;
    const Text origin(text.substr(i, at - i));

    FoundShareLink& link = found.link;
    std::string_view pwd;
    size_t end = at;
    if (startsWithAt(text, at, "/s/")) {
        end = runOf(text, at + 3, isIdChar);
        if (end == at + 3) return false;
        link.id = Text(text.substr(at + 3, end - at - 3));
        link.link = origin + "/s/" + link.id;
        if (end < text.size() && text[end] == '?') {
            const size_t queryEnd =
                readQuery(text, end + 1, [&](std::string_view key, std::string_view value) {
                    if (key == "pwd") pwd = value;
                });
            if (queryEnd > end + 1) end = queryEnd;
        }
    } else if (startsWithAt(text, at, "/share/init?")) {
        Text surl;
        end = readQuery(text, at + 12, [&](std::string_view key, std::string_view value) {
            if (key == "surl") surl = Text(value);
            if (key == "pwd") pwd = value;
        });
        if (surl.empty() ||
            surl.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-") !=
                Text::npos)
            return false;
        link.id = "1" + surl;
        link.link = origin + "/share/init?surl=" + surl;
    } else if (startsWithAt(text, at, "/share/link?")) {
        Text shareid, uk;
        end = readQuery(text, at + 12, [&](std::string_view key, std::string_view value) {
            if (key == "shareid") shareid = Text(value);
            if (key == "uk") uk = Text(value);
        });
        const auto digits = [](const Text& s) {
            return !s.empty() && s.find_first_not_of("0123456789") == Text::npos;
        };
        if (!digits(shareid) || !digits(uk)) return false;
        link.link = origin + "/share/link?shareid=" + shareid + "&uk=" + uk;
    } else {
        return false;
    }
    link.written = Text(text.substr(i, end - i));
    if (pwd.size() == 4 && isCodeAt(pwd, 0)) {
        link.code = Text(pwd);
        link.codeAt = static_cast<size_t>(pwd.data() - text.data());
    }
    link.at = i;
    found.start = i;
    found.end = end;
    return true;
}

// Where the code written after a link starts, looked for up to limit (where the next
// address starts); npos when there is none.
size_t codeAfter(std::string_view text, size_t from, size_t limit) {
    const std::string_view part = text.substr(0, limit);
    // Not the scheme of some other address that follows ("… http://…").
    if (const size_t after = skipSpaces(part, from); after > from)
        if (isCodeAt(part, after) && !startsWithAt(part, after + 4, ":")) return after;
    const Text* const markers[] = {&TXT("提取码"), &TXT("访问码"), &TXT("提取"), &TXT("密码")};
    for (size_t i = from; i < part.size(); i += charLength(part, i)) {
        for (const Text* marker : markers) {
            if (!startsWithAt(part, i, *marker)) continue;
            size_t at = skipSpaces(part, i + marker->size());
            if (at < part.size() && part[at] == ':')
                ++at;
            else if (startsWithAt(part, at, TXT("：")))
                at += TXT("：").size();
            at = skipSpaces(part, at);
            if (isCodeAt(part, at)) return at;
            break;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<FoundShareLink> readShareLinks(std::string_view text, std::string_view driveBase) {
    const DriveHost drive = driveHostOf(driveBase);
    std::vector<Found> found;
    // Where every address starts, the drive's or not: each ends the stretch in which the
    // link before it may find its code.
    std::vector<size_t> addresses;
    for (size_t i = 0; i < text.size();) {
        if (!isAddressAt(text, i)) {
            i += charLength(text, i);
            continue;
        }
        addresses.push_back(i);
        Found link;
        if (readLinkAt(text, i, drive, link)) {
            found.push_back(link);
            i = link.end;
        } else {
            ++i;
        }
    }
    std::vector<FoundShareLink> links;
    auto next = addresses.begin();
    for (Found& f : found) {
        FoundShareLink& link = f.link;
        if (link.code.empty()) {
            while (next != addresses.end() && *next <= f.start) ++next;
            link.codeAt = codeAfter(text, f.end, next != addresses.end() ? *next : text.size());
            if (link.codeAt != std::string_view::npos) link.code = Text(text.substr(link.codeAt, 4));
        }
        links.push_back(std::move(link));
    }
    return links;
}

}  // namespace tarv::drive
