#include "harvest/share_page_reader.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "drive/classic_endpoints.h"
#include "harvest/record_scanner.h"
#include "text/encoding.h"
#include "text/json_object.h"
#include "text/json_scan.h"
#include "text/text_ops.h"

namespace tarv::harvest {

namespace {

constexpr auto npos = std::string_view::npos;

// The contents of a JSON string token; empty for anything else.
std::string unquoted(std::string_view token) {
    if (token.size() < 2 || token.front() != '"') return {};
    if (token.find('\\') == npos) return std::string(token.substr(1, token.size() - 2));
    const auto value = nlohmann::json::parse(token, nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Whether a key token names `name`; only a key with an escape in it needs decoding.
bool keyIs(std::string_view key, std::string_view name) {
    if (key.size() >= 2 && key.front() == '"' && key.find('\\') == npos)
        return key.substr(1, key.size() - 2) == name;
    return unquoted(key) == name;
}

// Members `names` of an object text that parses, as they are written (the last where a name
// repeats, as the parser keeps it), found in one pass; empty for a name the object lacks. A
// number never goes through a double this way, so an id keeps all of its digits.
template <std::size_t N>
std::array<std::string_view, N> rawMembers(std::string_view object,
                                           const std::array<std::string_view, N>& names) {
    std::array<std::string_view, N> found{};
    std::size_t at = skipJsonBlanks(object, 0);
    if (at >= object.size() || object[at] != '{') return found;
    at = skipJsonBlanks(object, at + 1);
    while (at < object.size() && object[at] == '"') {
        const std::size_t keyEnd = jsonValueEnd(object, at);
        if (keyEnd == npos) break;
        const std::string_view key = object.substr(at, keyEnd - at);
        at = skipJsonBlanks(object, keyEnd);
        if (at >= object.size() || object[at] != ':') break;
        at = skipJsonBlanks(object, at + 1);
        const std::size_t end = jsonValueEnd(object, at);
        if (end == npos) break;
        for (std::size_t n = 0; n < N; ++n)
            if (keyIs(key, names[n])) found[n] = object.substr(at, end - at);
        at = skipJsonBlanks(object, end);
        if (at >= object.size() || object[at] != ',') break;
        at = skipJsonBlanks(object, at + 1);
    }
    return found;
}

// An id as a record writes it, when it is one: decimal digits, bare or in a string.
Text idOf(std::string_view raw) {
    return raw.starts_with('"') ? digitsOnly(unquoted(raw)) : digitsOnly(raw);
}

// Reads one record with nlohmann's strict parser, without building a document: whether it is
// an object, and its own title and feed_time when they are a string and a whole number.
// Anything else there is left to the general reader, which the fast path must agree with
// exactly.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool object = false;
    bool general = false;  // the general reader must decide
    std::optional<std::string> title, feedTime;

    bool null() override { return primitive(); }
    bool boolean(bool) override { return primitive(); }
    bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
    bool number_float(number_float_t, const string_t&) override { return primitive(); }
    bool string(string_t& v) override {
        if (depth_ == 1 && member_ == Member::Title) {
            title = std::move(v);
            return true;
        }
        return primitive();
    }
    bool binary(binary_t&) override { return primitive(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) object = true;
        return open();
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (depth_ == 1)
            member_ = k == "title" ? Member::Title : k == "feed_time" ? Member::FeedTime : Member::Other;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Member { Other, Title, FeedTime };
    bool number(std::string digits) {
        if (depth_ == 1 && member_ == Member::FeedTime) {
            feedTime = std::move(digits);
            return true;
        }
        return primitive();
    }
    bool primitive() {
        if (depth_ == 1 && member_ != Member::Other) general = true;
        return true;
    }
    bool open() {
        primitive();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    int depth_ = 0;
    Member member_ = Member::Other;
};

constexpr std::string_view kMarker = "records\":";

// A record's row as the strict reading gives it: its title and time when it has them.
template <typename Title, typename Time>
ShareRecord recordOf(const std::optional<Title>& title, const std::optional<Time>& feedTime,
                     const Text& shareId, const Text& owner) {
    return {title ? fromUtf8(*title) : Text(), feedTime ? Text(*feedTime) : Text(), shareId, owner};
}

// A record whose title or feed time is not a string and a whole number: the general reader
// reads them as the rows always had them. A title is shown as the sharer wrote it, its escapes
// decoded; one that is no string shows as its JSON text without quotes.
void readGeneral(std::string_view element, const Text& shareId, const Text& owner, SharePage& result) {
    JsonObject record;
    if (!record.parse(element) || record.typeOf() != kJsonObject) {
        ++result.skipped;
        return;
    }
    const Text title = record.typeOf("title") == kJsonString
                           ? record.getValue("title")
                           : replaceText(record.getValue("title", true), "\"");
    result.shares.push_back({title, record.getValue("feed_time", true), shareId, owner});
}

// One record the long way: its ids found by their brackets, the record through the strict
// parser, and where that leaves doubt, through the general reader.
void readRecord(std::string_view element, bool allUtf8, SharePage& result) {
    const auto [rawShareId, rawOwner] =
        rawMembers<2>(element, {std::string_view("shareid"), std::string_view("uk")});
    const Text shareId = idOf(rawShareId);
    const Text owner = idOf(rawOwner);
    // A record the conversion left unreadable as UTF-8 is the general reader's to decide.
    RecordReader reader;
    reader.general = !allUtf8 && !isValidUtf8(element);
    const bool parsed = reader.general || nlohmann::json::sax_parse(element, &reader);
    // The link is opened by the transfer later: what the page says must not be able to
    // reshape it, so anything but digits in either id gives no row at all.
    if (!parsed || !(reader.object || reader.general) || shareId.empty() || owner.empty()) {
        ++result.skipped;
        return;
    }
    if (!reader.general) {
        result.shares.push_back(recordOf(reader.title, reader.feedTime, shareId, owner));
        return;
    }
    readGeneral(element, shareId, owner, result);
}

// Each record of the records array at the start of utf8 (the page after its marker) on its
// own; allUtf8 when all of it is valid UTF-8. Records are cut by their
// strings and brackets alone and stop at the array's end or where its shape is lost. In
// valid UTF-8 a record usually goes through the single-pass scanner, which gives what the
// strict parser would; what it is unsure of takes the long way.
SharePage recordsOf(std::string_view utf8, bool allUtf8, bool scan = true) {
    SharePage result;
    std::size_t at = skipJsonBlanks(utf8, 0);
    if (at >= utf8.size() || utf8[at] != '[') return result;
    result.hasRecords = true;
    at = skipJsonBlanks(utf8, at + 1);
    if (at < utf8.size() && utf8[at] == ']') return result;
    result.shares.reserve(drive::classic::kSharesPerPage);
    std::string titleBuffer;
    while (at < utf8.size()) {
        std::optional<ScannedRecord> scanned;
        if (scan && allUtf8) scanned = scanRecord(utf8, at, titleBuffer);
        const std::size_t end = scanned ? scanned->end : jsonValueEnd(utf8, at);
        if (end == npos || end == at) break;
        const std::string_view element = utf8.substr(at, end - at);
        if (!scanned) {
            readRecord(element, allUtf8, result);
        } else {
            const Text shareId = idOf(scanned->shareId);
            const Text owner = idOf(scanned->owner);
            if (shareId.empty() || owner.empty())
                ++result.skipped;
            else if (scanned->general)
                readGeneral(element, shareId, owner, result);
            else
                result.shares.push_back(recordOf(scanned->title, scanned->feedTime, shareId, owner));
        }
        at = skipJsonBlanks(utf8, end);
        if (at >= utf8.size() || utf8[at] != ',') break;
        at = skipJsonBlanks(utf8, at + 1);
    }
    return result;
}

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Whether valid UTF-8 holds a character GB18030 does not take back unchanged (a few private
// use code points, U+E78D-U+E864, which the conversion keeps as raw bytes): for those the
// page's text is not its UTF-8, and only the way through it gives the same rows.
bool mayNotComeBack(std::string_view utf8) {
    for (std::size_t at = utf8.find('\xEE'); at != npos; at = utf8.find('\xEE', at + 1)) {
        const auto second = at + 1 < utf8.size() ? static_cast<unsigned char>(utf8[at + 1]) : 0;
        if (second >= 0x9E && second <= 0xA1) return true;
    }
    return false;
}

SharePage pageOf(const Text& page, bool scan) {
    const std::size_t marker = std::string_view(page).find(kMarker);
    if (marker == npos) return {};
    // Scanned as UTF-8, where no byte of a Chinese character looks like a quote or a
    // backslash; each record then parses as UTF-8 the way the whole page would have.
    // The text is GB18030 even where its bytes happen to be valid UTF-8 as well ("谁" is CB AD):
    // only ASCII reads the same both ways.
    const std::string_view rest = std::string_view(page).substr(marker + kMarker.size());
    const std::string utf8 = isAscii(rest) ? std::string(rest) : toUtf8(rest);
    // Records are cut at ASCII bytes, so in valid UTF-8 every one of them is valid too.
    return recordsOf(utf8, isValidUtf8(utf8), scan);
}

SharePage bodyPage(std::string_view body, bool scan) {
    const std::size_t zero = body.find('\0');
    if (zero != npos) body = body.substr(0, zero);
    // A UTF-8 page reads as its text through GB18030 and back would, unless the marker's
    // letters could be the tail of a converted character or a character does not come back:
    // those take the long way.
    if (!isValidUtf8(body)) return pageOf(Text(body), scan);
    const std::size_t marker = body.find(kMarker);
    const std::size_t tail = body.find(kMarker.substr(1));
    if (marker == npos || tail != marker + 1 || mayNotComeBack(body)) return pageOf(fromUtf8(body), scan);
    return recordsOf(body.substr(marker + kMarker.size()), true, scan);
}

}  // namespace

SharePage sharePageOf(const Text& page) {
    return pageOf(page, true);
}

SharePage sharePageOfBody(std::string_view body) {
    return bodyPage(body, true);
}

SharePage sharePageOfBodyStrict(std::string_view body) {
    return bodyPage(body, false);
}

}  // namespace tarv::harvest
