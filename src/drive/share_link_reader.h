#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace tarv::drive {

// One share link found in a text, with the code that unlocks it.
struct FoundShareLink {
    // The address that opens the share, rebuilt from what was read without its code:
    // scheme://host/s/<id>, scheme://host/share/init?surl=<id without its 1> or
    // scheme://host/share/link?shareid=<n>&uk=<n>, scheme and host as written.
    Text link;
    // The link as the text has it, from its scheme to the end of its query.
    Text written;
    // The share's short id ("1" and the rest) of the /s/ and surl forms; empty for shareid/uk.
    Text id;
    // Four letters or digits; empty when the text gives none.
    Text code;
    // Where the link and its code start in the text read (bytes); codeAt is npos without a
    // code.
    std::size_t at = 0;
    std::size_t codeAt = Text::npos;
};

// Every share link of the drive at driveBase (scheme://host[:port]) in text (the program's
// Text, GB18030), in order: one line, a pasted block or a whole share message. A link counts
// when its host is the base's host, or for a named host any host of the same parent domain
// (pan.baidu.com and yun.baidu.com). Its code is the link's own pwd parameter, else four
// characters after a space right behind it, else the first of 提取码, 提取, 密码 or 访问码
// followed by an optional colon (either width) and the code, before the next address. Any
// http(s) address ends the search, also one that is not the drive's: a code written after
// another site's link is that link's, and goes with it.
std::vector<FoundShareLink> readShareLinks(std::string_view text, std::string_view driveBase);

}  // namespace tarv::drive
