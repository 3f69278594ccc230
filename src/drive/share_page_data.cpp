#include "drive/share_page_data.h"

#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "text/json_scan.h"

namespace tarv::drive {

namespace {

using nlohmann::json;

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A quoted id is kept as written, but only when it is one the drive can have issued: its ids
// are 64-bit, so longer digit runs are damage, not ids.
bool fitsIn64Bits(const std::string& digits) {
    if (digits.size() > 20) return false;  // leading zeros too: no such id is written
    std::uint64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [at, error] = std::from_chars(digits.data(), end, value);
    return error == std::errc() && at == end;
}

// An id the drive writes as a number or as a quoted number. A number too large for 64 bits
// would have lost digits on the way, and a negative one is none the drive issues: neither counts.
std::string digitsOf(const json& value) {
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    // nlohmann keeps every non-negative integer unsigned: what is left is negative, no id.
    if (value.is_number_integer()) return {};
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        return allDigits(text) && fitsIn64Bits(text) ? text : std::string();
    }
    return {};
}

std::string stringOf(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number()) return found->dump();
    return {};
}

bool truthOf(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return value.get<std::string>() == "1" || value.get<std::string>() == "true";
    return false;
}

std::vector<ShareEntry> entriesOf(const json& list) {
    const json* items = &list;
    if (list.is_object() && list.contains("list")) items = &list["list"];
    std::vector<ShareEntry> entries;
    if (!items->is_array()) return entries;
    for (const json& item : *items) {
        if (!item.is_object() || !item.contains("fs_id")) continue;
        ShareEntry entry;
        entry.fsId = digitsOf(item["fs_id"]);
        if (entry.fsId.empty()) continue;
        entry.name = stringOf(item, "server_filename");
        entry.path = stringOf(item, "path");
        entry.isDir = item.contains("isdir") && truthOf(item["isdir"]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

json parsed(std::string_view text) {
    return json::parse(text.begin(), text.end(), nullptr, false);
}

// The value after the first "key": of the page, for pages whose fields stand bare.
json bareField(std::string_view page, std::string_view key) {
    const std::string marker = "\"" + std::string(key) + "\":";
    const size_t at = page.find(marker);
    if (at == std::string_view::npos) return json();
    const json value = parsed(jsonValueAt(page, skipJsonBlanks(page, at + marker.size())));
    return value.is_discarded() ? json() : value;
}

// The page's data object: the first of the script forms whose object parses, else the
// fields gathered from wherever they stand.
json pageObject(std::string_view page) {
    static constexpr std::array<std::string_view, 3> kCalls{"locals.mset(", "yunData.setData(", "try {"};
    for (const std::string_view call : kCalls) {
        for (size_t at = page.find(call); at != std::string_view::npos; at = page.find(call, at + 1)) {
            const size_t open = skipJsonBlanks(page, at + call.size());
            if (open >= page.size() || page[open] != '{') continue;
            json object = parsed(jsonValueAt(page, open));
            if (object.is_object() && (object.contains("file_list") || object.contains("shareid") ||
                                       object.contains("errno") || object.contains("errortype")))
                return object;
        }
    }
    json object = json::object();
    for (const char* key : {"shareid", "share_uk", "uk", "file_list", "errno", "errortype"}) {
        json value = bareField(page, key);
        if (!value.is_null()) object[key] = std::move(value);
    }
    return object;
}

// The markers of the drive's error pages, for pages without data that says why.
std::string errorPageMarker(std::string_view page) {
    for (const char* marker : {"error-404", "platform-non-found", "链接不存在", "分享的文件已经被删除",
                               "分享已过期", "此链接分享内容可能因为涉及侵权"})
        if (page.find(marker) != std::string_view::npos) return marker;
    return {};
}

// The words of a page that asks for the share's code, as some of the drive's servers answer
// a locked share with 200 instead of a redirect to /share/init.
bool asksForCode(std::string_view page) {
    for (const char* marker : {"请输入提取码", "accesscode", "verify-form"})
        if (page.find(marker) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string_view jsonValueAt(std::string_view text, size_t at) {
    if (at >= text.size()) return {};
    const char first = text[at];
    if (first == '{' || first == '[' || first == '"') {
        const size_t end = jsonValueEnd(text, at);
        return end == std::string_view::npos ? std::string_view() : text.substr(at, end - at);
    }
    size_t end = at;
    while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' &&
           text[end] != ';' && !isJsonBlank(text[end]))
        ++end;
    return text.substr(at, end - at);
}

SharePageData readSharePageData(std::string_view page) {
    SharePageData data;
    const json object = pageObject(page);
    const auto said = [&](const char* key) -> std::string {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null()) return {};
        return found->is_string() ? found->get<std::string>() : found->dump();
    };
    const std::string errortype = said("errortype");
    const std::string errnoText = said("errno");
    if (!errortype.empty() || (!errnoText.empty() && errnoText != "0")) {
        data.kind = SharePageData::Kind::Gone;
        data.reason =
            !errnoText.empty() && errnoText != "0" ? "errno " + errnoText : "errortype " + errortype;
        return data;
    }
    if (object.contains("shareid")) data.shareid = digitsOf(object["shareid"]);
    if (object.contains("share_uk"))
        data.shareUk = digitsOf(object["share_uk"]);
    else if (object.contains("uk"))
        // Older pages name only the sharer, as "uk".
        data.shareUk = digitsOf(object["uk"]);
    if (object.contains("file_list")) data.entries = entriesOf(object["file_list"]);
    const bool named = !data.shareid.empty() && !data.shareUk.empty();
    if (named && !data.entries.empty()) {
        data.kind = SharePageData::Kind::Files;
        return data;
    }
    data.reason = errorPageMarker(page);
    if (!data.reason.empty()) {
        data.kind = SharePageData::Kind::Gone;
        return data;
    }
    // A locked page may carry the share's ids too; listing it without the code gets nowhere.
    if (asksForCode(page)) {
        data.kind = SharePageData::Kind::Locked;
        return data;
    }
    data.kind = named ? SharePageData::Kind::Ids : SharePageData::Kind::Unreadable;
    return data;
}

ShareListPage readShareListAnswer(std::string_view answer) {
    ShareListPage page;
    const json object = parsed(answer);
    if (!object.is_object() || !object.contains("errno")) return page;
    page.read = true;
    page.errnoText =
        object["errno"].is_string() ? object["errno"].get<std::string>() : object["errno"].dump();
    if (object.contains("list")) page.entries = entriesOf(object["list"]);
    if (object.contains("share_id")) page.shareid = digitsOf(object["share_id"]);
    if (object.contains("uk")) page.shareUk = digitsOf(object["uk"]);
    return page;
}

}  // namespace tarv::drive
