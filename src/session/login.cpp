#include "session/login.h"

#include <ctime>
#include <random>
#include <string>

#include "drive/classic_endpoints.h"
#include "drive/classic_headers.h"
#include "net/cookie_text.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::session {

namespace {

// The three requests of one sign-in present one browser version, drawn once per run.
int drawBrowserVersion() {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(Clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(1, 12)(generator);
}

Text driveRequest(const Text& url, const Text& cookies, const Text& headers, const Text* postBody = nullptr) {
    net::RequestOptions options;
    options.cookies = cookies;
    options.headers = headers;
    if (postBody) {
        options.usePost = true;
        options.bodyText = *postBody;
    }
    return valueToText(net::webRequest(url, options));
}

std::tm localTime(Clock::time_point when) {
    const std::time_t seconds = Clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

Text formatMonthDay(int format, std::optional<Clock::time_point> when) {
    const std::tm local = localTime(when.value_or(Clock::now()));
    const std::string month = std::to_string(local.tm_mon + 1);
    const std::string day = std::to_string(local.tm_mday);
    switch (format) {
        case 0:
            return month + TXT("月") + day + TXT("日");
        case 1:
            return month + "-" + day;
        case 2:
            return month + "/" + day;
        case 3:
            return month + day;
        default:
            return {};
    }
}

// With its scheme, so that an https drive's Secure cookies are read too.
Text driveStoreAddress(const platform::Settings& settings) {
    return settings.driveBase + "/";
}

LoginOutcome confirmClassicLogin(net::CookieStore& store, const platform::Settings& settings,
                                 Account& account, std::optional<Clock::time_point> now,
                                 const std::function<void()>& signedIn) {
    const Text cookies = net::readBrowserCookies(store, driveStoreAddress(settings));
    account.setCookies(cookies);
    const int browserVersion = drawBrowserVersion();
    if (!holdsSignInCookie(cookies)) return {LoginResult::NoSignInCookie, {}};
    if (signedIn) signedIn();

    const Text headers = drive::classic::signInHeaders(browserVersion);
    const Text home = driveRequest(drive::classic::accountHomeAddress(settings.driveBase), cookies, headers);
    const Text token = textBetween(home, "\"bdstoken\":\"", "\"");
    account.setBdstoken(token);

    const Text listing =
        driveRequest(drive::classic::rootListAddress(settings.driveBase, token), cookies, headers);

    const Text folder = "rorav_" + formatMonthDay(3, now.value_or(Clock::now()));
    // The folder's name is looked for anywhere in the answer, not among the listed names,
    // so a folder rorav_1115 also counts as rorav_111.
    if (listing.find(folder) != Text::npos) return {LoginResult::FolderFound, folder};
    const Text body = drive::classic::createFolderBody(folder);
    const Text created =
        driveRequest(drive::classic::createFolderAddress(settings.driveBase, token), cookies, headers, &body);
    if (created.find("fs_id") != Text::npos) return {LoginResult::FolderCreated, folder};
    return {LoginResult::FolderNotCreated, "apps"};
}

bool signInDone(const LoginOutcome& outcome) {
    return outcome.result != LoginResult::NoSignInCookie && outcome.result != LoginResult::NoStoken;
}

Text loginMessage(const LoginOutcome& outcome) {
    const Text welcome = TXT("恭喜你，登陆成功！\r\n");
    switch (outcome.result) {
        case LoginResult::NoSignInCookie:
            return TXT("登陆失败，请重新登陆！");
        case LoginResult::NoStoken:
            return TXT("登陆失败：浏览器里没有 STOKEN，转存需要它，请重新登陆！");
        case LoginResult::FolderFound:
            return welcome + TXT("文件将保存在") + outcome.folder + TXT("！");
        case LoginResult::FolderCreated:
            return welcome + TXT("创建转存路径成功，文件将保存在") + outcome.folder + TXT("！");
        case LoginResult::FolderNotCreated:
            return welcome + TXT("创建转存路径失败，请自行创建文件夹！");
    }
    return {};
}

Text userShareHomeAddress(const platform::Settings& settings, const Text& uk) {
    if (uk.empty()) return {};
    return drive::classic::userShareHomePage(settings.driveBase, uk);
}

Text ownDriveAddress(const platform::Settings& settings, const Text& folder) {
    return drive::classic::ownDrivePage(settings.driveBase, folder);
}

}  // namespace tarv::session
