#include "transfer/transfer_protocol.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

#include "drive/classic_endpoints.h"
#include "drive/classic_headers.h"
#include "drive/share_link_reader.h"
#include "net/cookie_text.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/json_object.h"
#include "text/percent_encoding.h"
#include "text/text_ops.h"
#include "transfer/current_transfer.h"

namespace tarv::transfer {

namespace {

bool contains(const Text& text, std::string_view needle) {
    return findText(text, needle) > 0;
}

// A page or an answer as text: its bytes up to the first zero byte, read as UTF-8 where
// they are UTF-8 (the drive serves UTF-8), so the path goes back to UTF-8 unchanged.
Text asText(const Bytes& body) {
    return pageToText(valueToText(body));
}

// Where the drive is: its base address ("https://pan.baidu.com", or the emulator's) takes
// the place of the scheme and host everywhere, and Host lines carry its host and port.
struct Drive {
    std::string base;
    std::string host;
};

Drive driveOf(const platform::Settings& settings) {
    std::string base = settings.driveBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return {base, platform::hostOf(base)};
}

bool isNumericHost(const std::string& host) {
    const std::string name = host.substr(0, host.find(':'));
    if (name.empty() || name.front() == '[') return true;
    return name.find_first_not_of("0123456789.") == std::string::npos;
}

// The browser signs out of the drive before every share: the share pages must not see the
// account's cookies from the browser, only the ones each request is given.
// The store is asked with the base's own scheme, as the sign-in reads it, so an https drive's
// Secure cookies go too.
void clearDriveCookies(net::CookieStore& cookies, const Drive& drive) {
    net::clearBrowserCookies(cookies, drive.base + "/");
    const auto dot = drive.host.find('.');
    // A numeric address has no parent domain to clear.
    if (dot != std::string::npos && !isNumericHost(drive.host)) {
        const auto schemeEnd = drive.base.find("://");
        const std::string scheme =
            schemeEnd == std::string::npos ? "http://" : drive.base.substr(0, schemeEnd + 3);
        net::clearBrowserCookies(cookies, scheme + drive.host.substr(dot + 1) + "/");
    }
}

Text transferUrl(const Drive& drive, const Text& shareid, const Text& uk, const Text& bdstoken) {
    return drive::classic::transferAddress(drive.base, shareid, uk, bdstoken, makeLogId());
}

// One part of the body as UTF-8, encoded as the drive's web client encodes it. The
// separators of the body itself are written by the caller; an "=" or "&" in here stays
// encoded.
Text encodeBodyPart(const Text& part, bool protectedShare) {
    static constexpr PercentEncoding kOpenWay{true, "-._*()", true};
    static constexpr PercentEncoding kProtectedWay{true, "-._*()@", true};
    return percentEncode(toUtf8(part), protectedShare ? kProtectedWay : kOpenWay);
}

Text requestText(const Text& url, const net::RequestOptions& options) {
    return asText(net::webRequest(url, options));
}

Text errnoCode(const Text& answer) {
    Text code = textBetween(answer, "errno\":", ",");
    if (code.empty()) code = textBetween(answer, "errno\":", "}");
    return code;
}

// The drive's own words for a failure, where its JSON answer has them.
Text driveMessage(const Text& answer) {
    JsonObject json;
    if (!json.parse(answer)) return {};
    for (const char* key : {"show_msg", "errmsg", "err_msg"}) {
        Text message = trimBoth(json.getValue(key));
        if (!message.empty()) return message;
    }
    return {};
}

Text joined(const Text& first, const Text& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + TXT("，") + second;
}

// An early answer with what led to it: "文件不存在：HTTP 404".
Text withReason(const Text& answer, const Text& reason) {
    return reason.empty() ? answer : answer + TXT("：") + reason;
}

// Digits only, else empty: an id read from a page goes into an address only as a number.
Text digitsOnly(const Text& value) {
    if (value.empty() || value.find_first_not_of("0123456789") != Text::npos) return {};
    return value;
}

// The last part of a drive path: the name the file takes in the target folder.
Text fileNameOf(const Text& path) {
    const auto slash = path.rfind('/');
    return slash == Text::npos ? path : path.substr(slash + 1);
}

// The answers the classic ways give of their own, where they could not get as far as the
// transfer.
bool isOwnAnswer(const Text& answer) {
    for (const Text* own : {&TXT("文件不存在"), &TXT("要输入验证码"), &TXT("密码有问题"), &TXT("转存错误")})
        if (answer == *own) return true;
    return false;
}

// What went wrong with the share page a transfer reads its file path from; the drive's
// answer to the transfer alone would not say.
Text sharePageTrouble(const net::RequestResult& result, const Text& path) {
    const Text failure = net::requestFailureDetail(result);
    if (!failure.empty()) return TXT("分享页：") + failure;
    if (path.empty()) return TXT("分享页里没有文件路径");
    return {};
}

}  // namespace

namespace {

// The cell in one of the two forms the ways read. A cell already in one of them goes on as
// it is, so its requests stay exactly what they were; any other form the link reader
// understands is rewritten into one. The protected form's reading takes the last 密码 of the
// cell and all before it as the address, so it is kept only where the link reader agrees:
// a code written after another site's link is not this share's.
Text cellForTransfer(const Text& cell, const std::string& driveBase) {
    const auto found = drive::readShareLinks(cell, driveBase);
    if (found.empty()) return cell;
    const drive::FoundShareLink& share = found.front();
    if (contains(cell, TXT("密码"))) {
        const ShareLink parsed = parseProtectedLink(cell);
        const auto url = drive::readShareLinks(parsed.url, driveBase);
        const bool urlRead = url.size() == 1 && url[0].written == parsed.url;
        if (urlRead && (share.code.empty() || share.code == parsed.password)) return cell;
    } else if (share.code.empty() && share.written == cell) {
        return cell;
    }
    if (share.code.empty()) return share.link;
    return TXT("链接: ") + share.link + TXT(" 密码: ") + share.code;
}

}  // namespace

Text transferShare(const TransferSession& session, const Text& link, const Text& folder, Text* detail,
                   TransferTrace* trace) {
    if (platform::usesCurrentProtocol(session.settings)) {
        if (trace) *trace = {};
        return transferCurrentShare(session, link, folder, detail, trace);
    }
    const Text cell = cellForTransfer(link, session.settings.driveBase);
    if (contains(cell, TXT("密码"))) return transferProtectedShare(session, cell, folder, detail, trace);
    return transferOpenShare(session, cell, folder, detail, trace);
}

Text answerDetail(const Text& answer, const net::RequestResult& result) {
    if (isTransferSuccess(answer)) return {};
    Text said;
    if (contains(answer, "errno")) {
        const Text code = errnoCode(answer);
        said = code.empty() ? Text("errno") : "errno " + code;
        said = withReason(said, driveMessage(answer));
    }
    Text detail = joined(said, net::requestFailureDetail(result));
    if (answer.empty()) return detail.empty() ? TXT("网盘的回答是空的") : detail;
    if (said.empty()) {
        // No drive answer: an error page, a garbled answer. The status says only its kind;
        // a few of its words say the rest.
        const Text words = textExcerpt(answer);
        detail = result.status >= 400 || !result.error.empty()
                     ? withReason(detail, words)
                     : joined(detail, withReason(TXT("网盘的回答读不出"), words));
    }
    return detail;
}

ShareLink parseProtectedLink(const Text& cell) {
    Text text = removeSpaces(cell);
    text = replaceText(text, TXT("链接:"));
    text = replaceText(text, TXT("下载"));
    text = replaceText(text, TXT("密码:"), "|");
    return {textBeforeFirst(text, "|"), textAfterLast(text, "|")};
}

namespace {

// What the share link's redirect names: its init page and the share's ids.
struct InitPage {
    Text address;
    Text shareid;
    Text uk;
};

// What the share link answered instead of the redirect, to tell the user why.
struct LinkAnswer {
    net::RequestResult result;
    Text page;
};

// Why a share link gave no redirect: what failed, or what its page says.
Text missingRedirectReason(const Text& url, const LinkAnswer& answer) {
    if (url.empty()) return TXT("单元格里没有分享地址");
    Text failure = net::requestFailureDetail(answer.result);
    if (!failure.empty()) return failure;
    const Text said = joined("HTTP " + std::to_string(answer.result.status),
                             trimBoth(textBetween(answer.page, "<title>", "</title>")));
    return TXT("分享链接没有转向提取码页（") + said + TXT("）");
}

// The share link as a browser opens it: once for the share's cookies, then twice with
// them as the page's own requests (the second answers with the redirect to the init page).
InitPage openProtectedLink(const Drive& drive, const Text& url, Text& shareCookies, LinkAnswer& answer) {
    {
        net::RequestOptions request;
        request.noRedirect = true;
        request.responseCookies = &shareCookies;
        net::webRequest(url, request);
    }
    Text redirectHeaders;
    {
        net::RequestOptions request;
        request.cookies = shareCookies;
        request.headers = drive::classic::sharePageHeaders(drive.host, true);
        request.noRedirect = true;
        request.responseHeaders = &redirectHeaders;
        request.result = &answer.result;
        answer.page = asText(net::webRequest(url, request));
    }
    // A protected share answers with a redirect to its init page, which names the share.
    InitPage init{textBetween(redirectHeaders, "Location: ", "\r\n"),
                  textBetween(redirectHeaders, "shareid=", "&"),
                  textBetween(redirectHeaders, "&uk=", "\r\n")};
    if (init.address.empty()) return init;
    net::RequestOptions request;
    request.cookies = shareCookies;
    request.headers = drive::classic::sharePageHeaders(drive.host, false);
    request.noRedirect = true;
    net::webRequest(url, request);
    return init;
}

// The password check: the drive's answer, and in verifyCookies the share's password cookie.
Text verifyPassword(const Drive& drive, const InitPage& init, const Text& password, const Text& shareCookies,
                    Text& verifyCookies, net::RequestResult& result) {
    net::RequestOptions request;
    request.usePost = true;
    request.bodyText = drive::classic::verifyBody(password);
    request.cookies = shareCookies;
    request.headers = drive::classic::verifyHeaders(drive.base, drive.host, init.address);
    request.noRedirect = true;
    request.responseCookies = &verifyCookies;
    request.result = &result;
    return requestText(drive::classic::verifyAddress(drive.base, init.address, transferTimestamp()), request);
}

// The unlocked init page, which names the shared file's path.
Text readUnlockedPage(const Drive& drive, const InitPage& init, const Text& verifyCookies,
                      net::RequestResult& result) {
    net::RequestOptions request;
    request.result = &result;
    request.cookies = verifyCookies;
    request.headers = drive::classic::verifyHeaders(drive.base, drive.host, drive::classic::kInitPageReferer);
    return requestText(init.address, request);
}

}  // namespace

Text transferProtectedShare(const TransferSession& session, const Text& link, const Text& folder,
                            Text* detail, TransferTrace* trace) {
    TransferTrace untraced;
    TransferTrace& traced = trace ? *trace : untraced;
    traced = {};
    Text unused;
    Text& why = detail ? *detail : unused;
    why.clear();
    const Drive drive = driveOf(session.settings);
    clearDriveCookies(session.cookies, drive);
    const ShareLink share = parseProtectedLink(link);

    Text shareCookies;
    LinkAnswer linkAnswer;
    const InitPage init = openProtectedLink(drive, share.url, shareCookies, linkAnswer);
    if (init.address.empty() || init.shareid.empty() || init.uk.empty()) {
        const Text& missing = TXT("文件不存在");
        why = withReason(missing, missingRedirectReason(share.url, linkAnswer));
        return missing;
    }

    Text verifyCookies;
    net::RequestResult verified;
    const Text verifyAnswer =
        verifyPassword(drive, init, share.password, shareCookies, verifyCookies, verified);
    if (contains(verifyAnswer, "-62")) {
        const Text& pictureCode = TXT("要输入验证码");
        why = withReason(pictureCode, answerDetail(verifyAnswer, verified));
        return pictureCode;
    }
    // A right password sets the share's BDCLND cookie; a wrong one sets none.
    if (verifyCookies.empty()) {
        const Text& wrongPassword = TXT("密码有问题");
        const Text said = answerDetail(verifyAnswer, verified);
        why = withReason(wrongPassword, said.empty() ? TXT("网盘没有给出提取码的 cookie") : said);
        return wrongPassword;
    }

    net::RequestResult pageRead;
    const Text page = readUnlockedPage(drive, init, verifyCookies, pageRead);
    const Text path = sharedFilePath(page);
    // The folder listing names the file as the page means it, not as the body spells it.
    if (!path.empty()) traced.files = {fileNameOf(sharedFilePathDecoded(page))};
    const Text body = transferBody(path, folder, true);
    const Text url = transferUrl(drive, init.shareid, init.uk, session.account.bdstoken());

    // Merge and take in one step, so this transfer sends the password cookie of its own
    // verify answer even while other protected transfers merge theirs.
    Text cookies;
    session.account.updateCookies([&](const Text& old) {
        cookies = mergeShareCookie(old, verifyCookies);
        return cookies;
    });
    net::RequestOptions transferRequest;
    transferRequest.usePost = true;
    transferRequest.bodyText = body;
    transferRequest.cookies = cookies;
    transferRequest.headers = drive::classic::protectedTransferHeaders(drive.base, drive.host);
    net::RequestResult transferred;
    transferRequest.result = &transferred;
    traced.posted = true;
    Text answer = requestText(url, transferRequest);
    if (!isTransferSuccess(answer))
        why = joined(answerDetail(answer, transferred), sharePageTrouble(pageRead, path));
    return answer;
}

Text transferOpenShare(const TransferSession& session, const Text& link, const Text& folder, Text* detail,
                       TransferTrace* trace) {
    TransferTrace untraced;
    TransferTrace& traced = trace ? *trace : untraced;
    traced = {};
    const Drive drive = driveOf(session.settings);
    clearDriveCookies(session.cookies, drive);
    const Text headers = session.account.defaultHeaders();

    net::RequestOptions pageRequest;
    pageRequest.headers = headers;
    net::RequestResult pageRead;
    pageRequest.result = &pageRead;
    const Text page = requestText(link, pageRequest);
    // The page's data holds the share's ids as JSON numbers.
    const Text shareid = textBetween(page, "shareid\":", ",");
    const Text uk = textBetween(page, "\"uk\":", ",");
    const Text path = sharedFilePath(page);
    // A transfer without the share's ids would ask the drive for nothing it could do, or
    // for whatever it makes of an empty id.
    if (digitsOnly(shareid).empty() || digitsOnly(uk).empty()) {
        if (detail) *detail = joined(TXT("分享页里没有分享号"), sharePageTrouble(pageRead, path));
        return TXT("转存错误");
    }
    if (!path.empty()) traced.files = {fileNameOf(sharedFilePathDecoded(page))};
    const Text body = transferBody(path, folder, false);

    net::RequestOptions transferRequest;
    transferRequest.usePost = true;
    transferRequest.bodyText = body;
    transferRequest.cookies = session.account.cookies();
    transferRequest.headers = headers;
    net::RequestResult transferred;
    transferRequest.result = &transferred;
    traced.posted = true;
    Text answer = requestText(transferUrl(drive, shareid, uk, session.account.bdstoken()), transferRequest);
    if (detail)
        *detail = isTransferSuccess(answer)
                      ? Text()
                      : joined(answerDetail(answer, transferred), sharePageTrouble(pageRead, path));
    return answer;
}

Text sharedFilePath(const Text& page) {
    // The page embeds its data as script, every slash escaped with a backslash.
    Text fragment = decodeUnicodeEscapes(textBetween(page, "yunData.setData({", "XDUSS"));
    fragment = replaceText(fragment, "\\");
    return textBetween(fragment, "\"path\":\"", "\"");
}

Text sharedFilePathDecoded(const Text& page) {
    // Read in UTF-8, where no byte of a character looks like a quote or a backslash.
    const std::string fragment = toUtf8(textBetween(page, "yunData.setData({", "XDUSS"));
    constexpr std::string_view kMarker = "\"path\":\"";
    const std::size_t start = fragment.find(kMarker);
    if (start == std::string::npos) return {};
    std::size_t end = start + kMarker.size();
    while (end < fragment.size() && fragment[end] != '"') end += fragment[end] == '\\' ? 2 : 1;
    if (end >= fragment.size()) return {};
    const std::size_t from = start + kMarker.size();
    return decodeJsonEscapes(fromUtf8(std::string_view(fragment).substr(from, end - from)));
}

Text transferBody(const Text& path, const Text& folder, bool protectedShare) {
    Text body = "filelist=" + encodeBodyPart("[\"" + path + "\"]", protectedShare) +
                "&path=" + encodeBodyPart("/" + folder, protectedShare);
    // The middle dot survives the page's unescaping as the letters of its escape.
    return replaceText(body, "u00b7", "%C2%B7");
}

Text mergeShareCookie(const Text& loginCookies, const Text& verifyCookies) {
    if (!contains(loginCookies, "BDCLND=")) return verifyCookies + ";" + loginCookies;
    // A BDCLND pair at the very end has no ";" after it; it is replaced all the same, or
    // every later protected transfer would send a stale password cookie and fail.
    const Text value = textBetween(loginCookies, "BDCLND=", ";");
    if (value.empty() && !contains(loginCookies, "BDCLND=;"))
        return textLeft(loginCookies, findText(loginCookies, "BDCLND=") - 1) + verifyCookies;
    // The verify cookies end in "; " of their own. Put in place of "BDCLND=value;" alone, they
    // would add a space to the blanks after it with every transfer, and a long run's cookie
    // text would grow without end, past what a server takes. The blanks after an entry
    // replaced are kept as the first replacement left them: one beyond the verify cookies' own.
    const Text entry = "BDCLND=" + value + ";";
    Text merged;
    std::size_t from = 0;
    for (std::size_t at; (at = loginCookies.find(entry, from)) != Text::npos;) {
        const std::size_t after = at + entry.size();
        const std::size_t next = std::min(loginCookies.find_first_not_of(' ', after), loginCookies.size());
        merged.append(loginCookies, from, at - from).append(verifyCookies).append(next > after ? " " : "");
        from = next;
    }
    return merged.append(loginCookies, from);
}

bool isTransferSuccess(const Text& answer) {
    return contains(answer, "errno\":0,");
}

Text transferStatusText(const Text& answer) {
    if (isTransferSuccess(answer)) return TXT("√转存成功");
    if (contains(answer, "errno")) return TXT("×") + errnoMessage(errnoCode(answer));
    if (answer.empty() || isOwnAnswer(answer)) return TXT("×") + answer;
    return TXT("×转存错误");
}

Text tryStatusText(const Text& answer, const net::RequestResult& last, const platform::Settings& settings) {
    if (isTransferSuccess(answer) || contains(answer, "errno") || isOwnAnswer(answer) ||
        profileAnswerOf(answer))
        return transferStatusText(answer, settings);
    Text kind = net::requestFailure(last);
    if (kind.empty()) kind = answer.empty() ? TXT("网盘的回答是空的") : TXT("网盘的回答读不出");
    return TXT("×转存错误：") + kind;
}

Text transferStatusText(const Text& answer, const platform::Settings& settings) {
    return platform::usesCurrentProtocol(settings) ? currentStatusText(answer) : transferStatusText(answer);
}

Text errnoMessage(const Text& code) {
    if (code == "12") return TXT("文件已存在");
    for (const char* failed : {"", "2", "3", "-6", "-3", "-9", "-62"})
        if (code == failed) return TXT("转存错误");
    return {};
}

Text transferTimestamp() {
    using namespace std::chrono;
    const std::time_t now = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // Local wall-clock seconds since 1970-01-01 08:00 local: Unix time on a UTC+8 machine.
    const long long seconds = static_cast<long long>(now) + local.tm_gmtoff - 8 * 3600;
    thread_local std::mt19937 random(static_cast<unsigned>(steady_clock::now().time_since_epoch().count()));
    const int milliseconds = std::uniform_int_distribution<int>(0, 999)(random);
    return valueToText(static_cast<double>(seconds) * 1000.0 + milliseconds);
}

}  // namespace tarv::transfer
