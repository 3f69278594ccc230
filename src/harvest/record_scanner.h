#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::harvest {

// What one share record says, read in a single pass over its bytes.
struct ScannedRecord {
    std::size_t end = 0;              // just past the record's closing brace
    std::string_view shareId, owner;  // the last "shareid" and "uk" values as written; empty when absent
    // The last "title", when it is a string, decoded: in the text, or in the caller's buffer
    // when it had escapes.
    std::optional<std::string_view> title;
    std::optional<std::string> feedTime;  // the last "feed_time", when it is a whole number
    bool general = false;  // "title" or "feed_time" holds something else: the general reader decides
};

// Reads the JSON object that starts at text[at] the way nlohmann's strict parser with the
// page's record reader would, many times faster. It accepts exactly what that parser
// accepts; where it cannot be sure of giving the same result — not an object, a parse error,
// a number with a fraction or an exponent or too many digits to be sure of its value, an
// escaped member name, deep nesting — it gives nothing and the record takes the long way.
// text must be valid UTF-8; an escaped title is decoded into titleBuffer.
std::optional<ScannedRecord> scanRecord(std::string_view text, std::size_t at, std::string& titleBuffer);

}  // namespace tarv::harvest
