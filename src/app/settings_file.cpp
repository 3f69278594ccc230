#include "app/settings_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace tarv::app {

namespace {

enum class Form { Plain, Base, Digits, ReadableFile, Protocol, Number, Flag, Proxy, Ondup };

struct Key {
    std::string_view section;
    std::string_view name;
    std::string platform::Settings::*member;
    Form form;
    int platform::Settings::*number = nullptr;  // Form::Number: a whole number up to most
    int most = 0;
    bool platform::Settings::*flag = nullptr;  // Form::Flag: true or false
};

constexpr std::array<Key, 25> kKeys{{
    {"drive", "base", &platform::Settings::driveBase, Form::Base},
    {"drive", "protocol", &platform::Settings::driveProtocol, Form::Protocol},
    {"drive", "shareUserAgent", &platform::Settings::shareUserAgent, Form::Plain},
    {"search", "base", &platform::Settings::searchBase, Form::Base},
    {"search", "cookies", &platform::Settings::searchCookies, Form::Plain},
    {"update", "base", &platform::Settings::updateBase, Form::Base},
    {"update", "publisherKey", &platform::Settings::publisherKey, Form::Plain},
    {"update", "manualDownload", &platform::Settings::manualDownload, Form::Plain},
    {"author", "credit", &platform::Settings::authorCredit, Form::Plain},
    {"author", "forumCaption", &platform::Settings::forumCaption, Form::Plain},
    {"author", "forumUrl", &platform::Settings::forumUrl, Form::Plain},
    {"author", "productUrl", &platform::Settings::productUrl, Form::Plain},
    {"author", "uk", &platform::Settings::authorUk, Form::Digits},
    {"donation", "wechat", &platform::Settings::donationWechat, Form::Plain},
    {"donation", "alipay", &platform::Settings::donationAlipay, Form::Plain},
    {"tls", "caFile", &platform::Settings::caFile, Form::ReadableFile},
    {"network", "proxy", &platform::Settings::proxy, Form::Proxy},
    {"transfer", "interval", nullptr, Form::Number, &platform::Settings::transferIntervalMs, 3'600'000},
    {"transfer", "burst", nullptr, Form::Number, &platform::Settings::transferBurst, 10'000},
    {"transfer", "adaptive", nullptr, Form::Flag, nullptr, 0, &platform::Settings::transferAdaptive},
    {"transfer", "retries", nullptr, Form::Number, &platform::Settings::transferRetries, 100},
    {"transfer", "folderPerLink", nullptr, Form::Flag, nullptr, 0,
     &platform::Settings::transferFolderPerLink},
    {"transfer", "ondup", &platform::Settings::transferOndup, Form::Ondup},
    {"log", "file", &platform::Settings::logFile, Form::Plain},
    {"session", "keep", nullptr, Form::Flag, nullptr, 0, &platform::Settings::keepSession},
}};

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The value after "=": a double-quoted value is taken as it stands; otherwise a ";" or
// "#" after a blank starts a comment ("a=1; b=2" stays whole: its ";" follows no blank).
bool valueOf(std::string_view raw, std::string& value, std::string& problem) {
    raw = trimIniBlanks(raw);
    if (!raw.empty() && raw.front() == '"') {
        const auto close = raw.find('"', 1);
        if (close == std::string_view::npos) {
            problem = "the quoted value has no closing \"";
            return false;
        }
        const std::string_view rest = trimIniBlanks(raw.substr(close + 1));
        if (!rest.empty() && !startsIniComment(rest)) {
            problem = "text after the quoted value";
            return false;
        }
        value = std::string(raw.substr(1, close - 1));
        return true;
    }
    for (std::size_t i = 1; i < raw.size(); ++i)
        if ((raw[i] == ';' || raw[i] == '#') && blank(raw[i - 1])) {
            raw = raw.substr(0, i);
            break;
        }
    if (startsIniComment(raw)) raw = {};
    value = std::string(trimIniBlanks(raw));
    return true;
}

// A value ends up in request lines, header blocks and captions, where a CR or another
// control character would start a new line or hide text; a tab is an ordinary blank.
bool withoutControlCharacters(const std::string& value, std::string& problem) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            problem = std::string("a control character (0x") + kDigits[byte >> 4] + kDigits[byte & 0xF] +
                      ") inside the value";
            return false;
        }
    }
    return true;
}

bool checkForm(const Key& key, std::string& value, std::string& problem) {
    if (value.empty()) return true;
    switch (key.form) {
        case Form::Plain:
            return true;
        case Form::Base: {
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            const auto scheme = value.find("://");
            // A view of value itself: a view of substr's temporary would dangle.
            const std::string_view s =
                std::string_view(value).substr(0, scheme == std::string::npos ? 0 : scheme);
            const std::string host = scheme == std::string::npos ? std::string() : value.substr(scheme + 3);
            if ((s != "http" && s != "https") || host.empty() ||
                host.find_first_of("/?# \t") != std::string::npos) {
                problem = "must be scheme://host[:port] with http or https, not \"" + value + "\"";
                return false;
            }
            return true;
        }
        case Form::Digits:
            if (value.find_first_not_of("0123456789") != std::string::npos) {
                problem = "must be a number (digits only), not \"" + value + "\"";
                return false;
            }
            return true;
        case Form::Protocol:
            if (value != "classic" && value != "current") {
                problem = "must be classic or current, not \"" + value + "\"";
                return false;
            }
            return true;
        case Form::ReadableFile:
            if (!std::ifstream(value)) {
                problem = "cannot read \"" + value + "\"";
                return false;
            }
            return true;
        case Form::Number:
            if (value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9 ||
                std::stoi(value) > key.most ||
                (key.number == &platform::Settings::transferBurst && value == "0")) {
                problem = "must be a whole number from " +
                          std::string(key.number == &platform::Settings::transferBurst ? "1" : "0") + " to " +
                          std::to_string(key.most) + ", not \"" + value + "\"";
                return false;
            }
            return true;
        case Form::Ondup:
            if (value != "newcopy" && value != "overwrite") {
                problem = "must be empty, newcopy or overwrite, not \"" + value + "\"";
                return false;
            }
            return true;
        case Form::Flag:
            if (value != "true" && value != "false") {
                problem = "must be true or false, not \"" + value + "\"";
                return false;
            }
            return true;
        case Form::Proxy: {
            if (value == "none") return true;
            static constexpr std::string_view kSchemes[] = {"http://",    "https://",  "socks4://",
                                                            "socks4a://", "socks5://", "socks5h://"};
            const auto scheme = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                             [&](std::string_view s) { return value.starts_with(s); });
            std::string_view rest;
            if (scheme != std::end(kSchemes)) rest = std::string_view(value).substr(scheme->size());
            rest = rest.substr(rest.rfind('@') == std::string_view::npos ? 0 : rest.rfind('@') + 1);
            while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
            // The value is not repeated: it may hold the proxy's password.
            if (rest.empty() || rest.find_first_of("/?# \t") != std::string_view::npos) {
                problem = "must be none or a proxy address such as http://host:port or socks5h://host:port";
                return false;
            }
            return true;
        }
    }
    return true;
}

constexpr auto kKeyNames = [] {
    std::array<SettingKeyName, kKeys.size()> names{};
    for (std::size_t i = 0; i < kKeys.size(); ++i) names[i] = {kKeys[i].section, kKeys[i].name};
    return names;
}();

const Key* findKey(std::string_view section, std::string_view name) {
    for (const Key& k : kKeys)
        if (k.section == section && k.name == name) return &k;
    return nullptr;
}

}  // namespace

std::span<const SettingKeyName> settingKeyNames() {
    return kKeyNames;
}

std::string settingText(const platform::Settings& settings, std::string_view section, std::string_view name) {
    const Key* key = findKey(section, name);
    if (!key) return {};
    if (key->number) return std::to_string(settings.*(key->number));
    if (key->flag) return settings.*(key->flag) ? "true" : "false";
    return settings.*(key->member);
}

bool checkSettingValue(std::string_view section, std::string_view name, std::string value,
                       std::string& problem) {
    const Key* key = findKey(section, name);
    if (!key) {
        problem = "unknown key \"" + std::string(name) + "\" in [" + std::string(section) + "]";
        return false;
    }
    return withoutControlCharacters(value, problem) && checkForm(*key, value, problem);
}

bool readSettingValue(std::string_view afterEquals, std::string& value, std::string& problem) {
    return valueOf(afterEquals, value, problem);
}

std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::string& error) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--demo")
            line.demo = true;
        else if (arg == "--help" || arg == "-h")
            line.help = true;
        else if (arg == "--version")
            line.version = true;
        else if (arg == "--settings") {
            if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
                error = "--settings needs a file";
                return std::nullopt;
            }
            line.settingsFile = argv[++i];
        } else if (arg.starts_with("--settings=")) {
            line.settingsFile = std::string(arg.substr(11));
            if (line.settingsFile.empty()) {
                error = "--settings needs a file";
                return std::nullopt;
            }
        } else if (arg == "--log") {
            if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
                error = "--log needs a file";
                return std::nullopt;
            }
            line.logFile = argv[++i];
        } else if (arg.starts_with("--log=")) {
            line.logFile = std::string(arg.substr(6));
            if (line.logFile.empty()) {
                error = "--log needs a file";
                return std::nullopt;
            }
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return std::nullopt;
        }
    }
    return line;
}

std::string usageText() {
    return "Usage: tarvororav [--settings FILE] [--log FILE] [--demo] [--help] [--version]\n"
           "\n"
           "Harvests public share links of the cloud drive into a list and transfers them\n"
           "into the signed-in user's own drive.\n"
           "\n"
           "  --settings FILE  read the settings from FILE (INI) instead of\n"
           "                   $XDG_CONFIG_HOME/tarvororav/settings.ini\n"
           "                   (~/.config/tarvororav/settings.ini when XDG_CONFIG_HOME is unset)\n"
           "  --log FILE       append one line per exchange with the drive and the other sites\n"
           "                   to FILE (no cookie, token, code or body), as [log] file does\n"
           "  --demo           start the local drive emulator and use it instead of the real\n"
           "                   drive, search and update sites\n"
           "  --help           show this text\n"
           "  --version        show the version\n";
}

bool parseSettings(std::string_view content, const std::string& fileName, platform::Settings& settings,
                   std::string& error) {
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    platform::Settings result = settings;
    std::set<std::string> seen;
    std::string section;
    int lineNumber = 0;
    const auto fail = [&](const std::string& what) {
        error = fileName + ":" + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (!content.empty()) {
        ++lineNumber;
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimIniBlanks(line);
        if (line.empty() || startsIniComment(line)) continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            const std::string_view rest =
                close == std::string_view::npos ? "" : trimIniBlanks(line.substr(close + 1));
            if (close == std::string_view::npos || (!rest.empty() && !startsIniComment(rest)))
                return fail("expected [section]");
            section = std::string(trimIniBlanks(line.substr(1, close - 1)));
            bool known = false;
            for (const Key& k : kKeys) known = known || k.section == section;
            if (!known) return fail("unknown section [" + section + "]");
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) return fail("expected \"key = value\" or [section]");
        const std::string name(trimIniBlanks(line.substr(0, eq)));
        if (name.empty()) return fail("expected \"key = value\" or [section]");
        if (section.empty()) return fail("key \"" + name + "\" before any [section]");
        const Key* key = findKey(section, name);
        if (!key) return fail("unknown key \"" + name + "\" in [" + section + "]");
        if (!seen.insert(section + "." + name).second)
            return fail("\"" + name + "\" given twice in [" + section + "]");
        std::string value, problem;
        if (!valueOf(line.substr(eq + 1), value, problem) || !withoutControlCharacters(value, problem) ||
            !checkForm(*key, value, problem))
            return fail(section + "." + name + ": " + problem);
        // An empty value keeps the default.
        if (value.empty()) continue;
        if (key->number)
            result.*(key->number) = std::stoi(value);
        else if (key->flag)
            result.*(key->flag) = value == "true";
        else
            result.*(key->member) = value;
    }
    settings = result;
    return true;
}

std::string settingsPath(const std::string& explicitPath, const Environment& environment) {
    if (!explicitPath.empty()) return explicitPath;
    const char* xdg = environment("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/tarvororav/settings.ini";
    const char* home = environment("HOME");
    if (home && *home) return std::string(home) + "/.config/tarvororav/settings.ini";
    return {};
}

bool loadSettings(const std::string& explicitPath, platform::Settings& settings, std::string& error,
                  const Environment& environment) {
    const std::string path = settingsPath(explicitPath, environment);
    if (path.empty()) return true;
    std::error_code ec;
    if (explicitPath.empty() && !std::filesystem::exists(path, ec)) return true;
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    const int cause = errno;
    if (!in || std::filesystem::is_directory(path, ec)) {
        error = path + ": cannot read the settings file" +
                (cause ? ": " + std::generic_category().message(cause) : "");
        return false;
    }
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseSettings(content, path, settings, error);
}

std::string_view trimIniBlanks(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool startsIniComment(std::string_view s) {
    return !s.empty() && (s.front() == ';' || s.front() == '#');
}

}  // namespace tarv::app
