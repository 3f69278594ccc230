#pragma once

#include "text/text.h"

// The addresses of the drive's classic web client. base is scheme://host[:port] of the
// drive without a trailing slash. Every value goes into the address as given: the caller
// encodes what needs it, so that ids read from the drive's own pages go back exactly as the
// page wrote them.
namespace tarv::drive::classic {

// The query parameters by which the web client names itself.
inline constexpr char kAppId[] = "250528";
inline constexpr char kChannel[] = "chunlei";
inline constexpr char kClientType[] = "0";
inline constexpr char kWeb[] = "1";

// The mobile share home of a user: first asked for its cookies, then read page by page
// from offset start, kSharesPerPage shares a page.
inline constexpr int kSharesPerPage = 20;
Text shareHomeCookieAddress(const Text& base, const Text& uk);
Text shareHomeAddress(const Text& base, const Text& uk, const Text& start);
// The start of a page of the share home, page counting from 1 (decimal text, as a page
// number is typed).
Text shareHomeStart(const Text& page);
// A share's own page, as the share list keeps it.
Text shareLinkAddress(const Text& base, const Text& shareid, const Text& uk);

// The password check of a protected share, made from the address of its init page.
Text verifyAddress(const Text& base, const Text& initPage, const Text& timestamp);
Text verifyBody(const Text& password);
// Copies the share of user fromUk into the account of bdstoken.
Text transferAddress(const Text& base, const Text& shareid, const Text& fromUk, const Text& bdstoken,
                     const Text& logid);

// The signed-in account's home page, which carries its bdstoken.
Text accountHomeAddress(const Text& base);
// The first hundred entries of the account's root folder, newest first.
Text rootListAddress(const Text& base, const Text& bdstoken);
// The entries of one folder of the account (dir: "/name", percent-encoded by the caller),
// a thousand a page (page counts from 1), as the web client lists a folder it opens.
Text folderListAddress(const Text& base, const Text& bdstoken, const Text& dir, int page = 1);
// Creates a folder in the account's root; createFolderBody names it.
Text createFolderAddress(const Text& base, const Text& bdstoken);
Text createFolderBody(const Text& folder);
// Names a folder at any depth by its whole path ("/a/b" in UTF-8), encoded.
Text createFolderPathBody(const Text& utf8Path);
// Shares one entry of the account's drive: period 0 (for ever), 1, 7, 30 or 365 days; code
// four letters or digits; fsId the entry's fs_id.
Text shareSetAddress(const Text& base, const Text& bdstoken);
Text shareSetBody(int period, const Text& code, const Text& fsId);

// Pages for the user's browser: a user's public share home, the account's drive at a
// folder of its root.
Text userShareHomePage(const Text& base, const Text& uk);
Text ownDrivePage(const Text& base, const Text& folder);

// The share-search site's result page for a keyword; searchBase as base above.
Text shareSearchAddress(const Text& searchBase, const Text& keyword);

}  // namespace tarv::drive::classic
