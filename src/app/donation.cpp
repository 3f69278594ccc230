#include "app/donation.h"

#include "app/context.h"
#include "app/shell_operations.h"
#include "drive/classic_endpoints.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "text/encoding.h"

namespace tarv::app {

void askDonation(Context& context) {
    const int answer = context.ui.messageBox(TXT("如果您觉得软件对您很有帮助，可以扫描微信或支付宝二维码进行"
                                                 "打赏！金额随意！O(∩_∩)O感觉您的支持！"),
                                             platform::mb::YesNo, TXT("我要打赏"));
    if (answer == platform::mb::IdYes) context.ui.runModal(platform::Window::Donation);
}

void openForumPage(Context& context) {
    if (!context.settings.forumUrl.empty()) openInBrowser(context, fromUtf8(context.settings.forumUrl));
}

void openProductSite(Context& context) {
    if (!context.settings.productUrl.empty()) openInBrowser(context, fromUtf8(context.settings.productUrl));
}

void openAuthorDrive(Context& context) {
    // There is no Internet Explorer to start here; the default browser serves.
    if (const Text address = authorShareHome(context.settings); !address.empty())
        openInBrowser(context, address);
}

Text authorShareHome(const platform::Settings& settings) {
    if (settings.authorUk.empty()) return {};
    return drive::classic::userShareHomePage(fromUtf8(settings.driveBase), fromUtf8(settings.authorUk));
}

}  // namespace tarv::app
