#include "transfer/classic_transfer.h"

#include <algorithm>
#include <utility>

#include "drive/classic_endpoints.h"
#include "drive/classic_headers.h"
#include "drive/drive_answers.h"
#include "drive/share_link_reader.h"
#include "net/cookie_text.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/percent_encoding.h"
#include "text/text_ops.h"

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
    const Text said = detailJoined("HTTP " + std::to_string(answer.result.status),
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

namespace {

// What a classic transfer knows once it has read its share: the ids and the path the transfer
// names and the password cookie it sends them with; or the early answer that ends the row.
struct ReadShare {
    Text answer;  // the early answer; empty when the transfer can go
    Text why;     // its detail
    Text shareid;
    Text uk;
    Text path;
    Text verifyCookies;  // the protected way's
    net::RequestResult pageRead;
    std::vector<Text> files;
    bool protectedShare = false;
};

// 链接:URL 密码:PWD: the link opened as a browser opens it, then the password check and the
// unlocked page, which names the shared file's path.
ReadShare readProtectedShare(const Drive& drive, const Text& cell) {
    ReadShare read;
    read.protectedShare = true;
    const ShareLink share = parseProtectedLink(cell);
    Text shareCookies;
    LinkAnswer linkAnswer;
    const InitPage init = openProtectedLink(drive, share.url, shareCookies, linkAnswer);
    if (init.address.empty() || init.shareid.empty() || init.uk.empty()) {
        read.answer = TXT("文件不存在");
        read.why = withReason(read.answer, missingRedirectReason(share.url, linkAnswer));
        return read;
    }
    net::RequestResult verified;
    const Text verifyAnswer =
        verifyPassword(drive, init, share.password, shareCookies, read.verifyCookies, verified);
    if (contains(verifyAnswer, "-62")) {
        read.answer = TXT("要输入验证码");
        read.why = withReason(read.answer, answerDetail(verifyAnswer, verified));
        return read;
    }
    // A right password sets the share's BDCLND cookie; a wrong one sets none.
    if (read.verifyCookies.empty()) {
        read.answer = TXT("密码有问题");
        const Text said = answerDetail(verifyAnswer, verified);
        read.why = withReason(read.answer, said.empty() ? TXT("网盘没有给出提取码的 cookie") : said);
        return read;
    }
    const Text page = readUnlockedPage(drive, init, read.verifyCookies, read.pageRead);
    read.shareid = init.shareid;
    read.uk = init.uk;
    read.path = sharedFilePath(page);
    // The folder listing names the file as the page means it, not as the body spells it.
    if (!read.path.empty()) read.files = {fileNameOf(sharedFilePathDecoded(page))};
    return read;
}

// A link without password: its page, sent with the account's default headers. A page that
// names no share gets no transfer: the answer is then "转存错误" and the detail says why.
ReadShare readOpenShare(const TransferSession& session, const Text& cell) {
    ReadShare read;
    net::RequestOptions pageRequest;
    pageRequest.headers = session.account.defaultHeaders();
    pageRequest.result = &read.pageRead;
    const Text page = requestText(cell, pageRequest);
    // The page's data holds the share's ids as JSON numbers.
    const Text shareid = textBetween(page, "shareid\":", ",");
    const Text uk = textBetween(page, "\"uk\":", ",");
    read.path = sharedFilePath(page);
    // A transfer without the share's ids would ask the drive for nothing it could do, or
    // for whatever it makes of an empty id: an id goes into an address only as a number.
    if (digitsOnly(shareid).empty() || digitsOnly(uk).empty()) {
        read.answer = TXT("转存错误");
        read.why = detailJoined(TXT("分享页里没有分享号"), sharePageTrouble(read.pageRead, read.path));
        return read;
    }
    read.shareid = shareid;
    read.uk = uk;
    if (!read.path.empty()) read.files = {fileNameOf(sharedFilePathDecoded(page))};
    return read;
}

// Signs out of the drive in the browser and reads the cell's share the way its form asks.
ReadShare readShareOf(const TransferSession& session, const Drive& drive, const Text& cell) {
    clearDriveCookies(session.cookies, drive);
    const Text form = cellForTransfer(cell, session.settings.driveBase);
    if (contains(form, TXT("密码"))) return readProtectedShare(drive, form);
    return readOpenShare(session, form);
}

Text sendTransfer(const TransferSession& session, const Drive& drive, const ReadShare& read,
                  const Text& folder, Text& why) {
    const Text body = transferBody(read.path, folder, read.protectedShare);
    const Text url = transferUrl(drive, read.shareid, read.uk, session.account.bdstoken());
    net::RequestOptions request;
    request.usePost = true;
    request.bodyText = body;
    if (read.protectedShare) {
        // Merge and take in one step, so this transfer sends the password cookie of its own
        // verify answer even while other protected transfers merge theirs.
        session.account.updateCookies([&](const Text& old) {
            request.cookies = mergeShareCookie(old, read.verifyCookies);
            return request.cookies;
        });
        request.headers = drive::classic::protectedTransferHeaders(drive.base, drive.host);
    } else {
        request.cookies = session.account.cookies();
        request.headers = session.account.defaultHeaders();
    }
    net::RequestResult transferred;
    request.result = &transferred;
    Text answer = requestText(url, request);
    why = isTransferSuccess(answer)
              ? Text()
              : detailJoined(answerDetail(answer, transferred), sharePageTrouble(read.pageRead, read.path));
    return answer;
}

}  // namespace

Text transferClassicShare(const TransferSession& session, const Text& cell, const Text& folder, Text* detail,
                          TransferTrace* trace) {
    TransferTrace untraced;
    TransferTrace& traced = trace ? *trace : untraced;
    Text unused;
    Text& why = detail ? *detail : unused;
    const Drive drive = driveOf(session.settings);
    const ReadShare read = readShareOf(session, drive, cell);
    traced = {read.files, false};
    if (!read.answer.empty()) {
        why = read.why;
        return read.answer;
    }
    traced.posted = true;
    return sendTransfer(session, drive, read, folder, why);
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

Text errnoMessage(const Text& code) {
    if (code == "12") return TXT("文件已存在");
    for (const char* failed : {"", "2", "3", "-6", "-3", "-9", "-62"})
        if (code == failed) return TXT("转存错误");
    return {};
}

namespace {

// The classic table's texts, by which of them an answer gets.
enum ClassicWord : std::uint8_t {
    kNoWord,
    kSucceeded,
    kExists,
    kFailed,
    kBare,
    kNotFound,
    kCaptcha,
    kWrongCode
};

ClassicWord classicWordOf(const Text& answer) {
    if (isTransferSuccess(answer)) return kSucceeded;
    if (contains(answer, "errno")) {
        const Text message = errnoMessage(errnoCode(answer));
        if (message.empty()) return kBare;
        return message == TXT("文件已存在") ? kExists : kFailed;
    }
    if (answer.empty()) return kBare;
    if (answer == TXT("文件不存在")) return kNotFound;
    if (answer == TXT("要输入验证码")) return kCaptcha;
    if (answer == TXT("密码有问题")) return kWrongCode;
    return kFailed;
}

const Text& classicWordText(std::uint8_t word) {
    switch (word) {
        case kSucceeded:
            return TXT("√转存成功");
        case kExists:
            return TXT("×文件已存在");
        case kBare:
            return TXT("×");
        case kNotFound:
            return TXT("×文件不存在");
        case kCaptcha:
            return TXT("×要输入验证码");
        case kWrongCode:
            return TXT("×密码有问题");
        default:
            return TXT("×转存错误");
    }
}

class ClassicProtocol final : public DriveProtocol {
  public:
    std::string_view name() const override { return "classic"; }

    session::LoginOutcome signIn(net::CookieStore& cookies, const platform::Settings& settings,
                                 session::Account& account, std::optional<session::Clock::time_point> now,
                                 const std::function<void()>& signedIn) const override {
        return session::confirmClassicLogin(cookies, settings, account, now, signedIn);
    }

    TransferOutcome readShare(const TransferSession& session, const Text& cell) const override {
        const ReadShare read = readShareOf(session, driveOf(session.settings), cell);
        if (!read.answer.empty()) {
            TransferOutcome outcome = classicOutcomeOf(read.answer);
            outcome.detail = read.why;
            return outcome;
        }
        TransferOutcome outcome;
        outcome.files = read.files;
        outcome.what = read.path.empty() ? Happened::Unanswered : Happened::Done;
        outcome.detail = sharePageTrouble(read.pageRead, read.path);
        return outcome;
    }

    TransferOutcome transferShare(const TransferSession& session, const Text& cell, const Text& folder,
                                  const Waiting&) const override {
        Text detail;
        TransferTrace trace;
        const Text answer = transferClassicShare(session, cell, folder, &detail, &trace);
        TransferOutcome outcome = classicOutcomeOf(answer);
        outcome.detail = std::move(detail);
        outcome.files = std::move(trace.files);
        outcome.posted = trace.posted;
        return outcome;
    }

    std::optional<FolderPage> listFolderPage(const TransferSession& session, const Text& folder,
                                             int page) const override {
        return readFolderPage(
            session, drive::classic::folderListAddress(session.settings.driveBase, session.account.bdstoken(),
                                                       percentEncode(toUtf8("/" + folder)), page));
    }

    std::optional<std::string> createFolder(const TransferSession& session, const Text& path) const override {
        net::RequestOptions request;
        request.usePost = true;
        request.bodyText = drive::classic::createFolderPathBody(toUtf8("/" + path));
        request.cookies = session.account.cookies();
        request.headers = session.account.defaultHeaders();
        return createdFolderPath(net::webRequest(
            drive::classic::createFolderAddress(session.settings.driveBase, session.account.bdstoken()),
            request));
    }

    MadeShare createShare(const TransferSession& session, const Text& fsId, int period,
                          const Text& code) const override {
        return postShareSet(session, session.account.defaultHeaders(), fsId, period, code);
    }

    Text statusText(const TransferOutcome& outcome) const override {
        if (outcome.word != kNoWord) return classicWordText(outcome.word);
        return outcome.emptyAnswer ? TXT("×") : TXT("×转存错误");
    }
};

}  // namespace

TransferOutcome classicOutcomeOf(const Text& answer) {
    TransferOutcome outcome;
    outcome.emptyAnswer = answer.empty();
    const ClassicWord word = classicWordOf(answer);
    // An answer that is neither the drive's nor one of the protocol's own says nothing: the
    // row then names how its last exchange failed.
    const bool said = isTransferSuccess(answer) || contains(answer, "errno") || isOwnAnswer(answer);
    outcome.word = said ? word : kNoWord;
    outcome.driveErrno = drive::answerErrno(toUtf8(answer));
    if (isTransferSuccess(answer)) {
        outcome.what = Happened::Done;
    } else if (outcome.driveErrno) {
        outcome.what = drive::happenedOfErrno(*outcome.driveErrno);
        // 4 with the list of duplicated files is "already there"; alone it is the drive's timeout.
        if (*outcome.driveErrno == 4 && contains(answer, "duplicated")) outcome.what = Happened::Exists;
    } else if (word == kCaptcha) {
        outcome.what = Happened::Captcha;
    }
    return outcome;
}

Text transferStatusText(const Text& answer) {
    return classicWordText(classicWordOf(answer));
}

std::unique_ptr<DriveProtocol> classicProtocol() {
    return std::make_unique<ClassicProtocol>();
}

}  // namespace tarv::transfer
