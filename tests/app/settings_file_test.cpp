// The settings file, its place and the command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app/settings_file.h"

using namespace tarv;

namespace {

TEST(SettingsFile, EveryKeyReachesItsSetting) {
    const std::string file = R"(; a comment
# another
[drive]
base = http://127.0.0.1:8080/   ; trailing slash dropped
protocol = current
shareUserAgent = netdisk;P2SP;3.0.0.8
[search]
base = https://search.example
cookies = a=1; b=2
[update]
base = http://update.example:81
publisherKey = AAAA+/=
manualDownload = https://pan.example/s/1x
[author]
credit = by someone @ forum
forumCaption = "去论坛 ; 看看"
forumUrl = https://forum.example/?u=1#top
productUrl = https://product.example
uk =  3188231
[donation]
wechat = wxp://f2f0abc
alipay = HTTPS://QR.ALIPAY.COM/x
[tls]
caFile =
[network]
proxy = socks5h://user:secret@127.0.0.1:1080
)";
    platform::Settings s;
    std::string error;
    ASSERT_TRUE(app::parseSettings(file, "s.ini", s, error)) << error;
    EXPECT_EQ(s.driveBase, "http://127.0.0.1:8080");
    EXPECT_EQ(s.driveProtocol, "current");
    EXPECT_TRUE(s.driveProtocol == "current");
    EXPECT_EQ(s.shareUserAgent, "netdisk;P2SP;3.0.0.8");
    EXPECT_EQ(s.searchBase, "https://search.example");
    EXPECT_EQ(s.searchCookies, "a=1; b=2");
    EXPECT_EQ(s.updateBase, "http://update.example:81");
    EXPECT_EQ(s.publisherKey, "AAAA+/=");
    EXPECT_EQ(s.manualDownload, "https://pan.example/s/1x");
    EXPECT_EQ(s.authorCredit, "by someone @ forum");
    EXPECT_EQ(s.forumCaption, "去论坛 ; 看看");
    EXPECT_EQ(s.forumUrl, "https://forum.example/?u=1#top");
    EXPECT_EQ(s.productUrl, "https://product.example");
    EXPECT_EQ(s.authorUk, "3188231");
    EXPECT_EQ(s.donationWechat, "wxp://f2f0abc");
    EXPECT_EQ(s.donationAlipay, "HTTPS://QR.ALIPAY.COM/x");
    EXPECT_EQ(s.caFile, "");
    EXPECT_EQ(s.proxy, "socks5h://user:secret@127.0.0.1:1080");
}

TEST(SettingsFile, TheProxyIsNoneOrAnAddressAndItsPasswordIsNotRepeated) {
    for (const char* good : {"none", "http://127.0.0.1:3128", "https://proxy.example:443", "socks5h://h:1080",
                             "socks4a://h:1080", "http://user:pass@proxy.example:8080/"}) {
        platform::Settings s;
        std::string error;
        EXPECT_TRUE(app::parseSettings(std::string("[network]\nproxy = ") + good + "\n", "s.ini", s, error))
            << good << ": " << error;
    }
    for (const char* bad : {"direct", "ftp://h:21", "http://", "http://user:secret@", "socks5h://h:1080/x y",
                            "127.0.0.1:3128"}) {
        platform::Settings s;
        std::string error;
        EXPECT_FALSE(app::parseSettings(std::string("[network]\nproxy = ") + bad + "\n", "s.ini", s, error))
            << bad;
        EXPECT_TRUE(error.starts_with("s.ini:2: network.proxy: must be none or a proxy address")) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

TEST(SettingsFile, TransferPacingAndRetries) {
    platform::Settings s;
    EXPECT_EQ(s.transferIntervalMs, 0);
    EXPECT_EQ(s.transferBurst, 1);
    EXPECT_FALSE(s.transferAdaptive);
    EXPECT_EQ(s.transferRetries, 2);
    std::string error;
    ASSERT_TRUE(app::parseSettings(
        "[transfer]\ninterval = 250 ; ms\nburst = 8\nadaptive = true\nretries = 0\n", "s.ini", s, error))
        << error;
    EXPECT_EQ(s.transferIntervalMs, 250);
    EXPECT_EQ(s.transferBurst, 8);
    EXPECT_TRUE(s.transferAdaptive);
    EXPECT_EQ(s.transferRetries, 0);
}

TEST(SettingsFile, EmptyOrMissingKeysKeepTheirDefaults) {
    platform::Settings s;
    std::string error;
    ASSERT_TRUE(app::parseSettings("\xEF\xBB\xBF[drive]\r\nbase =\r\n[author]\r\n", "s.ini", s, error))
        << error;
    EXPECT_EQ(s.driveBase, "https://pan.baidu.com");
    EXPECT_EQ(s.driveProtocol, "classic");
    EXPECT_FALSE(s.driveProtocol == "current");
    EXPECT_EQ(s.shareUserAgent, "");
    EXPECT_EQ(s.authorCredit, "");
    ASSERT_TRUE(app::parseSettings("", "s.ini", s, error));
    EXPECT_EQ(s.driveBase, "https://pan.baidu.com");
}

TEST(SettingsFile, ProblemsNameTheFileAndLine) {
    const std::map<std::string, std::string> cases{
        {"[drive]\nbase = pan.baidu.com\n", "s.ini:2: drive.base: must be scheme://host[:port]"},
        {"[drive]\nbase = https://pan.baidu.com/disk\n", "s.ini:2: drive.base: must be scheme://host[:port]"},
        {"[drive]\nhost = x\n", "s.ini:2: unknown key \"host\" in [drive]"},
        {"[drive]\n\nprotocol = today\n",
         "s.ini:3: drive.protocol: must be classic or current, not \"today\""},
        {"[drive]\nprotocol = Current\n", "s.ini:2: drive.protocol: must be classic or current"},
        {"\n[colours]\n", "s.ini:2: unknown section [colours]"},
        {"base = x\n", "s.ini:1: key \"base\" before any [section]"},
        {"[drive]\njust words\n", "s.ini:2: expected \"key = value\" or [section]"},
        {"[drive\n", "s.ini:1: expected [section]"},
        {"[author]\nuk = 12a\n", "s.ini:2: author.uk: must be a number"},
        {"[author]\ncredit = \"open\n", "s.ini:2: author.credit: the quoted value has no closing"},
        {"[author]\ncredit = a\ncredit = b\n", "s.ini:3: \"credit\" given twice in [author]"},
        {"[tls]\ncaFile = /nonexistent/ca.pem\n", "s.ini:2: tls.caFile: cannot read"},
        {"[update]\nbase = http://127.0.0.1:1\rHost: x\n",
         "s.ini:2: update.base: a control character (0x0D) inside the value"},
        {"[drive]\n\nbase = \"http://127.0.0.1:1\r\"\r\n",
         "s.ini:3: drive.base: a control character (0x0D) inside the value"},
        {"[search]\ncookies = a=1\x01"
         "b\n",
         "s.ini:2: search.cookies: a control character (0x01) inside"},
        {"[author]\ncredit = \"x\ny\"\n", "s.ini:2: author.credit: the quoted value has no closing"},
        {"[author]\ncredit = \"\x1b[31m\"\n", "s.ini:2: author.credit: a control character (0x1B)"},
        {"[author]\ncredit = end\x7f\n", "s.ini:2: author.credit: a control character (0x7F)"},
        {"[transfer]\ninterval = 1.5\n", "s.ini:2: transfer.interval: must be a whole number from 0"},
        {"[transfer]\nburst = 0\n", "s.ini:2: transfer.burst: must be a whole number from 1"},
        {"[transfer]\nretries = 101\n", "s.ini:2: transfer.retries: must be a whole number from 0 to 100"},
        {"[transfer]\nadaptive = yes\n", "s.ini:2: transfer.adaptive: must be true or false"},
    };
    for (const auto& [content, expected] : cases) {
        platform::Settings s;
        s.authorCredit = "kept";
        std::string error;
        EXPECT_FALSE(app::parseSettings(content, "s.ini", s, error)) << content;
        EXPECT_EQ(error.substr(0, expected.size()), expected) << content;
        EXPECT_EQ(s.authorCredit, "kept") << "settings change only when the whole file is good";
    }
}

TEST(SettingsFile, ATabIsTheOneControlCharacterAValueMayHold) {
    platform::Settings s;
    std::string error;
    ASSERT_TRUE(app::parseSettings("[author]\ncredit = \"a\tb\"\nforumCaption = c\td\n", "s.ini", s, error))
        << error;
    EXPECT_EQ(s.authorCredit, "a\tb");
    EXPECT_EQ(s.forumCaption, "c\td");
}

TEST(SettingsFile, ThePlaceOfTheFile) {
    std::map<std::string, const char*> env;
    const auto lookup = [&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second;
    };
    env["HOME"] = "/home/u";
    EXPECT_EQ(app::settingsPath("", lookup), "/home/u/.config/tarvororav/settings.ini");
    env["XDG_CONFIG_HOME"] = "/xdg";
    EXPECT_EQ(app::settingsPath("", lookup), "/xdg/tarvororav/settings.ini");
    EXPECT_EQ(app::settingsPath("my.ini", lookup), "my.ini");
}

TEST(SettingsFile, LoadingFromDisk) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarv_settings_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "tarvororav");
    const std::string xdg = dir.string();
    const auto env = [&](const char* name) -> const char* {
        return std::string_view(name) == "XDG_CONFIG_HOME" ? xdg.c_str() : nullptr;
    };
    platform::Settings s;
    std::string error;
    // Nothing at the usual place: the defaults.
    EXPECT_TRUE(app::loadSettings("", s, error, env)) << error;
    // A named file must exist.
    EXPECT_FALSE(app::loadSettings((dir / "missing.ini").string(), s, error, env));
    EXPECT_NE(error.find("missing.ini: cannot read the settings file"), std::string::npos) << error;

    std::ofstream(dir / "tarvororav" / "settings.ini") << "[author]\ncredit = from xdg\n";
    EXPECT_TRUE(app::loadSettings("", s, error, env)) << error;
    EXPECT_EQ(s.authorCredit, "from xdg");
    std::filesystem::remove_all(dir);
}

// The README's commented example file is a valid settings file that changes nothing.
TEST(SettingsFile, TheReadmesExampleReadsAsTheDefaults) {
    std::ifstream in(std::string(TARV_TEST_DATA) + "/../../README.md");
    ASSERT_TRUE(in);
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = readme.find("```ini\n; Comments");
    ASSERT_NE(start, std::string::npos);
    const auto body = start + 7;
    const std::string example = readme.substr(body, readme.find("```", body) - body);
    platform::Settings s;
    std::string error;
    ASSERT_TRUE(app::parseSettings(example, "README.md", s, error)) << error;
    EXPECT_EQ(s.driveBase, "https://pan.baidu.com");
    EXPECT_EQ(s.searchCookies, "");
    EXPECT_EQ(s.authorUk, "");
}

TEST(CommandLine, OptionsAndMistakes) {
    std::string error;
    const char* all[] = {"tarvororav", "--settings", "a.ini", "--demo"};
    auto line = app::parseCommandLine(4, all, error);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->settingsFile, "a.ini");
    EXPECT_TRUE(line->demo);
    EXPECT_FALSE(line->help);

    const char* eq[] = {"tarvororav", "--settings=b.ini", "--help", "--version"};
    line = app::parseCommandLine(4, eq, error);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->settingsFile, "b.ini");
    EXPECT_TRUE(line->help && line->version);

    const char* unknown[] = {"tarvororav", "--colour"};
    EXPECT_FALSE(app::parseCommandLine(2, unknown, error));
    EXPECT_EQ(error, "unknown option '--colour'");
    const char* bare[] = {"tarvororav", "--settings"};
    EXPECT_FALSE(app::parseCommandLine(2, bare, error));
    EXPECT_EQ(error, "--settings needs a file");

    const char* logged[] = {"tarvororav", "--log", "run.log"};
    line = app::parseCommandLine(3, logged, error);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->logFile, "run.log");
    const char* loggedEq[] = {"tarvororav", "--log=other.log"};
    EXPECT_EQ(app::parseCommandLine(2, loggedEq, error)->logFile, "other.log");
    for (const char* noFile : {"--log", "--log="}) {
        const char* args[] = {"tarvororav", noFile};
        EXPECT_FALSE(app::parseCommandLine(2, args, error)) << noFile;
        EXPECT_EQ(error, "--log needs a file");
    }
}

// What the user sees of a bad start without a screen: the message on stderr and exit code 2
// (with a screen a box also asks whether to start with the defaults).
TEST(CommandLine, TheProgramStopsWithTwoOnABadStart) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarv_start_test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bad.ini") << "[drive]\nbase = https://pan.baidu.com\ncolour = blue\n";
    const std::string err = (dir / "stderr").string();
    struct Case {
        std::string arguments;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"--bogus", 2, "tarvororav: unknown option '--bogus'"},
        {"--settings", 2, "tarvororav: --settings needs a file"},
        {"--settings " + (dir / "bad.ini").string(), 2,
         "tarvororav: " + (dir / "bad.ini").string() + ":3: unknown key \"colour\" in [drive]"},
        {"--settings " + (dir / "none.ini").string(), 2,
         "tarvororav: " + (dir / "none.ini").string() + ": cannot read"},
        {"--version", 0, ""},
        {"--help", 0, ""},
    };
    for (const Case& c : cases) {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    std::string(TARV_PROGRAM) + " " + c.arguments + " >/dev/null 2>" + err;
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.arguments;
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.substr(0, c.message.size()), c.message) << c.arguments;
        if (c.message.empty()) {
            EXPECT_EQ(text, "") << c.arguments;
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
