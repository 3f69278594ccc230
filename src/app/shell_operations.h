#pragma once

#include "text/text.h"

namespace tarv::platform {
struct Services;
struct Settings;
}  // namespace tarv::platform

namespace tarv::app {

// The extra header lines of the transfer's drive requests: Referer (the drive's start
// page), User-Agent and Content-Type, each ended by CR LF.
Text defaultHeadersFor(const platform::Settings& settings);

// Main window created: sets the session's default headers. That is all.
void onMainCreated(platform::Services& services);
// Main window about to be destroyed: the process ends at once with exit code 0,
// whatever the workers are doing.
void onMainDestroyed(platform::Services& services);

// 按钮_登录: the login window, modal; returns when it has closed.
void openLoginWindow(platform::Services& services);

// 选择框2 clicked: every row's check box takes the box's new state.
void checkAllRows(platform::Services& services);
// Double-click on the list: the current row's link in the default browser; nothing
// without a current row or link.
void openRowLink(platform::Services& services);
// Menu 清空所有: deletes every row; no counter of any job changes.
void clearRows(platform::Services& services);

}  // namespace tarv::app
