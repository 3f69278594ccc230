#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <iconv.h>
#include <sodium.h>

#include "internal.h"

namespace tarv::emulator::detail {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string convert(std::string_view text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string in(text), out(text.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parsePairs(std::string_view text, char separator,
                                                            bool plusIsSpace) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string name(eq == std::string_view::npos ? part : part.substr(0, eq));
            std::string value(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
            pairs.emplace_back(percentDecode(name, plusIsSpace), percentDecode(value, plusIsSpace));
        }
        start = end + 1;
    }
    return pairs;
}

std::string trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return std::string(text.substr(b, e - b));
}

// The shape of UTF-8 only (lead byte and continuation bytes), enough to tell it from GBK.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t continuations;
        if (c < 0x80)
            continuations = 0;
        else if ((c >> 5) == 0b110)
            continuations = 1;
        else if ((c >> 4) == 0b1110)
            continuations = 2;
        else if ((c >> 3) == 0b11110)
            continuations = 3;
        else
            return false;
        if (i + continuations >= text.size()) return false;
        for (size_t k = 1; k <= continuations; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0b10) return false;
        i += continuations + 1;
    }
    return true;
}

std::string gb18030ToUtf8(std::string_view text) {
    return convert(text, "UTF-8", "GB18030");
}
std::string utf8ToGb18030(std::string_view text) {
    return convert(text, "GB18030", "UTF-8");
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string scriptEscape(std::string_view utf8) {
    std::string out;
    auto unit = [&out](unsigned u) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u%04x", u & 0xFFFF);
        out += buf;
    };
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            if (c == '"')
                out += "\\\"";
            else if (c == '\\')
                out += "\\\\";
            else if (c == '/')
                out += "\\/";
            else if (c < 0x20)
                unit(c);
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
        unsigned cp = n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k <= n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          " \r\n\t", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("malformed base64 text");
    out.resize(len);
    return out;
}

std::string hexToken(std::string_view seed, size_t bytes) {
    std::string raw(bytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(raw.data()), raw.size(),
                       reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), nullptr, 0);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

std::string Request::queryValue(const std::string& name) const {
    for (const auto& [k, v] : query)
        if (k == name) return v;
    return {};
}

bool Request::hasQuery(const std::string& name) const {
    for (const auto& [k, v] : query)
        if (k == name) return true;
    return false;
}

std::vector<std::string> Request::cookieValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [k, v] : cookies)
        if (k == name) values.push_back(v);
    return values;
}

Response Response::text(int status, std::string reason, std::string contentType, std::string body) {
    Response r;
    r.status = status;
    r.reason = std::move(reason);
    r.header("Content-Type", std::move(contentType));
    r.body = std::move(body);
    return r;
}

Response Response::json(const nlohmann::json& value) {
    return text(200, "OK", "application/json; charset=utf-8", value.dump());
}

Response Response::html(std::string body) {
    return text(200, "OK", "text/html; charset=utf-8", std::move(body));
}

Response Response::redirect(const std::string& location) {
    Response r = text(302, "Found", "text/html; charset=utf-8", "<html><body>Moved</body></html>");
    r.header("Location", location);
    return r;
}

Response Response::error(int status, std::string reason) {
    std::string body = "<html><body><h1>" + std::to_string(status) + " " + reason + "</h1></body></html>";
    return text(status, std::move(reason), "text/html; charset=utf-8", std::move(body));
}

}  // namespace tarv::emulator::detail
