#include "session/login.h"

#include <ctime>
#include <random>
#include <string>

#include "net/cookie_text.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/text_ops.h"

namespace tarv::session {

namespace {

// The three requests of one sign-in present one browser version, drawn once per run.
int drawBrowserVersion() {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(Clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(1, 12)(generator);
}

Text signInHeaders(int browserVersion) {
    return "User-Agent: Mozilla/5.0 (compatible; MSIE " + std::to_string(browserVersion) +
           ".0; Windows NT 6.1; WOW64; Trident/5.0)\r\nConnection: Keep-Alive\r\nAccept-Language: zh-CN\r\n";
}

Text driveRequest(const platform::Settings& settings, const Text& pathAndQuery, const Text& cookies,
                  const Text& headers, const Text* postBody = nullptr) {
    net::RequestOptions options;
    options.cookies = cookies;
    options.headers = headers;
    if (postBody) {
        options.usePost = true;
        options.bodyText = *postBody;
    }
    return valueToText(net::webRequest(settings.driveBase + pathAndQuery, options));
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

LoginOutcome confirmLogin(net::CookieStore& store, const platform::Settings& settings, Account& account,
                          std::optional<Clock::time_point> now, const std::function<void()>& signedIn) {
    const Text cookies = net::readBrowserCookies(store, driveStoreAddress(settings));
    account.setCookies(cookies);
    const int browserVersion = drawBrowserVersion();
    if (!holdsSignInCookie(cookies)) return {LoginResult::NoSignInCookie, {}};
    if (signedIn) signedIn();

    const Text headers = signInHeaders(browserVersion);
    const Text home = driveRequest(settings, "/disk/home", cookies, headers);
    const Text token = textBetween(home, "\"bdstoken\":\"", "\"");
    account.setBdstoken(token);

    const Text listing = driveRequest(settings,
                                      "/api/list?dir=%2F&bdstoken=" + token +
                                          "&num=100&order=time&desc=1&clienttype=0&showempty=0&web=1&page=1"
                                          "&channel=chunlei&web=1&app_id=250528",
                                      cookies, headers);

    const Text folder = "rorav_" + formatMonthDay(3, now.value_or(Clock::now()));
    // The folder's name is looked for anywhere in the answer, not among the listed names,
    // so a folder rorav_1115 also counts as rorav_111.
    if (listing.find(folder) != Text::npos) return {LoginResult::FolderFound, folder};
    const Text body = "path=%2F" + folder + "&isdir=1&block_list=%5B%5D";
    const Text created = driveRequest(
        settings, "/api/create?a=commit&channel=chunlei&web=1&app_id=250528&bdstoken=" + token + "&clienttype=0",
        cookies, headers, &body);
    if (created.find("fs_id") != Text::npos) return {LoginResult::FolderCreated, folder};
    return {LoginResult::FolderNotCreated, "apps"};
}

Text loginMessage(const LoginOutcome& outcome) {
    const Text welcome = TXT("恭喜你，登陆成功！\r\n");
    switch (outcome.result) {
        case LoginResult::NoSignInCookie:
            return TXT("登陆失败，请重新登陆！");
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
    return settings.driveBase + "/share/home?uk=" + uk;
}

Text ownDriveAddress(const platform::Settings& settings, const Text& folder) {
    return settings.driveBase + "/disk/home#list/path=%2F" + folder;
}

}  // namespace tarv::session
