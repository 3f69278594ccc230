#pragma once

#include <chrono>
#include <optional>

#include "text/text.h"

namespace tarv::platform {
struct Services;
struct Settings;
}  // namespace tarv::platform

namespace tarv::session {

using Clock = std::chrono::system_clock;

// Month and day of when (local time, now when omitted) without leading zeros:
// 0 "12月22日", 1 "12-22", 2 "12/22", 3 "1222"; any other format gives "".
Text formatMonthDay(int format, std::optional<Clock::time_point> when = {});

// The login window's button: takes the browser's cookies for the drive, requires
// BDUSS, reads the account token and prepares the day's transfer folder, whose name
// goes into 编辑框_转存路径. Closes the login window unless BDUSS is missing.
// now fixes the day of the folder (tests); the current time when omitted.
void confirmLogin(platform::Services& services, std::optional<Clock::time_point> now = {});

// True when loginCookies holds the sign-in cookie; otherwise tells the user to sign
// in first and returns false. Sends nothing.
bool requireLogin(platform::Services& services);

// The user's share home page (uk from 编辑框_百度云ID) and the user's own drive at the
// save folder, in the default browser. The first does nothing without a uk.
void openUserShareHome(platform::Services& services);
void openOwnDrive(platform::Services& services);

// "https://pan.baidu.com/": the address under which the cookie store is asked for the drive's cookies.
Text driveStoreAddress(const platform::Settings& settings);

}  // namespace tarv::session
