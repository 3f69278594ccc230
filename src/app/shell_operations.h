#pragma once

#include "text/text.h"

namespace tarv::platform {
struct Settings;
}

namespace tarv::app {

class Context;

// The extra header lines of the transfer's drive requests: Referer (the drive's start
// page), User-Agent and Content-Type, each ended by CR LF.
Text defaultHeadersFor(const platform::Settings& settings);

// Main window created: sets the session's default headers. That is all.
void onMainCreated(Context& context);
// Main window about to be destroyed: the process ends at once with exit code 0,
// whatever the workers are doing.
void onMainDestroyed(Context& context);

// 按钮_登录: the login window, modal; returns when it has closed.
void openLoginWindow(Context& context);
// 关于: the program's version, the drive protocol it speaks and the settings file it read.
void showAbout(Context& context, const std::string& settingsPath);

// 选择框2 clicked: every row's check box takes the box's new state.
void checkAllRows(Context& context);
// Double-click on the list: the current row's link in the default browser; nothing
// without a current row or link.
void openRowLink(Context& context);
// An address in the default browser; when none opens, a message box gives the address to
// open by hand. Every button and menu entry that opens a page goes through here.
void openInBrowser(Context& context, const Text& address);
// Menu 清空所有: deletes every row, undoably, after asking when there are more than
// kClearWithoutAsking; no counter of any job changes.
void clearRows(Context& context);
inline constexpr int kClearWithoutAsking = 100;

}  // namespace tarv::app
