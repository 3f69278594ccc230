#include "app/shell_operations.h"

#include "platform/services.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "platform/ui.h"
#include "session/account.h"
#include "text/encoding.h"

namespace tarv::app {

namespace {
constexpr int kLinkColumn = 3;
}

Text defaultHeadersFor(const platform::Settings& settings) {
    return "Referer: " + fromUtf8(settings.driveBase) +
           "/\r\n"
           "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/47.0.2526.80 Safari/537.36 Core/1.47.640.400 QQBrowser/9.4.8309.400\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n";
}

void onMainCreated(platform::Services& services) {
    session::setDefaultHeaders(defaultHeadersFor(services.settings));
}

void onMainDestroyed(platform::Services& services) {
    services.ui.exitProcess(0);
}

void openLoginWindow(platform::Services& services) {
    services.ui.runModal(platform::Window::Login);
}

void checkAllRows(platform::Services& services) {
    const bool on = services.ui.isChecked(platform::Window::Main, "选择框2");
    services.ui.shareList().setAllChecked(on);
}

void openRowLink(platform::Services& services) {
    const int row = services.ui.currentRow();
    if (row < 0) return;
    const Text link = services.ui.shareList().cell(row, kLinkColumn);
    if (!link.empty()) services.ui.openUrl(link);
}

void clearRows(platform::Services& services) {
    services.ui.shareList().clear();
}

}  // namespace tarv::app
