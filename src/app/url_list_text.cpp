#include "app/url_list_text.h"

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

// Lines ended by CR LF, LF or CR; a line end at the very end gives no empty last line.
TextList splitLines(std::string_view text) {
    TextList lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace

UrlListLines readUrlListText(const Bytes& bytes, std::string_view driveBase) {
    UrlListLines read;
    // A line is kept as written, so that an export gives back what was imported.
    for (Text& line : splitLines(fileText(bytes))) {
        if (!drive::readShareLinks(line, driveBase).empty())
            read.links.push_back(std::move(line));
        else if (!removeSpaces(line).empty())
            ++read.skipped;
    }
    return read;
}

}  // namespace tarv::app
