#include "app/shell_operations.h"

#include "app/context.h"
#include "app/kept_session.h"
#include "drive/classic_headers.h"
#include "drive/share_link_reader.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::app {

namespace {
constexpr int kLinkColumn = 3;
}

Text defaultHeadersFor(const platform::Settings& settings) {
    return drive::classic::accountHeaders(fromUtf8(settings.driveBase));
}

void onMainCreated(Context& context) {
    context.account.setDefaultHeaders(defaultHeadersFor(context.settings));
}

void onMainDestroyed(Context& context) {
    // The process ends at once: the kept session takes its last changes first.
    if (context.keeper) context.keeper->flush();
    context.ui.exitProcess(0);
}

void showAbout(Context& context, const std::string& settingsPath) {
    context.ui.messageBox(TXT("Tarvororav 版本 ") + TARV_VERSION + TXT("\n网盘协议：") +
                              Text(context.protocol->name()) + TXT("\n设置文件：") +
                              (settingsPath.empty() ? TXT("（没有）") : fromUtf8(settingsPath)),
                          platform::mb::Ok, TXT("关于"));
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
    const Text cell = context.rows.cell(row, kLinkColumn);
    if (cell.empty()) return;
    // A pasted share message holds more than the address: the link as it stands in it opens.
    const auto links = drive::readShareLinks(cell, context.settings.driveBase);
    openInBrowser(context, links.empty() ? cell : links.front().written);
}

void openInBrowser(Context& context, const Text& address) {
    if (!context.ui.openUrl(address))
        context.ui.messageBox(TXT("无法打开浏览器，请手动打开：") + address, platform::mb::IconWarning);
}

void clearRows(Context& context) {
    // A long list is work to get back (a fetch, an import): the user confirms; the clear
    // can still be undone.
    const int count = context.rows.count();
    if (count > kClearWithoutAsking &&
        context.ui.messageBox(
            TXT("确定清空所有") + valueToText(count) + TXT("行吗？可以用撤销（Ctrl+Z）找回。"),
            platform::mb::YesNo | platform::mb::IconQuestion) != platform::mb::IdYes)
        return;
    context.rows.clearKeepingUndo();
}

}  // namespace tarv::app
