#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::app {

// The settings window's side of the settings file: what the file says, the file with new
// values written in, and the write itself. Keys are named "section.name".

// The value the file gives each key it names, as the reader takes it (the first line of a key
// given twice); lines the reader would refuse are passed over.
std::map<std::string, std::string> settingValuesOf(std::string_view content);

// content with each key of values set to its value. A line that names the key gets the new
// value in place of the old, its spacing and comment kept; a key the file does not name goes
// after the last line of its section, or into a new section at the end, unless its value is
// empty. Every other line (comments, blank lines, lines the program does not know, a key's
// later repeats) stays byte for byte, and so does a line whose value does not change. A value
// is quoted where the reader would otherwise cut it. Nothing, with problem in the reader's
// words ("section.name: …"), for a value no line can hold.
std::optional<std::string> rewriteSettings(std::string_view content,
                                           const std::map<std::string, std::string>& values,
                                           std::string& problem);

// Replaces the file at path with content in one step: a temporary file in the same folder
// (made when missing), flushed to the disk, renamed over the old one, which keeps its
// permissions; a new file is readable by its owner only (it may hold cookies or a proxy's
// password). A link is followed to the file it names. False with error; the old file stays.
bool writeFileAtomically(const std::string& path, std::string_view content, std::string& error);

}  // namespace tarv::app
