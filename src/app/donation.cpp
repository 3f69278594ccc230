#include "app/donation.h"

#include "platform/services.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "text/encoding.h"

namespace tarv::app {

void askDonation(platform::Services& services) {
    const int answer = services.ui.messageBox(TXT("如果您觉得软件对您很有帮助，可以扫描微信或支付宝二维码进行"
                                                  "打赏！金额随意！O(∩_∩)O感觉您的支持！"),
                                              platform::mb::YesNo, TXT("我要打赏"));
    if (answer == platform::mb::IdYes) services.ui.runModal(platform::Window::Donation);
}

void openForumPage(platform::Services& services) {
    if (!services.settings.forumUrl.empty()) services.ui.openUrl(fromUtf8(services.settings.forumUrl));
}

void openProductSite(platform::Services& services) {
    if (!services.settings.productUrl.empty()) services.ui.openUrl(fromUtf8(services.settings.productUrl));
}

void openAuthorDrive(platform::Services& services) {
    // There is no Internet Explorer to start here; the default browser serves.
    if (const Text address = authorShareHome(services.settings); !address.empty())
        services.ui.openUrl(address);
}

Text authorShareHome(const platform::Settings& settings) {
    if (settings.authorUk.empty()) return {};
    return fromUtf8(settings.driveBase + "/share/home?uk=" + settings.authorUk);
}

}  // namespace tarv::app
