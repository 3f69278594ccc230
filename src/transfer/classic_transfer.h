#pragma once

#include <vector>

#include "text/text.h"
#include "transfer/drive_protocol.h"

// The drive as its old web client spoke to it: a link without a code is its page and one
// transfer; a link with one (链接: URL 密码: PWD) is opened as a browser opens it, unlocked,
// and transferred with the share's password cookie. Its answers and texts stay as they were.
namespace tarv::transfer {

// What one classic transfer did, for the retry policy: the names the share's files take in
// the folder (once the share was read) and whether the transfer request itself went out.
struct TransferTrace {
    std::vector<Text> files;
    bool posted = false;
};

// Transfers the share behind one list cell into folder and returns the drive's answer (or one
// of the early answers of the protected way). The cell's link and code are those the link
// reader finds; a cell with a code, or one that mentions "密码", takes the protected way.
// detail, when given, receives why the answer is what it is, for the user (see
// answerDetail); empty for a success.
Text transferClassicShare(const TransferSession& session, const Text& cell, const Text& folder,
                          Text* detail = nullptr, TransferTrace* trace = nullptr);

// The classic reading of one of those answers.
TransferOutcome classicOutcomeOf(const Text& answer);

// True when the answer reports success; the runner's counters use the same test.
bool isTransferSuccess(const Text& answer);
// "√转存成功", or "×" and what went wrong, for the list's 转存状态 column: the message of the
// answer's errno, one of the program's own answers ("×文件不存在"), "×" for an empty answer,
// "×转存错误" for a body that is none of these (an error page is never shown whole).
Text transferStatusText(const Text& answer);
// The message for a drive errno code as the answer writes it; empty for codes without one.
Text errnoMessage(const Text& code);

// The pieces of the protocol, for the tests and the benchmark.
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
