// The settings reader: any INI text over the defaults.
#include "app/settings_file.h"
#include "fuzz_check.h"

using namespace tarv;

namespace {

bool sameSettings(const platform::Settings& a, const platform::Settings& b) {
    return a.driveBase == b.driveBase && a.searchBase == b.searchBase && a.searchCookies == b.searchCookies &&
           a.updateBase == b.updateBase && a.publisherKey == b.publisherKey &&
           a.manualDownload == b.manualDownload && a.authorCredit == b.authorCredit &&
           a.forumCaption == b.forumCaption && a.forumUrl == b.forumUrl && a.productUrl == b.productUrl &&
           a.authorUk == b.authorUk && a.donationWechat == b.donationWechat &&
           a.donationAlipay == b.donationAlipay && a.caFile == b.caFile;
}

bool clean(const std::string& value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

bool isBase(const std::string& value) {
    return value.empty() || value.starts_with("http://") || value.starts_with("https://");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::Settings defaults;
    platform::Settings settings;
    std::string error;
    if (!app::parseSettings(fuzz::bytesOf(data, size), "fuzz.ini", settings, error)) {
        // A refused file names itself and changes nothing.
        FUZZ_CHECK(error.starts_with("fuzz.ini:"));
        FUZZ_CHECK(sameSettings(settings, defaults));
        return 0;
    }
    for (const std::string* value :
         {&settings.driveBase, &settings.searchBase, &settings.searchCookies, &settings.updateBase,
          &settings.publisherKey, &settings.manualDownload, &settings.authorCredit, &settings.forumCaption,
          &settings.forumUrl, &settings.productUrl, &settings.authorUk, &settings.donationWechat,
          &settings.donationAlipay, &settings.caFile})
        FUZZ_CHECK(clean(*value));
    FUZZ_CHECK(!settings.driveBase.empty());
    FUZZ_CHECK(isBase(settings.driveBase) && isBase(settings.searchBase) && isBase(settings.updateBase));
    FUZZ_CHECK(settings.authorUk.find_first_not_of("0123456789") == std::string::npos);
    return 0;
}
