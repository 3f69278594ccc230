#pragma once

#include <cstddef>
#include <string_view>

// Cutting JSON out of a page by its strings and brackets alone, before the strict parser sees
// it. A string goes by whole, its escapes with it (a backslash takes the byte after it along,
// whatever that is), and any closing bracket closes whatever is open. What the pieces mean is
// the parser's to say: the cut only has to agree with it on valid JSON and to end on anything.
namespace tarv {

inline bool isJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The first position from at that is not a JSON blank (the text's size when none is left).
inline std::size_t skipJsonBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && isJsonBlank(text[at])) ++at;
    return at;
}

// Steps through a text piece by piece: a whole string, one bracket, or one other byte.
class JsonScan {
  public:
    enum class Piece {
        String,      // a string, both quotes included
        Open,        // { or [
        Close,       // } or ]
        Other,       // any other byte
        End,         // nothing is left
        OpenString,  // the text ends inside a string
    };

    JsonScan(std::string_view text, std::size_t at) : text_(text), end_(at) {}

    // Moves past the next piece. Inline: the readers call it for every byte of a page.
    Piece next() {
        start_ = end_;
        if (start_ >= text_.size()) return Piece::End;
        switch (text_[end_++]) {
            case '"':
                for (; end_ < text_.size(); ++end_) {
                    if (text_[end_] == '\\') {
                        ++end_;
                    } else if (text_[end_] == '"') {
                        ++end_;
                        return Piece::String;
                    }
                }
                end_ = text_.size();
                return Piece::OpenString;
            case '{':
            case '[':
                ++depth_;
                return Piece::Open;
            case '}':
            case ']':
                --depth_;
                return Piece::Close;
            default:
                return Piece::Other;
        }
    }

    std::size_t start() const { return start_; }  // where the last piece began
    std::size_t end() const { return end_; }      // just past it
    char first() const { return text_[start_]; }  // its first byte (not after End)
    // Brackets open after the last piece; below 0 once more have closed than opened.
    int depth() const { return depth_; }

  private:
    std::string_view text_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    int depth_ = 0;
};

// Just past the JSON value that starts at `at`: a string through its closing quote, an object
// or an array through the bracket that closes it, anything else up to a comma, a blank or a
// closing bracket of the level it stands on (which a string or brackets within it do not end).
// npos when the text ends inside a string or a bracket; the text's size when a bare value
// runs to its end.
std::size_t jsonValueEnd(std::string_view text, std::size_t at);

}  // namespace tarv
