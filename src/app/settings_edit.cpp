#include "app/settings_edit.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings_file.h"

namespace tarv::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool startsComment(std::string_view s) {
    return !s.empty() && (s.front() == ';' || s.front() == '#');
}

struct Line {
    std::string_view body;  // without its end
    std::string_view end;   // "\r\n", "\n" or "" for a last line without one
};

std::vector<Line> linesOf(std::string_view content) {
    std::vector<Line> lines;
    while (!content.empty()) {
        const auto newline = content.find('\n');
        std::string_view body = content.substr(0, newline);
        std::string_view end;
        if (newline != std::string_view::npos) {
            end = content.substr(newline, 1);
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                end = content.substr(newline - 1, 2);
            }
        }
        lines.push_back({body, end});
        content.remove_prefix(body.size() + end.size());
    }
    return lines;
}

// What a line is to the reader: a section header, a key line, or anything else.
struct Reading {
    enum Kind { Other, Section, Key } kind = Other;
    std::string section;   // a Section's name
    std::string name;      // a Key's name
    std::size_t equals{};  // where a Key's "=" is
};

Reading readLine(std::string_view body) {
    const std::string_view line = trim(body);
    if (line.empty() || startsComment(line)) return {};
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string_view::npos) return {};
        const std::string_view rest = trim(line.substr(close + 1));
        if (!rest.empty() && !startsComment(rest)) return {};
        return {Reading::Section, std::string(trim(line.substr(1, close - 1))), {}, {}};
    }
    const auto equals = body.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string name(trim(body.substr(0, equals)));
    if (name.empty()) return {};
    return {Reading::Key, {}, name, equals};
}

bool knownKey(const std::string& section, const std::string& name) {
    for (const SettingKeyName& k : settingKeyNames())
        if (k.section == section && k.name == name) return true;
    return false;
}

// Where the value written after "=" starts and ends (its comment and the blanks before it
// excluded), as the reader cuts it.
std::pair<std::size_t, std::size_t> valueSpan(std::string_view body, std::size_t equals) {
    std::size_t from = equals + 1;
    while (from < body.size() && blank(body[from])) ++from;
    const std::string_view raw = body.substr(from);
    if (raw.empty() || startsComment(raw)) {
        // No value: a new one goes one blank after "=" where there is room.
        const std::size_t at = equals + 1 < body.size() && blank(body[equals + 1]) ? equals + 2 : equals + 1;
        return {std::min(at, from), std::min(at, from)};
    }
    if (raw.front() == '"') {
        const auto close = raw.find('"', 1);
        if (close != std::string_view::npos) return {from, from + close + 1};
    }
    std::size_t to = body.size();
    for (std::size_t i = from + 1; i < body.size(); ++i)
        if ((body[i] == ';' || body[i] == '#') && blank(body[i - 1])) {
            to = i;
            break;
        }
    while (to > from && blank(body[to - 1])) --to;
    return {from, to};
}

// The value as a line holds it, so that the reader takes back exactly value.
std::optional<std::string> encoded(const std::string& key, const std::string& value, std::string& problem) {
    if (value.find_first_of("\r\n") != std::string::npos) {
        const auto dot = key.find('.');
        checkSettingValue(key.substr(0, dot), key.substr(dot + 1), value, problem);
        problem = key + ": " + problem;
        return std::nullopt;
    }
    bool quote = !value.empty() && (value.front() == '"' || startsComment(value) || blank(value.front()) ||
                                    blank(value.back()));
    for (std::size_t i = 1; i < value.size() && !quote; ++i)
        quote = (value[i] == ';' || value[i] == '#') && blank(value[i - 1]);
    if (!quote) return value;
    if (value.find('"') != std::string::npos) {
        problem = key + ": a value with a \" cannot also begin or end with a blank or hold \" ;\" or \" #\"";
        return std::nullopt;
    }
    return "\"" + value + "\"";
}

// A line of the key with its new value, its spacing and comment as they were.
std::string rewritten(std::string_view body, std::size_t equals, const std::string& value) {
    const auto [from, to] = valueSpan(body, equals);
    std::string line(body.substr(0, from));
    line += value;
    const std::string_view rest = body.substr(to);
    const std::size_t skip = rest.find_first_not_of(" \t");
    if (skip == std::string_view::npos) return line;
    // The comment stays in its column where the value leaves room, so aligned comments stay
    // so; a blank always comes before it, or the reader would take it for part of the value.
    const std::size_t column = to + skip;
    line.append(line.size() < column ? column - line.size() : 1, ' ');
    line += body.substr(column);
    return line;
}

}  // namespace

std::map<std::string, std::string> settingValuesOf(std::string_view content) {
    if (content.starts_with(kBom)) content.remove_prefix(kBom.size());
    std::map<std::string, std::string> values;
    std::string section;
    for (const Line& line : linesOf(content)) {
        const Reading r = readLine(line.body);
        if (r.kind == Reading::Section) section = r.section;
        if (r.kind != Reading::Key || !knownKey(section, r.name)) continue;
        std::string value, problem;
        if (readSettingValue(line.body.substr(r.equals + 1), value, problem))
            values.emplace(section + "." + r.name, value);
    }
    return values;
}

std::optional<std::string> rewriteSettings(std::string_view content,
                                           const std::map<std::string, std::string>& values,
                                           std::string& problem) {
    std::string out;
    if (content.starts_with(kBom)) {
        out += kBom;
        content.remove_prefix(kBom.size());
    }
    const std::vector<Line> lines = linesOf(content);
    const std::string_view newline = content.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

    std::map<std::string, std::string> written;
    for (const auto& [key, value] : values) {
        auto line = encoded(key, value, problem);
        if (!line) return std::nullopt;
        written.emplace(key, std::move(*line));
    }

    // Each line as it goes out, and where each section's lines end.
    std::vector<std::string> bodies;
    std::map<std::string, std::size_t> sectionEnd;  // index of its last line that is not blank
    std::set<std::string> seen;
    std::string section;
    for (const Line& line : lines) {
        const Reading r = readLine(line.body);
        std::string body(line.body);
        if (r.kind == Reading::Section) section = r.section;
        if (r.kind == Reading::Key && knownKey(section, r.name)) {
            const std::string key = section + "." + r.name;
            const auto value = values.find(key);
            std::string old, ignored;
            if (seen.insert(key).second && value != values.end() &&
                !(readSettingValue(line.body.substr(r.equals + 1), old, ignored) && old == value->second))
                body = rewritten(line.body, r.equals, written.at(key));
        }
        if (!trim(line.body).empty() && !section.empty()) sectionEnd[section] = bodies.size();
        bodies.push_back(std::move(body));
    }

    // Keys the file does not name, after their section's last line or in a new section.
    std::map<std::size_t, std::vector<std::string>> after;  // line index → lines that follow it
    std::vector<std::pair<std::string, std::vector<std::string>>> newSections;
    for (const SettingKeyName& k : settingKeyNames()) {
        const std::string key = std::string(k.section) + "." + std::string(k.name);
        const auto value = values.find(key);
        if (value == values.end() || value->second.empty() || seen.contains(key)) continue;
        const std::string line = std::string(k.name) + " = " + written.at(key);
        const auto end = sectionEnd.find(std::string(k.section));
        if (end != sectionEnd.end()) {
            after[end->second].push_back(line);
            continue;
        }
        if (newSections.empty() || newSections.back().first != k.section)
            newSections.emplace_back(std::string(k.section), std::vector<std::string>{});
        newSections.back().second.push_back(line);
    }

    for (std::size_t i = 0; i < bodies.size(); ++i) {
        out += bodies[i];
        const bool more = after.contains(i) || i + 1 < bodies.size() || !newSections.empty();
        out += lines[i].end.empty() && more ? newline : lines[i].end;
        if (const auto extra = after.find(i); extra != after.end())
            for (const std::string& line : extra->second) {
                out += line;
                out += newline;
            }
    }
    for (std::size_t i = 0; i < newSections.size(); ++i) {
        if (!bodies.empty() || i > 0) out += newline;
        out += "[" + newSections[i].first + "]";
        out += newline;
        for (const std::string& line : newSections[i].second) {
            out += line;
            out += newline;
        }
    }
    return out;
}

bool writeFileAtomically(const std::string& path, std::string_view content, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::create_directories(folder, ec);
    const auto failed = [&error, &target](const std::string& what, int cause) {
        error = target.string() + ": " + what + ": " + std::generic_category().message(cause);
        return false;
    };
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failed("cannot create a file beside it", errno);
    const auto abandon = [&](const std::string& what) {
        const int cause = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return failed(what, cause);
    };
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        return abandon("cannot keep its permissions");
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return abandon("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon("cannot write");
    if (::close(fd) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return failed("cannot write", cause);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        return failed("cannot replace it", cause);
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace tarv::app
