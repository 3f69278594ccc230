#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace tarv::net {
class CookieStore;
class Network;
struct RequestResult;
}  // namespace tarv::net
namespace tarv::platform {
struct Settings;
}
namespace tarv::session {
class Account;
}

namespace tarv::transfer {

// What every transfer reads: where the drive is, the browser's cookie store (signed out of
// the drive before each share) and the signed-in account.
struct TransferSession {
    const platform::Settings& settings;
    net::CookieStore& cookies;
    session::Account& account;
    const net::Network* network = nullptr;
};

// Transfers the share behind one list cell into the signed-in account's drive, into
// folder, and returns the drive's answer (or one of the early answers of
// the protected way). The cell's link and code are those the link reader finds; a cell with
// a code, or one that mentions "密码", takes the protected way. Blocks until the last answer
// is in; safe on many threads at once. detail, when given, receives why the answer is what
// it is, for the user (see answerDetail); empty for a success.
// What one transfer did, for the retry policy, whichever protocol made it: the names the
// share's files take in the folder (once the share was read) and whether the transfer
// request itself went out.
struct TransferTrace {
    std::vector<Text> files;
    bool posted = false;
};

Text transferShare(const TransferSession& session, const Text& link, const Text& folder,
                   Text* detail = nullptr, TransferTrace* trace = nullptr);
// 链接:URL 密码:PWD — unlocks the share with its password first (six requests). Returns
// "文件不存在", "要输入验证码" or "密码有问题" when it cannot get that far; the detail then
// starts with that answer and says what the drive or the network did.
Text transferProtectedShare(const TransferSession& session, const Text& link, const Text& folder,
                            Text* detail = nullptr, TransferTrace* trace = nullptr);
// A link without password (two requests), sent with the account's default headers. A page
// that names no share gets no transfer: the answer is then "转存错误" and the detail says why.
Text transferOpenShare(const TransferSession& session, const Text& link, const Text& folder,
                       Text* detail = nullptr, TransferTrace* trace = nullptr);

// What a drive answer and its exchange tell the user beyond the status text: "errno -9" with
// the answer's show_msg or errmsg after "：" when it has one, why the request failed (the
// network failure's name with the transport's words, an HTTP error status), both joined by
// "，". An answer that is no drive answer adds a few of its words: "HTTP 500：Internal Server
// Error", "网盘的回答读不出：…". Empty for a success.
Text answerDetail(const Text& answer, const net::RequestResult& result);

// The answers of the current protocol's own, for the rows where no drive answer decides:
// each has its own text, which is what transferShare returns for it (the detail says why).
// Where the drive answered, transferShare returns the drive's JSON answer instead; where
// nothing answered, an empty text, as the classic protocol does.
enum class ProfileAnswer {
    NoLink,          // the cell holds no share link of the drive
    NotSignedIn,     // the account lacks BDUSS, STOKEN or its token
    LoginPage,       // the share page sent the visitor to a sign-in page (its user agent)
    PageUnreadable,  // the share page held neither share data nor an error page
    ShareGone,       // the share page says the share is gone
    CodeNeeded,      // a password share, and the cell gives no code
    StillLocked,     // unlocked, yet the page still asks for the code
    TaskFailed,      // the drive's asynchronous transfer ended as failed
    TaskTimedOut,    // it did not end within the overall limit
};
const Text& profileAnswerText(ProfileAnswer answer);
// Which of them an answer is; nothing for a drive answer or an empty one.
std::optional<ProfileAnswer> profileAnswerOf(const Text& answer);

// The 转存状态 text of an answer under the settings' protocol: transferStatusText for the
// classic one, the current protocol's table (with the drive's show_msg) for the other.
Text transferStatusText(const Text& answer, const platform::Settings& settings);

// The 转存状态 of a try that ended on answer, its last exchange being last: the protocol's
// status where an answer of the drive, or one of the program's own, says what happened; else
// "×转存错误：" and the kind of failure: the network failure's name ("连接被拒绝"), "HTTP 500",
// 网盘的回答读不出 or 网盘的回答是空的. Never the answer's body.
Text tryStatusText(const Text& answer, const net::RequestResult& last, const platform::Settings& settings);

// True when the answer reports success; the runner's counters use the same test.
bool isTransferSuccess(const Text& answer);
// "√转存成功", or "×" and what went wrong, for the list's 转存状态 column: the message of the
// answer's errno, one of the program's own answers ("×文件不存在"), "×" for an empty answer,
// "×转存错误" for a body that is none of these (an error page is never shown whole).
Text transferStatusText(const Text& answer);
// The message for a drive errno code; empty for codes without one.
Text errnoMessage(const Text& code);

// Milliseconds of the local clock counted from 1970-01-01 08:00 local, with random
// milliseconds, as decimal text (the verify request's "t").
Text transferTimestamp();

// The pieces of the protocol, for the runner's tests and the benchmark.
struct ShareLink {
    Text url;
    Text password;
};
// Cell text of the form "链接: URL 密码: PWD", spaces of either width anywhere.
ShareLink parseProtectedLink(const Text& cell);
// "filelist=[…]&path=/folder", percent-encoded as the drive's web client sends it. "&" and
// "=" inside the path or folder stay encoded so they cannot split the body. Only the
// protected way sends "@" unencoded.
Text transferBody(const Text& path, const Text& folder, bool protectedShare);
// The account's cookies with the share password cookie of a verify answer put in place of
// the previous BDCLND pair, or in front when there is none.
Text mergeShareCookie(const Text& loginCookies, const Text& verifyCookies);
// The file path from a share page's embedded data, as the transfer body sends it (the page's
// escapes of code 0xFF and above decoded, its backslashes dropped); empty when the markers
// are missing.
Text sharedFilePath(const Text& page);
// The same path as the drive's folder listing names it: the page's JSON string with every
// escape decoded. Empty when the markers are missing.
Text sharedFilePathDecoded(const Text& page);

}  // namespace tarv::transfer
