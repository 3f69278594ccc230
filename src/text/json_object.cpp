#include "text/json_object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/encoding.h"
#include "text/js_number.h"
#include "text/json_scan.h"
#include "text/text_ops.h"

namespace tarv {

namespace {

using Json = nlohmann::ordered_json;
// A path read into the property names it visits, in order.
using Steps = std::vector<std::string>;

bool isIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void skipBlanks(std::string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// A member-access chain: ".name" and "[index]" (a decimal number or a quoted name), as a
// script engine would accept it after the document's name. Nothing else is evaluated:
// anything that is not such a chain is rejected.
std::optional<Steps> parseSuffix(std::string_view s) {
    Steps steps;
    size_t i = 0;
    skipBlanks(s, i);
    while (i < s.size()) {
        if (s[i] == '.') {
            ++i;
            skipBlanks(s, i);
            if (i >= s.size() || !isIdentifierStart(s[i])) return std::nullopt;
            const size_t start = i;
            while (i < s.size() && isIdentifierPart(s[i])) ++i;
            steps.emplace_back(s.substr(start, i - start));
        } else if (s[i] == '[') {
            ++i;
            skipBlanks(s, i);
            if (i >= s.size()) return std::nullopt;
            if (s[i] == '"' || s[i] == '\'') {
                const char quote = s[i++];
                std::string name;
                while (i < s.size() && s[i] != quote) {
                    if (s[i] == '\\') {
                        if (++i >= s.size()) return std::nullopt;
                    }
                    name.push_back(s[i++]);
                }
                if (i >= s.size()) return std::nullopt;
                ++i;
                steps.push_back(std::move(name));
            } else {
                bool negative = false;
                if (s[i] == '-') {
                    negative = true;
                    ++i;
                }
                const size_t start = i;
                while (i < s.size() && isDigit(s[i])) ++i;
                if (i == start) return std::nullopt;
                std::string digits(s.substr(start, i - start));
                digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
                if (negative && digits != "0") digits.insert(0, "-");
                steps.push_back(std::move(digits));
            }
            skipBlanks(s, i);
            if (i >= s.size() || s[i] != ']') return std::nullopt;
            ++i;
        } else {
            return std::nullopt;
        }
        skipBlanks(s, i);
    }
    return steps;
}

// The two readings of a path: one that may begin with an index, and one that must begin
// with a member name. The whole document, where an operation allows it, is the empty path.
std::optional<Steps> indexOrNameFirstSteps(std::string_view path) {
    const std::string p = toUtf8(path);
    return parseSuffix(!p.empty() && p[0] == '[' ? p : "." + p);
}
std::optional<Steps> nameFirstSteps(std::string_view path) {
    return parseSuffix("." + toUtf8(path));
}
std::optional<Steps> documentOrIndexOrNameFirstSteps(std::string_view path) {
    return path.empty() ? Steps{} : indexOrNameFirstSteps(path);
}
std::optional<Steps> documentOrNameFirstSteps(std::string_view path) {
    return path.empty() ? Steps{} : nameFirstSteps(path);
}

// An array index as the engine knows one: canonical decimal below 2^32 - 1.
std::optional<size_t> arrayIndex(const std::string& key) {
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    unsigned long long v = 0;
    for (char c : key) {
        if (!isDigit(c)) return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v >= 4294967295ULL) return std::nullopt;
    return static_cast<size_t>(v);
}

std::vector<std::string> utf8Characters(const std::string& s) {
    std::vector<std::string> chars;
    for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
        chars.push_back(s.substr(i, len));
        i += len;
    }
    return chars;
}

// What evaluating a path gives: rejected (a syntax error, or a step through null or a
// missing member), nothing (undefined), or a value.
struct Lookup {
    enum class Outcome { Rejected, Undefined, Found };
    Outcome outcome = Outcome::Rejected;
    const Json* ref = nullptr;     // a value inside the document
    std::optional<Json> computed;  // a value the engine makes up, such as an array's length

    bool found() const { return outcome == Outcome::Found; }
    const Json& value() const { return computed ? *computed : *ref; }
    // Points into the document (not a made-up value), so it can be written to.
    bool inDocument() const { return found() && !computed; }
};

Lookup undefinedValue() {
    return {Lookup::Outcome::Undefined, nullptr, std::nullopt};
}
Lookup foundValue(const Json* ref) {
    return {Lookup::Outcome::Found, ref, std::nullopt};
}
Lookup madeUp(Json value) {
    return {Lookup::Outcome::Found, nullptr, std::move(value)};
}

Lookup property(const Json& v, const std::string& key) {
    if (v.is_object()) {
        const auto it = v.find(key);
        return it == v.end() ? undefinedValue() : foundValue(&*it);
    }
    if (v.is_array()) {
        if (key == "length") return madeUp(Json(v.size()));
        const auto index = arrayIndex(key);
        return index && *index < v.size() ? foundValue(&v[*index]) : undefinedValue();
    }
    if (v.is_string()) {
        const auto chars = utf8Characters(v.get_ref<const std::string&>());
        if (key == "length") return madeUp(Json(chars.size()));
        const auto index = arrayIndex(key);
        return index && *index < chars.size() ? madeUp(Json(chars[*index])) : undefinedValue();
    }
    return undefinedValue();  // numbers and booleans have no members of their own
}

Lookup evaluate(const Json& document, const std::optional<Steps>& steps) {
    if (!steps) return {};
    Lookup current = foundValue(&document);
    for (const std::string& key : *steps) {
        if (!current.found() || current.value().is_null()) return {};
        current = property(current.value(), key);
    }
    return current;
}

std::optional<Steps> withIndex(std::optional<Steps> steps, int index) {
    if (steps) steps->push_back(std::to_string(index));
    return steps;
}

// Reading a path and writing JSON text recurse once per level of nesting: a page nested a
// hundred thousand levels deep would overflow a worker's stack. No page or answer of the
// drive nests more than a few levels.
constexpr int kMostNesting = 1000;

bool nestsDeeperThan(std::string_view json, int most) {
    JsonScan scan(json, 0);
    for (;;) {
        switch (scan.next()) {
            case JsonScan::Piece::Open:
                if (scan.depth() > most) return true;
                break;
            case JsonScan::Piece::End:
            case JsonScan::Piece::OpenString:
                return false;
            default:
                break;
        }
    }
}

// A JSON text as the document reads it: UTF-8 when it is valid UTF-8, GB18030 otherwise.
// Nested deeper than kMostNesting it is taken as not JSON.
std::optional<Json> parseJson(std::string_view text) {
    if (nestsDeeperThan(text, kMostNesting)) return std::nullopt;
    const std::string utf8 = isValidUtf8(text) ? std::string(text) : toUtf8(text);
    Json parsed = Json::parse(utf8, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// The value a setter stores: the text as a string, or with asJson the JSON it denotes.
std::optional<Json> valueFromText(std::string_view value, bool asJson) {
    if (!asJson) return Json(toUtf8(value));
    return parseJson(value);
}

bool isInvisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x600 && c <= 0x604) || c == 0x70F ||
           c == 0x17B4 || c == 0x17B5 || (c >= 0x200C && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFF);
}

// json2's quoting: quote, backslash and the short control escapes; other control,
// invisible and format characters as \u with four lower-case digits; the rest as it is.
void appendQuoted(std::string& out, const std::string& s) {
    out.push_back('"');
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 1;
        char32_t cp = c;
        if (c >= 0xC0) {
            len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            bool ok = i + len <= s.size();
            for (size_t k = 1; ok && k < len; ++k) {
                const auto cc = static_cast<unsigned char>(s[i + k]);
                ok = (cc & 0xC0) == 0x80;
                cp = (cp << 6) | (cc & 0x3F);
            }
            if (!ok) {
                len = 1;
                cp = 0xFFFFFFFF;  // not UTF-8: the byte goes out unchanged
            }
        } else if (c >= 0x80) {
            cp = 0xFFFFFFFF;
        }
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (cp != 0xFFFFFFFF && isInvisible(cp)) {
                    char buffer[12];  // room for any 32-bit code point the compiler cannot rule out
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
                    out += buffer;
                } else {
                    out.append(s, i, len);
                }
        }
        i += len;
    }
    out.push_back('"');
}

std::string numberText(const Json& v) {
    if (v.is_number_integer()) return v.dump();  // exact digits, signed or unsigned
    return jsNumberText(v.get<double>());
}

void stringify(const Json& v, std::string& out) {
    switch (v.type()) {
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : v.items()) {
                if (!first) out.push_back(',');
                first = false;
                appendQuoted(out, key);
                out.push_back(':');
                stringify(member, out);
            }
            out.push_back('}');
            break;
        }
        case Json::value_t::array: {
            out.push_back('[');
            for (size_t k = 0; k < v.size(); ++k) {
                if (k > 0) out.push_back(',');
                stringify(v[k], out);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::string:
            appendQuoted(out, v.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            out += numberText(v);
            break;
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            out += std::isfinite(d) ? jsNumberText(d) : "null";
            break;
        }
        default:
            out += "null";
            break;
    }
}

Text jsonText(const Lookup& lookup) {
    if (!lookup.found()) return {};
    std::string out;
    stringify(lookup.value(), out);
    return fromUtf8(out);
}

// A value read as plain text: strings unquoted, numbers in decimal, nothing for null.
Text plainText(const Lookup& lookup) {
    if (!lookup.found()) return {};
    const Json& v = lookup.value();
    if (v.is_string()) return fromUtf8(v.get_ref<const std::string&>());
    if (v.is_number()) return numberText(v);
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_null()) return {};
    return jsonText(lookup);
}

// Writes value at steps. Writing into a member of null or of something missing is
// rejected; writing a member of a string, number or boolean is silently ignored, as a
// script engine does. An empty value (std::nullopt) removes the member.
void assign(Json& document, const Steps& steps, const std::optional<Json>& value) {
    if (steps.empty()) {
        document = value ? *value : Json();
        return;
    }
    const Steps parentSteps(steps.begin(), steps.end() - 1);
    const Lookup parent = evaluate(document, parentSteps);
    if (!parent.inDocument()) return;
    // The lookup points into document, which is ours to change.
    Json& target = const_cast<Json&>(*parent.ref);
    const std::string& key = steps.back();
    if (target.is_object()) {
        if (value) {
            target[key] = *value;
        } else {
            target.erase(key);
        }
    } else if (target.is_array()) {
        const auto index = arrayIndex(key);
        if (!index) return;
        if (*index >= target.size()) {
            if (!value) return;
            while (target.size() <= *index) target.push_back(nullptr);
        }
        target[*index] = value ? *value : Json();
    }
}

// A string holding nothing but a decimal number, as a script engine converts it.
double stringNumber(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    if (b < e && s[b] == '+') ++b;
    // from_chars also reads "inf" and "nan", which are not numbers written in digits.
    const size_t first = b < e && s[b] == '-' ? b + 1 : b;
    if (first >= e || !(isDigit(s[first]) || s[first] == '.')) return 0;
    double value = 0;
    const auto result = std::from_chars(s.data() + b, s.data() + e, value);
    if (b == e || result.ec != std::errc() || result.ptr != s.data() + e) return 0;
    return value;
}

}  // namespace

JsonObject::JsonObject() : document_(std::make_shared<Json>(Json::object())) {}
JsonObject::JsonObject(std::shared_ptr<Json> document) : document_(std::move(document)) {}
JsonObject::~JsonObject() = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;

JsonObject JsonObject::clone() const {
    return JsonObject(document_);
}

bool JsonObject::parse(std::string_view text) {
    auto parsed = parseJson(text);
    *document_ = parsed ? std::move(*parsed) : Json();
    return !document_->is_null();
}

Text JsonObject::toText() const {
    std::string out;
    stringify(*document_, out);
    return fromUtf8(out);
}

void JsonObject::setText(std::string_view path, std::string_view value, bool asJson) {
    const auto steps = nameFirstSteps(path);
    if (!steps) return;
    const auto stored =
        asJson && value.empty() ? std::optional<Json>(Json::object()) : valueFromText(value, asJson);
    if (stored) assign(*document_, *steps, stored);
}

void JsonObject::setJson(std::string_view path, std::string_view json) {
    const auto steps = nameFirstSteps(path);
    if (!steps) return;
    if (json.empty()) {
        assign(*document_, *steps, std::nullopt);
        return;
    }
    if (const auto stored = parseJson(json)) assign(*document_, *steps, stored);
}

void JsonObject::setNumber(std::string_view path, double number) {
    const auto steps = nameFirstSteps(path);
    if (!steps || !std::isfinite(number)) return;
    // Rounded to the 13 digits valueToText writes, so the member reads back as the number
    // the rest of the program shows and compares: 1/3 is kept as 0.3333333333333.
    const double rounded = stringNumber(valueToText(number));
    Json stored = rounded;
    if (rounded == std::trunc(rounded) && std::fabs(rounded) < 9.2e18)
        stored = static_cast<std::int64_t>(rounded);
    assign(*document_, *steps, stored);
}

double JsonObject::getNumber(std::string_view path) const {
    const Lookup lookup = evaluate(*document_, nameFirstSteps(path));
    if (!lookup.found()) return 0;
    const Json& v = lookup.value();
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return stringNumber(v.get_ref<const std::string&>());
    return 0;
}

Text JsonObject::getJson(std::string_view path) const {
    return jsonText(evaluate(*document_, nameFirstSteps(path)));
}

Text JsonObject::getValue(std::string_view path, bool asJson) const {
    const Lookup lookup = evaluate(*document_, indexOrNameFirstSteps(path));
    return asJson ? jsonText(lookup) : plainText(lookup);
}

JsonObject JsonObject::getObject(std::string_view path) const {
    const Lookup lookup = evaluate(*document_, indexOrNameFirstSteps(path));
    return JsonObject(std::make_shared<Json>(lookup.found() ? lookup.value() : Json()));
}

int JsonObject::count(std::string_view path) const {
    const auto steps = documentOrIndexOrNameFirstSteps(path);
    if (!steps) return 0;
    const Lookup lookup = evaluate(*document_, steps);
    if (lookup.outcome == Lookup::Outcome::Rejected) return 0;
    // Counting the members of nothing gives the counter's start value.
    if (!lookup.found() || lookup.value().is_null()) return -2;
    const Json& v = lookup.value();
    return v.is_object() || v.is_array() ? static_cast<int>(v.size()) : 0;
}

void JsonObject::append(std::string_view value, std::string_view path, bool asJson) {
    const auto steps = documentOrNameFirstSteps(path);
    if (!steps) return;
    std::optional<Json> element;
    if (!asJson || !value.empty()) {
        element = valueFromText(value, asJson);
        if (!element) return;  // not JSON: the whole statement fails
    }
    Lookup target = evaluate(*document_, steps);
    if (target.outcome == Lookup::Outcome::Rejected) return;
    if (!target.found() || !target.value().is_array()) {
        assign(*document_, *steps, Json::array());
        target = evaluate(*document_, steps);
    }
    if (!target.inDocument() || !target.value().is_array()) return;
    if (element) const_cast<Json&>(*target.ref).push_back(std::move(*element));
}

JsonObject JsonObject::getElementObject(int index, std::string_view path) const {
    const Lookup lookup = evaluate(*document_, withIndex(documentOrNameFirstSteps(path), index));
    return JsonObject(std::make_shared<Json>(lookup.found() ? lookup.value() : Json()));
}

Text JsonObject::getElement(int index, std::string_view path, bool asJson) const {
    const Lookup lookup = evaluate(*document_, withIndex(documentOrNameFirstSteps(path), index));
    return asJson ? jsonText(lookup) : plainText(lookup);
}

void JsonObject::setElement(int index, std::string_view value, bool asJson) {
    if (const auto stored = valueFromText(value, asJson))
        assign(*document_, Steps{std::to_string(index)}, stored);
}

void JsonObject::removeElement(int index) {
    if (!document_->is_array()) return;
    const auto size = static_cast<long long>(document_->size());
    long long start = index < 0 ? std::max(size + index, 0LL) : index;
    if (start < size) document_->erase(document_->begin() + start);
}

void JsonObject::reset(int kind) {
    if (kind == kJsonMissing || kind == kJsonObject) {
        *document_ = Json::object();
    } else if (kind == kJsonArray) {
        *document_ = Json::array();
    }
}

bool JsonObject::setRoot(std::string_view value, bool asJson) {
    auto stored = valueFromText(value, asJson);
    if (!stored) return false;
    *document_ = std::move(*stored);
    return true;
}

bool JsonObject::has(std::string_view path) const {
    const Lookup lookup = evaluate(*document_, nameFirstSteps(path));
    return lookup.found() && !lookup.value().is_null();
}

int JsonObject::keys(TextList& names, std::string_view path) const {
    names.clear();
    const Lookup lookup = evaluate(*document_, documentOrNameFirstSteps(path));
    if (!lookup.found()) return 0;
    const Json& v = lookup.value();
    if (v.is_object()) {
        for (const auto& [key, member] : v.items()) names.push_back(fromUtf8(key));
    } else if (v.is_array()) {
        for (size_t k = 0; k < v.size(); ++k) names.push_back(std::to_string(k));
    }
    return static_cast<int>(names.size());
}

int JsonObject::typeOf(std::string_view path) const {
    const Lookup lookup = evaluate(*document_, documentOrNameFirstSteps(path));
    if (lookup.outcome == Lookup::Outcome::Rejected) return kJsonOther;
    if (!lookup.found() || lookup.value().is_null()) return kJsonMissing;
    const Json& v = lookup.value();
    if (v.is_string()) return kJsonString;
    if (v.is_number()) return kJsonNumber;
    if (v.is_array()) return kJsonArray;
    if (v.is_object()) return kJsonObject;
    return kJsonOther;
}

void JsonObject::clear() {
    *document_ = Json::object();
}

}  // namespace tarv
