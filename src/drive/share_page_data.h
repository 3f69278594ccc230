#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a share's page says about the share, read from the data its script embeds. The page
// is read as the drive serves it (UTF-8); the texts out are UTF-8.
namespace tarv::drive {

// One top-level entry of a share.
struct ShareEntry {
    // The entry's 64-bit id with the exact digits the drive wrote, whether it came as a number
    // or as a quoted string; it goes back to the drive as written.
    std::string fsId;
    std::string name;
    std::string path;
    bool isDir = false;
};

struct SharePageData {
    enum class Kind {
        Files,       // the share's ids and entries were read
        Ids,         // the share's ids, but no usable file list: the share is to be listed
        Locked,      // the page asks for the share's code (served as 200, not as a redirect)
        Gone,        // the page says the share is gone (deleted, cancelled, expired, blocked)
        Unreadable,  // neither share data nor an error page
    };
    Kind kind = Kind::Unreadable;
    std::string shareid;  // decimal digits
    std::string shareUk;  // the sharer's uk (the page's "uk" is the visitor's)
    std::vector<ShareEntry> entries;
    // Why the page counts as gone: "errno 105", "errortype 0", "error-404", "链接不存在"…
    std::string reason;
};

// Reads the embedded JSON of a share page in any of the forms the drive has used:
// locals.mset({…}), yunData.setData({…}), try { {…"loginstate"…}; } catch(e){}, or its
// fields standing bare in the page. The entries are those of "file_list", an array or an
// object with "list". The newest form carries no "file_list" at all: its shareid and
// share_uk are enough to list the share.
SharePageData readSharePageData(std::string_view page);

// One page of a share listing (/share/list): its errno ("0" on success) and entries.
struct ShareListPage {
    bool read = false;  // the answer was JSON with an errno
    std::string errnoText;
    std::vector<ShareEntry> entries;
    // A listing by short id names the share beside its entries: its id and the sharer's uk
    // (decimal digits; empty when the answer does not say).
    std::string shareid;
    std::string shareUk;
};
ShareListPage readShareListAnswer(std::string_view answer);

// The JSON value that starts at text[at] ({…}, […], "…", a number or a literal), up to its
// end; empty when none starts there or it is not closed. Strings may hold brackets.
std::string_view jsonValueAt(std::string_view text, size_t at);

}  // namespace tarv::drive
