#include "session/current_login.h"

#include <nlohmann/json.hpp>

#include "drive/classic_endpoints.h"
#include "drive/current_endpoints.h"
#include "drive/drive_answers.h"
#include "net/cookie_text.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::session {

namespace {

using nlohmann::json;

// A folder listing is read a thousand entries a page, so a day folder past the first hundred
// entries of the root is still found.
constexpr int kListPage = 1000;
constexpr int kMostListPages = 100;

struct Drive {
    Text base;
    Text cookies;
    Text token;
    Text referer() const { return base + "/disk/home"; }
};

Text get(const Drive& drive, const Text& url) {
    net::RequestOptions options;
    options.cookies = drive.cookies;
    options.headers = drive::current::jsonReadHeaders(drive.referer());
    return net::webRequest(url, options);
}

Text post(const Drive& drive, const Text& url, const Text& body) {
    net::RequestOptions options;
    options.usePost = true;
    options.bodyText = body;
    options.cookies = drive.cookies;
    options.headers = drive::current::formPostHeaders(drive.base, drive.referer());
    return net::webRequest(url, options);
}

json parsed(const Text& answer) {
    return json::parse(answer, nullptr, false);
}

long long errnoOf(const Text& answer) {
    return drive::answerErrno(answer).value_or(-1);
}

bool isDirEntry(const json& entry) {
    const auto isdir = entry.find("isdir");
    if (isdir == entry.end()) return false;
    return *isdir == 1 || *isdir == "1" || *isdir == true;
}

enum class Presence { Present, Absent, Unknown };

// Whether parent (UTF-8, "/" or "/a") holds a folder of exactly this name.
Presence folderPresence(const Drive& drive, const std::string& parent, const std::string& name) {
    for (int page = 1; page <= kMostListPages; ++page) {
        const Text body =
            get(drive, drive::current::listFolderAddress(drive.base, drive.token, parent, page, kListPage));
        const json answer = parsed(body);
        const long long code = errnoOf(body);
        // -9: the parent itself is missing, so nothing below it exists yet.
        if (code == -9) return Presence::Absent;
        if (code != 0 || !answer.contains("list") || !answer["list"].is_array()) return Presence::Unknown;
        for (const json& entry : answer["list"]) {
            if (!entry.is_object() || !isDirEntry(entry)) continue;
            const auto filename = entry.find("server_filename");
            if (filename != entry.end() && filename->is_string() && filename->get<std::string>() == name)
                return Presence::Present;
        }
        if (answer["list"].size() < static_cast<size_t>(kListPage)) return Presence::Absent;
    }
    return Presence::Unknown;
}

// The day folder, one level at a time: found, created, or not to be had.
LoginResult prepareFolder(const Drive& drive, const std::string& path) {
    bool created = false;
    std::string parent = "/";
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        const std::string level = (parent == "/" ? "" : parent) + "/" + name;
        start = end + 1;
        if (name.empty()) continue;
        const Presence presence = folderPresence(drive, parent, name);
        // A listing that could not be read gives no right to create: if the folder is there,
        // the drive would answer with a renamed copy.
        if (presence == Presence::Unknown) return LoginResult::FolderNotCreated;
        if (presence == Presence::Absent) {
            const Text body = post(drive, drive::current::createFolderAddress(drive.base, drive.token),
                                   drive::current::createFolderBody(level));
            const json answer = parsed(body);
            if (errnoOf(body) != 0) return LoginResult::FolderNotCreated;
            // Another path in the answer is a renamed copy: the folder was there after all.
            const auto made = answer.find("path");
            if (made != answer.end() && made->is_string() && made->get<std::string>() == level)
                created = true;
        }
        parent = level;
    }
    return created ? LoginResult::FolderCreated : LoginResult::FolderFound;
}

// The browser's cookies for the drive with each name once. The drive refuses two STOKENs in
// one request (-6 everywhere), and the store may hold one for the drive's host beside one for
// its parent domain: the host's own is the one the parent domain lacks.
Text driveCookies(net::CookieStore& store, const platform::Settings& settings) {
    const Text address = driveStoreAddress(settings);
    const Text cookies = net::readBrowserCookies(store, address);
    const Text host = textBetween(platform::hostOf(settings.driveBase) + ":", "", ":");
    const Text domain = net::cookieDomainOf(address);
    // An address by number, or a drive on the domain itself, has no parent domain's cookies.
    const bool numeric = host.find_first_not_of("0123456789.") == Text::npos;
    if (numeric || domain.empty() || host == domain) return net::oneCookieEach(cookies);
    const Text scheme = textBetween(address, "", "://");
    return net::oneCookieEach(cookies, net::readBrowserCookies(store, scheme + "://" + domain + "/"));
}

}  // namespace

Text bdstokenFromTemplateVariable(const Text& answer) {
    const json parsedAnswer = parsed(answer);
    if (errnoOf(answer) != 0 || !parsedAnswer.contains("result") || !parsedAnswer["result"].is_object())
        return {};
    const json& result = parsedAnswer["result"];
    const auto token = result.find("bdstoken");
    if (token == result.end() || !token->is_string()) return {};
    return token->get<std::string>();
}

LoginOutcome confirmCurrentLogin(net::CookieStore& store, const platform::Settings& settings,
                                 Account& account, std::optional<Clock::time_point> now,
                                 const std::function<void()>& signedIn) {
    const Text cookies = driveCookies(store, settings);
    if (!holdsSignInCookie(cookies)) {
        account.setCookies(cookies);
        return {LoginResult::NoSignInCookie, {}};
    }
    // Without STOKEN every transfer would answer -6: the account does not count as signed in.
    if (net::cookieValueOf(cookies, "STOKEN").empty()) {
        account.setCookies({});
        return {LoginResult::NoStoken, {}};
    }
    account.setCookies(cookies);
    if (signedIn) signedIn();

    Drive drive{settings.driveBase, cookies, {}};
    drive.token =
        bdstokenFromTemplateVariable(get(drive, drive::current::templateVariableAddress(drive.base)));
    if (drive.token.empty())
        drive.token =
            textBetween(get(drive, drive::classic::accountHomeAddress(drive.base)), "\"bdstoken\":\"", "\"");
    account.setBdstoken(drive.token);

    const Text folder = "rorav_" + formatMonthDay(3, now.value_or(Clock::now()));
    const LoginResult result = prepareFolder(drive, toUtf8("/" + folder));
    if (result == LoginResult::FolderNotCreated) return {result, "apps"};
    return {result, folder};
}

}  // namespace tarv::session
