#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "text/text.h"

namespace tarv::net {
class CookieStore;
}
namespace tarv::platform {
struct Settings;
}  // namespace tarv::platform

namespace tarv::session {

class Account;

using Clock = std::chrono::system_clock;

// Month and day of when (local time, now when omitted) without leading zeros:
// 0 "12月22日", 1 "12-22", 2 "12/22", 3 "1222"; any other format gives "".
Text formatMonthDay(int format, std::optional<Clock::time_point> when = {});

// What the login window's button found.
enum class LoginResult {
    NoSignInCookie,    // the browser holds no BDUSS: the user finishes signing in and presses again
    NoStoken,          // the current protocol: BDUSS without STOKEN, which every transfer needs
    FolderFound,       // the day's folder is in the drive already
    FolderCreated,     // the day's folder was created
    FolderNotCreated,  // it could not be created: transfers go to "apps"
};
struct LoginOutcome {
    LoginResult result = LoginResult::NoSignInCookie;
    Text folder;  // what the transfers save into
};

// The classic sign-in: takes the browser's cookies for the drive into the account, requires
// BDUSS, reads the account token and prepares the day's transfer folder. signedIn runs once
// BDUSS is found, before the account's three requests. Blocks for those requests: never call
// it on the GUI thread. now fixes the day of the folder (tests); the current time when omitted.
// The program signs in through its protocol (transfer::DriveProtocol::signIn).
LoginOutcome confirmClassicLogin(net::CookieStore& cookies, const platform::Settings& settings,
                                 Account& account, std::optional<Clock::time_point> now = {},
                                 const std::function<void()>& signedIn = {});

// True when the outcome leaves the account signed in and the login window may close.
bool signInDone(const LoginOutcome& outcome);

// The message the outcome is told with.
Text loginMessage(const LoginOutcome& outcome);

// The user's share home page (empty without a uk) and the user's own drive at the save folder.
Text userShareHomeAddress(const platform::Settings& settings, const Text& uk);
Text ownDriveAddress(const platform::Settings& settings, const Text& folder);

// "https://pan.baidu.com/": the address under which the cookie store is asked for the drive's cookies.
Text driveStoreAddress(const platform::Settings& settings);

}  // namespace tarv::session
