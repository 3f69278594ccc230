#include "harvest/record_scanner.h"

#include <array>

#include "text/encoding.h"

namespace tarv::harvest {

namespace {

// Deeper values take the long way: the scan recurses once a level.
constexpr int kDeepest = 64;

// Where the scan of a string's bytes stops: its end, an escape, a control byte (which the
// parser refuses). The text is valid UTF-8, so every other byte may stand.
constexpr std::array<bool, 256> kStringStops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c) stops[c] = true;
    stops['"'] = true;
    stops['\\'] = true;
    return stops;
}();

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Scanner {
  public:
    Scanner(std::string_view text, std::size_t at, std::string& titleBuffer)
        : s_(text), i_(at), titleBuffer_(titleBuffer) {}

    std::optional<ScannedRecord> record() {
        ScannedRecord read;
        if (!at('{')) return std::nullopt;
        ++i_;
        skipBlanks();
        if (at('}')) {
            read.end = ++i_;
            return read;
        }
        for (;;) {
            if (!at('"')) return std::nullopt;
            const std::size_t keyStart = i_ + 1;
            bool escaped = false;
            if (!string(nullptr, escaped) || escaped) return std::nullopt;
            const std::string_view key = s_.substr(keyStart, i_ - 1 - keyStart);
            skipBlanks();
            if (!at(':')) return std::nullopt;
            ++i_;
            skipBlanks();
            const std::size_t valueStart = i_;
            const bool valueRead = key == "title"       ? title(read)
                                   : key == "feed_time" ? feedTime(read)
                                                        : value(1);
            if (!valueRead) return std::nullopt;
            const std::string_view raw = s_.substr(valueStart, i_ - valueStart);
            if (key == "shareid") read.shareId = raw;
            if (key == "uk") read.owner = raw;
            skipBlanks();
            if (at(',')) {
                ++i_;
                skipBlanks();
                continue;
            }
            if (!at('}')) return std::nullopt;
            read.end = ++i_;
            return read;
        }
    }

  private:
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool atDigit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
    void skipBlanks() {
        while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
    }

    bool title(ScannedRecord& read) {
        if (!at('"')) {
            read.general = true;
            return value(1);
        }
        const std::size_t start = i_ + 1;
        titleBuffer_.clear();
        bool escaped = false;
        if (!string(&titleBuffer_, escaped)) return false;
        read.title = escaped ? std::string_view(titleBuffer_) : s_.substr(start, i_ - 1 - start);
        return true;
    }

    bool feedTime(ScannedRecord& read) {
        if (!at('-') && !atDigit()) {
            read.general = true;
            return value(1);
        }
        std::string_view token;
        if (!number(token)) return false;
        // The parser's integer, written back: the token itself, but for minus zero.
        read.feedTime = std::string(token == "-0" ? "0" : token);
        return true;
    }

    bool value(int depth) {
        if (i_ >= s_.size()) return false;
        switch (s_[i_]) {
            case '"': {
                bool escaped = false;
                return string(nullptr, escaped);
            }
            case '{':
                return container(depth, '}');
            case '[':
                return container(depth, ']');
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default: {
                std::string_view token;
                return number(token);
            }
        }
    }

    bool container(int depth, char close) {
        if (depth >= kDeepest) return false;
        ++i_;
        skipBlanks();
        if (at(close)) {
            ++i_;
            return true;
        }
        for (;;) {
            if (close == '}') {
                bool escaped = false;
                if (!at('"') || !string(nullptr, escaped)) return false;
                skipBlanks();
                if (!at(':')) return false;
                ++i_;
                skipBlanks();
            }
            if (!value(depth + 1)) return false;
            skipBlanks();
            if (at(',')) {
                ++i_;
                skipBlanks();
                continue;
            }
            if (!at(close)) return false;
            ++i_;
            return true;
        }
    }

    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    // An integer the parser reads exactly: at most 18 digits, so that it fits whatever its
    // sign. A fraction or an exponent makes a float, whose value (and whether it overflows,
    // which the parser refuses) is the parser's to say.
    bool number(std::string_view& token) {
        const std::size_t start = i_;
        if (at('-')) ++i_;
        if (at('0')) {
            ++i_;
        } else if (atDigit()) {
            while (atDigit()) ++i_;
        } else {
            return false;
        }
        if (at('.') || at('e') || at('E')) return false;
        token = s_.substr(start, i_ - start);
        return token.size() - (token.front() == '-' ? 1 : 0) <= 18;
    }

    // The string token at the quote under i_. When it holds an escape and decoded is given,
    // its contents go there; without one they are the token's bytes as they stand.
    bool string(std::string* decoded, bool& escaped) {
        ++i_;
        std::size_t run = i_;
        for (;;) {
            while (i_ < s_.size() && !kStringStops[static_cast<unsigned char>(s_[i_])]) ++i_;
            if (i_ >= s_.size()) return false;
            const char c = s_[i_];
            if (c == '"') {
                if (decoded && escaped) decoded->append(s_.data() + run, i_ - run);
                ++i_;
                return true;
            }
            if (c != '\\') return false;
            if (decoded) decoded->append(s_.data() + run, i_ - run);
            escaped = true;
            ++i_;
            if (!escape(decoded)) return false;
            run = i_;
        }
    }

    bool escape(std::string* decoded) {
        if (i_ >= s_.size()) return false;
        char plain = 0;
        switch (s_[i_++]) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                return unicodeEscape(decoded);
            default:
                return false;
        }
        if (decoded) decoded->push_back(plain);
        return true;
    }

    bool hex4(unsigned& value) {
        if (i_ + 4 > s_.size()) return false;
        value = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hexValue(s_[i_ + k]);
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        i_ += 4;
        return true;
    }

    // A high surrogate must have its low one right after it; a low one alone is refused.
    bool unicodeEscape(std::string* decoded) {
        unsigned codePoint = 0;
        if (!hex4(codePoint) || (codePoint >= 0xDC00 && codePoint <= 0xDFFF)) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            unsigned low = 0;
            if (!at('\\') || i_ + 1 >= s_.size() || s_[i_ + 1] != 'u') return false;
            i_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        }
        if (decoded) appendUtf8(*decoded, codePoint);
        return true;
    }

    std::string_view s_;
    std::size_t i_;
    std::string& titleBuffer_;
};

}  // namespace

std::optional<ScannedRecord> scanRecord(std::string_view text, std::size_t at, std::string& titleBuffer) {
    return Scanner(text, at, titleBuffer).record();
}

}  // namespace tarv::harvest
