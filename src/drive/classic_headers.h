#pragma once

#include "text/text.h"

// The header blocks of the drive's classic web client, each line ended by CR LF, byte for
// byte as that client writes them, spacing after the colon included, so that the drive
// sees the client whose answers the readers of its pages expect.
// host is host[:port] of the drive, base its scheme://host[:port].
namespace tarv::drive::classic {

// The drive's mobile pages answer only a mobile browser with their embedded records.
Text mobileBrowserHeaders();
// A desktop browser (QQBrowser on Windows 7): a short share link opened to read its owner.
Text desktopBrowserHeaders();

// The share page of a protected share; its two reads differ in one space only.
Text sharePageHeaders(const Text& host, bool spaceAfterEncoding);
// The password check and the init page after it. The length line is written as the web
// client writes it; the request routine sends the true one.
Text verifyHeaders(const Text& base, const Text& host, const Text& referer);
// The init page is read with the block's placeholder left in its referer; the drive takes it.
inline constexpr char kInitPageReferer[] = "{R}";
// The transfer of a protected share.
Text protectedTransferHeaders(const Text& base, const Text& host);

// The sign-in's account requests, as Internet Explorer of browserVersion.
Text signInHeaders(int browserVersion);
// The signed-in account's own block for the open share page and its transfer.
Text accountHeaders(const Text& base);

}  // namespace tarv::drive::classic
