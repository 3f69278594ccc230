#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace tarv::app {

// The command line: tarvororav [--settings FILE] [--log FILE] [--demo] [--help] [--version].
struct CommandLine {
    std::string settingsFile;  // empty: the usual place
    std::string logFile;       // empty: the settings' [log] file
    bool demo = false;
    bool help = false;
    bool version = false;
};
// Nothing, with error set, for an unknown option or a --settings or --log without a file.
std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv, std::string& error);
std::string usageText();

// The INI text of a settings file over the defaults in settings. False with error
// "FILE:LINE: what is wrong" for a malformed line, an unknown section or key, a key
// given twice or a value of the wrong form; settings is then unchanged.
bool parseSettings(std::string_view content, const std::string& fileName, platform::Settings& settings,
                   std::string& error);

// The keys of the file, in the order the README lists them.
struct SettingKeyName {
    std::string_view section;
    std::string_view name;
};
std::span<const SettingKeyName> settingKeyNames();
// A key's value in settings as the file would write it ("true", "2", an address …).
std::string settingText(const platform::Settings& settings, std::string_view section, std::string_view name);
// The reader's check of one value as it stands after "=" was read: no control character,
// and the key's form. False with the reader's words for what is wrong (no file or line).
bool checkSettingValue(std::string_view section, std::string_view name, std::string value,
                       std::string& problem);
// The value of a line's text after "=", as the reader takes it: quoted or with a comment.
bool readSettingValue(std::string_view afterEquals, std::string& value, std::string& problem);
// A line's text without the spaces and tabs at either end, as the reader sees it; whether it
// is a comment (";" or "#" first).
std::string_view trimIniBlanks(std::string_view text);
bool startsIniComment(std::string_view text);

// Reads an environment variable; null when unset.
using Environment = std::function<const char*(const char* name)>;

// The file settings are read from: explicitPath when given, else
// $XDG_CONFIG_HOME/tarvororav/settings.ini, else ~/.config/tarvororav/settings.ini.
std::string settingsPath(const std::string& explicitPath, const Environment& environment);

// Reads the settings the program starts with. A missing file at the usual place means
// the defaults; a named file must exist. False with error naming the file (and line).
bool loadSettings(const std::string& explicitPath, platform::Settings& settings, std::string& error,
                  const Environment& environment);

}  // namespace tarv::app
