#include "app/shell_operations.h"

#include "app/context.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "platform/ui.h"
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

void onMainCreated(Context& context) {
    context.account.setDefaultHeaders(defaultHeadersFor(context.settings));
}

void onMainDestroyed(Context& context) {
    context.ui.exitProcess(0);
}

void openLoginWindow(Context& context) {
    context.ui.runModal(platform::Window::Login);
}

void checkAllRows(Context& context) {
    const bool on = context.ui.isChecked(platform::Window::Main, "选择框2");
    context.rows.setAllChecked(on);
}

void openRowLink(Context& context) {
    const int row = context.ui.currentRow();
    if (row < 0) return;
    const Text link = context.rows.cell(row, kLinkColumn);
    if (!link.empty()) context.ui.openUrl(link);
}

void clearRows(Context& context) {
    context.rows.clear();
}

}  // namespace tarv::app
