#include "app/url_list_text.h"

#include <algorithm>
#include <vector>

#include "drive/share_link_reader.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::app {

namespace {

// Editors on Linux save UTF-8, often behind a byte-order mark; the program's own files and
// those of older editors are GB18030 bytes, taken as they are.
Text fileText(const Bytes& bytes) {
    const Text text = valueToText(bytes);
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const std::string_view body = std::string_view(text).substr(text.starts_with(kByteOrderMark) ? 3 : 0);
    return isValidUtf8(body) ? fromUtf8(body) : text;
}

struct Line {
    Text text;
    std::size_t at = 0;  // where it starts in the lines joined by LF
};

// Lines ended by CR LF, LF or CR; a line end at the very end gives no empty last line.
std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t joined = 0;
    const auto add = [&](std::string_view line) {
        lines.push_back({Text(line), joined});
        joined += line.size() + 1;
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        add(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) add(text.substr(start));
    return lines;
}

}  // namespace

UrlListLines readUrlListText(const Bytes& bytes, std::string_view driveBase) {
    const std::vector<Line> lines = splitLines(fileText(bytes));
    // The lines are read as one text, as a paste is, so that a code on a line of its own
    // goes to the link above it, and the link reader alone decides whose code it is.
    Text joined;
    for (const Line& line : lines) joined += line.text + "\n";
    const auto lineOf = [&](std::size_t at) {
        return static_cast<std::size_t>(
            std::upper_bound(lines.begin(), lines.end(), at,
                             [](std::size_t a, const Line& l) { return a < l.at; }) -
            lines.begin() - 1);
    };
    // A line holding a link is kept as written, so that an export gives back what was
    // imported; a code from a later line is added after it, up to the code's end.
    std::vector<Text> rows(lines.size());
    std::vector<bool> codeLines(lines.size(), false);
    for (const drive::FoundShareLink& link : drive::readShareLinks(joined, driveBase)) {
        const std::size_t own = lineOf(link.at);
        if (rows[own].empty()) rows[own] = lines[own].text;
        if (link.codeAt == Text::npos) continue;
        const std::size_t codeLine = lineOf(link.codeAt);
        if (codeLine == own) continue;
        const Line& line = lines[codeLine];
        rows[own] += " " + trimBoth(std::string_view(line.text).substr(0, link.codeAt + 4 - line.at));
        codeLines[codeLine] = true;
    }
    UrlListLines read;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (!rows[k].empty())
            read.links.push_back(std::move(rows[k]));
        else if (!codeLines[k] && !removeSpaces(lines[k].text).empty())
            ++read.skipped;
    }
    return read;
}

}  // namespace tarv::app
