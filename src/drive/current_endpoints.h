#pragma once

#include <vector>

#include "text/text.h"

// The addresses and header blocks of the drive's web client as it answers today, beside the
// classic ones. base is scheme://host[:port] of the drive without a trailing slash. Values go
// into addresses as given: the caller encodes what needs it.
namespace tarv::drive::current {

// The share page's user agent when the settings name none. Peers disagree on which agent
// the drive serves the real page to; the netdisk client's agent is the newest report.
inline constexpr char kDefaultShareUserAgent[] =
    "netdisk;P2SP;3.0.0.8;netdisk;11.12.3;ANG-AN00;android-android;10.0;JSbridge4.4.0;jointBridge;1.1.0;";

// The account's token, as a JSON answer.
Text templateVariableAddress(const Text& base);
// The entries of one folder of the account (folder "/" or "/a/b" in UTF-8, not encoded), page
// by page from 1.
Text listFolderAddress(const Text& base, const Text& bdstoken, const Text& folder, int page, int perPage);
// Creates one folder; createFolderBody names it by its whole path ("/a/b" in UTF-8, not encoded).
Text createFolderAddress(const Text& base, const Text& bdstoken);
Text createFolderBody(const Text& path);

// A share's page by its short id ("1" and the rest).
Text sharePageAddress(const Text& base, const Text& shortId);
// Where a password share's page sends a visitor who has not unlocked it.
Text initPageAddress(const Text& base, const Text& surl);
// The password check; surl is the short id without its leading "1".
Text verifyAddress(const Text& base, const Text& surl, const Text& timestamp, const Text& bdstoken);
Text verifyBody(const Text& code);
// One page (from 1) of a share's top-level entries: by short id without its "1", or, for a
// share known only by its ids, by shareid and the sharer's uk. sekey, once the share was
// unlocked, is its randsk (not encoded); empty for an open share.
Text shareListAddress(const Text& base, const Text& surl, int page, const Text& sekey = {});
Text shareListByIdAddress(const Text& base, const Text& shareid, const Text& shareUk, int page,
                          const Text& sekey = {});
inline constexpr int kShareListPage = 100;
// Copies entries of the share of fromUk into the account of bdstoken; transferBody names
// them by fs_id (decimal digits as the page wrote them) and the folder ("/x", UTF-8). ondup
// ("newcopy", "overwrite") goes only when given: without it the drive says a name exists.
Text transferAddress(const Text& base, const Text& shareid, const Text& fromUk, const Text& bdstoken,
                     const Text& sekey = {}, const Text& ondup = {});
Text transferBody(const std::vector<Text>& fsIds, const Text& folderUtf8);
// The state of an asynchronous transfer, named with the share and the account it came from.
Text taskQueryAddress(const Text& base, const Text& taskId, const Text& shareid, const Text& fromUk,
                      const Text& bdstoken);

// Header blocks, each line ended by CR LF.
// The share page as a browser (or the netdisk client) reads it, coming from the drive's home.
Text sharePageHeaders(const Text& base, const Text& userAgent);
// A form post of the web client (verify, transfer, create) with the page it came from.
Text formPostHeaders(const Text& base, const Text& referer);
// A JSON read of the web client (template variable, lists, task state).
Text jsonReadHeaders(const Text& referer);

}  // namespace tarv::drive::current
