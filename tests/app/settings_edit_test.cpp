// The settings window's side of the file: the values it shows, the file with new values
// written in (every other line kept, and read back by the reader as written), the write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/settings_edit.h"
#include "app/settings_file.h"
#include "platform/settings.h"

using namespace tarv;

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SettingsEdit, ValuesAreThoseTheReaderTakes) {
    const auto values = app::settingValuesOf(
        "\xEF\xBB\xBF[drive]\r\n"
        "base = https://a.example   ; comment\r\n"
        "protocol = \"current\"\r\n"
        "base = https://twice.example\r\n"  // the reader refuses it; the first counts
        "colour = blue\r\n"                 // unknown: not a value of any key
        "[search]\n"
        "cookies = a=1; b=2\n"
        "base =   ; none\n");
    const std::map<std::string, std::string> expected{{"drive.base", "https://a.example"},
                                                      {"drive.protocol", "current"},
                                                      {"search.cookies", "a=1; b=2"},
                                                      {"search.base", ""}};
    EXPECT_EQ(values, expected);
}

TEST(SettingsEdit, OnlyTheChangedValuesMoveAndTheReaderReadsThemBack) {
    struct Case {
        const char* what;
        std::string before;
        std::map<std::string, std::string> values;
        std::string after;
    };
    const Case cases[] = {
        {"a value in place, its comment in its column",
         "; head\n[drive]\nbase = https://a.example        ; the drive\n",
         {{"drive.base", "https://b.example"}},
         "; head\n[drive]\nbase = https://b.example        ; the drive\n"},
        {"a longer value pushes the comment one blank on",
         "[drive]\nbase = https://a.example ; c\n",
         {{"drive.base", "https://a-much-longer.example"}},
         "[drive]\nbase = https://a-much-longer.example ; c\n"},
        {"an empty value filled, an unchanged one kept byte for byte",
         "[transfer]\ninterval =                ; ms\nretries=2\n",
         {{"transfer.interval", "250"}, {"transfer.retries", "2"}},
         "[transfer]\ninterval = 250            ; ms\nretries=2\n"},
        {"emptied: back to the default, the comment kept",
         "[author]\nuk = 123 ; me\n",
         {{"author.uk", ""}},
         "[author]\nuk =     ; me\n"},
        {"a key the file lacks goes after its section's last line",
         "[drive]\nbase = https://a.example\n; about the drive\n\n[tls]\ncaFile =\n",
         {{"drive.protocol", "current"}},
         "[drive]\nbase = https://a.example\n; about the drive\nprotocol = current\n\n[tls]\ncaFile =\n"},
        {"a section the file lacks goes at the end, CR LF kept, last line ended",
         "[drive]\r\nbase = https://a.example",
         {{"network.proxy", "none"}, {"transfer.adaptive", "true"}, {"author.credit", ""}},
         "[drive]\r\nbase = https://a.example\r\n\r\n[network]\r\nproxy = none\r\n\r\n[transfer]\r\nadaptive "
         "= true\r\n"},
        {"an empty file", "", {{"search.base", "http://s.example"}}, "[search]\nbase = http://s.example\n"},
        {"values the reader would cut are quoted",
         "[author]\ncredit = x\n",
         {{"author.credit", "a ; b"}, {"author.forumCaption", " padded "}, {"author.forumUrl", "#top"}},
         "[author]\ncredit = \"a ; b\"\nforumCaption = \" padded \"\nforumUrl = \"#top\"\n"},
        {"a quoted value replaced, unknown and repeated lines kept, the byte-order mark kept",
         "\xEF\xBB\xBF[search]\ncookies = \"a ; b\" ; c\nodd line\ncookies = again\n",
         {{"search.cookies", "k=v"}},
         "\xEF\xBB\xBF[search]\ncookies = k=v     ; c\nodd line\ncookies = again\n"},
    };
    for (const Case& c : cases) {
        std::string problem;
        const auto after = app::rewriteSettings(c.before, c.values, problem);
        ASSERT_TRUE(after) << c.what << ": " << problem;
        EXPECT_EQ(*after, c.after) << c.what;
        // What the window wrote is what the reader now takes.
        const auto read = app::settingValuesOf(*after);
        for (const auto& [key, value] : c.values) {
            const auto found = read.find(key);
            EXPECT_EQ(found == read.end() ? std::string() : found->second, value) << c.what << ": " << key;
        }
    }
}

TEST(SettingsEdit, AValueNoLineCanHoldIsRefusedInTheReadersWords) {
    const std::pair<std::string, std::string> cases[] = {
        {"line\nbreak", "author.credit: a control character (0x0A) inside the value"},
        {"\"quoted\" ; and cut",
         "author.credit: a value with a \" cannot also begin or end with a blank or hold \" ;\" or \" #\""},
    };
    for (const auto& [value, message] : cases) {
        std::string problem;
        EXPECT_FALSE(app::rewriteSettings("[author]\n", {{"author.credit", value}}, problem));
        EXPECT_EQ(problem, message);
    }
    // A quote inside a value that needs no quoting is written as it is.
    std::string problem;
    EXPECT_EQ(app::rewriteSettings("", {{"author.credit", "say \"hi\""}}, problem),
              std::string("[author]\ncredit = say \"hi\"\n"));
}

TEST(SettingsEdit, EveryKeyHasItsDefaultAndTheReadersCheck) {
    const platform::Settings defaults;
    std::map<std::string, std::string> texts;
    for (const app::SettingKeyName& k : app::settingKeyNames())
        texts[std::string(k.section) + "." + std::string(k.name)] =
            app::settingText(defaults, k.section, k.name);
    EXPECT_EQ(texts.size(), app::settingKeyNames().size());
    EXPECT_EQ(texts["transfer.ondup"], "");
    EXPECT_EQ(texts["log.file"], "");
    EXPECT_EQ(texts["drive.base"], "https://pan.baidu.com");
    EXPECT_EQ(texts["drive.protocol"], "classic");
    EXPECT_EQ(texts["transfer.burst"], "1");
    EXPECT_EQ(texts["transfer.adaptive"], "false");
    EXPECT_EQ(texts["transfer.folderPerLink"], "false");
    EXPECT_EQ(texts["search.base"], "");
    std::string problem;
    EXPECT_FALSE(app::checkSettingValue("transfer", "burst", "0", problem));
    EXPECT_EQ(problem, "must be a whole number from 1 to 10000, not \"0\"");
    EXPECT_TRUE(app::checkSettingValue("transfer", "burst", "10000", problem));
    for (const char* ondup : {"", "newcopy", "overwrite"})
        EXPECT_TRUE(app::checkSettingValue("transfer", "ondup", ondup, problem)) << ondup;
    EXPECT_FALSE(app::checkSettingValue("transfer", "ondup", "skip", problem));
    EXPECT_EQ(problem, "must be empty, newcopy or overwrite, not \"skip\"");
}

TEST(SettingsEdit, TheFileIsReplacedInOneStep) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarv_settings_edit_test";
    std::filesystem::remove_all(dir);
    std::string error;
    // A new file in a new folder, readable by its owner only.
    const std::filesystem::path file = dir / "tarvororav" / "settings.ini";
    ASSERT_TRUE(app::writeFileAtomically(file.string(), "[drive]\n", error)) << error;
    EXPECT_EQ(readAll(file), "[drive]\n");
    struct stat mode {};
    ASSERT_EQ(::stat(file.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600u);

    // An old file keeps its permissions; a link keeps pointing at the file it named.
    ::chmod(file.c_str(), 0644);
    const std::filesystem::path link = dir / "link.ini";
    std::filesystem::create_symlink(file, link);
    ASSERT_TRUE(app::writeFileAtomically(link.string(), "[tls]\n", error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readAll(file), "[tls]\n");
    ASSERT_EQ(::stat(file.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0644u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary left

    // A folder in the way: the write fails, and says where.
    EXPECT_FALSE(app::writeFileAtomically((dir / "tarvororav").string(), "x", error));
    EXPECT_NE(error.find("tarvororav"), std::string::npos);
    EXPECT_EQ(readAll(file), "[tls]\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
