#include "text/encoding.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <iconv.h>

namespace tarv {

namespace {

// iconv descriptors are not thread-safe; one per thread and direction.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Bytes that cannot be converted are passed through unchanged, so nothing is lost silently.
    std::string operator()(std::string_view in) {
        std::string out;
        out.reserve(in.size() * 3 / 2 + 8);
        appendTo(out, in);
        return out;
    }

    void appendTo(std::string& out, std::string_view in) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            out.append(in);
            return;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[4096];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL: keep the byte as it is and go on after it.
                out.push_back(*src);
                ++src;
                --srcLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }

  private:
    iconv_t cd_;
};

}  // namespace

namespace {
// ASCII is the same in both; most cells (links, times, numbers) are nothing else.
// Where the run of ASCII bytes that starts at from ends: eight bytes at a time while none has
// its high bit, since pages are mostly ASCII.
std::size_t asciiEnd(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

bool isAscii(std::string_view text) {
    return asciiEnd(text, 0) == text.size();
}
}  // namespace

Text fromUtf8(std::string_view utf8) {
    std::size_t at = asciiEnd(utf8, 0);
    if (at == utf8.size()) return Text(utf8);
    thread_local Converter convert("GB18030", "UTF-8");
    // No UTF-8 sequence holds an ASCII byte and GB18030 keeps no state between characters, so
    // a text cut at ASCII bytes converts piece by piece to what the whole would give (a broken
    // sequence ends at the ASCII byte after it either way). Long ASCII runs, most of a page,
    // are copied; short ones stay inside the converted piece, where a call costs more than
    // the bytes.
    constexpr std::size_t kCopiedRun = 64;
    Text out;
    out.reserve(utf8.size() + utf8.size() / 4 + 8);
    out.append(utf8.substr(0, at));
    std::size_t piece = at;
    while (at < utf8.size()) {
        std::size_t end = at;
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) ++end;
        at = asciiEnd(utf8, end);
        if (at - end >= kCopiedRun || at == utf8.size()) {
            convert.appendTo(out, utf8.substr(piece, end - piece));
            out.append(utf8.substr(end, at - end));
            piece = at;
        }
    }
    return out;
}

std::string toUtf8(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    thread_local Converter convert("UTF-8", "GB18030");
    return convert(text);
}

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t len;
        unsigned int cp;
        if (c < 0x80) {
            i = asciiEnd(bytes, i);
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

Text pageToText(std::string_view page) {
    return isValidUtf8(page) ? fromUtf8(page) : Text(page);
}

}  // namespace tarv
