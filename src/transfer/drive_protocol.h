#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "drive/transfer_outcome.h"
#include "session/login.h"
#include "text/text.h"

namespace tarv::net {
class CookieStore;
class Network;
class PacerClock;
struct RequestResult;
}  // namespace tarv::net
namespace tarv::platform {
struct Settings;
}
namespace tarv::session {
class Account;
}

namespace tarv::transfer {

using drive::Happened;
using drive::TransferOutcome;

class DriveProtocol;

// What every transfer reads: where the drive is, the browser's cookie store (signed out of
// the drive before each share), the signed-in account, and the protocol the drive is spoken in.
struct TransferSession {
    const platform::Settings& settings;
    net::CookieStore& cookies;
    session::Account& account;
    const DriveProtocol& protocol;
    const net::Network* network = nullptr;
};

// How a transfer waits between its own requests (the polling of an asynchronous one): on
// the run's clock, ended by its stop. Without a clock, the steady clock.
struct Waiting {
    net::PacerClock* clock = nullptr;
    std::stop_token stop;
};

// One entry of a folder listing: its name (UTF-8, as the drive names it), its fs_id as the
// drive wrote it (digits; beyond 2^63 on today's drive), and whether it is a folder.
struct FolderEntry {
    std::string name;
    std::string fsId;
    bool isDir = false;
};

// One page of the names in a folder of the signed-in account's drive.
struct FolderPage {
    std::vector<std::string> names;  // UTF-8, as the drive names them
    std::size_t entries = 0;         // the page's entries, named or not
    std::vector<FolderEntry> items;  // the named entries, in the page's order
};
// Entries a folder listing asks for on each page.
inline constexpr int kFolderPageSize = 1000;

// What the drive answered to the share of one entry of the account's own drive.
struct MadeShare {
    Text link;                            // the share's address, when it made one
    std::optional<long long> driveErrno;  // the answer's errno, when it was the drive's JSON
    Text detail;                          // why it made none: the drive's words, the network's
};

// One way of speaking to the drive. The program picks one from its settings, once; every
// part that talks to the drive goes through it.
class DriveProtocol {
  public:
    virtual ~DriveProtocol() = default;

    // The settings' name for it, which the demo's drive answers in as well.
    virtual std::string_view name() const = 0;

    // Takes the browser's cookies for the drive into the account, requires its sign-in,
    // reads the account's token and prepares the day's transfer folder. signedIn runs once
    // the sign-in cookie is found. Blocks for its requests: never on the GUI thread.
    virtual session::LoginOutcome signIn(net::CookieStore& cookies, const platform::Settings& settings,
                                         session::Account& account,
                                         std::optional<session::Clock::time_point> now,
                                         const std::function<void()>& signedIn) const = 0;

    // Reads the share behind one list cell as its transfer would, unlocking it with the
    // cell's code, and sends no transfer: Done with the names of its files when it can be
    // transferred. Blocks; safe on many threads at once.
    virtual TransferOutcome readShare(const TransferSession& session, const Text& cell) const = 0;

    // Transfers the share behind one list cell into folder of the signed-in account's drive.
    // Blocks until the last answer is in; safe on many threads at once.
    virtual TransferOutcome transferShare(const TransferSession& session, const Text& cell,
                                          const Text& folder, const Waiting& waiting = {}) const = 0;

    // Page page (from 1) of folder's listing; nothing when it could not be read.
    virtual std::optional<FolderPage> listFolderPage(const TransferSession& session, const Text& folder,
                                                     int page) const = 0;

    // Creates the folder at path (below the root, levels by "/") in the signed-in account's
    // drive: the path the drive answers it made (UTF-8, from "/"), which is another when a
    // folder of that name was there and the drive made a renamed copy; nothing when it made
    // none. Look for the name first: see ensureFolder.
    virtual std::optional<std::string> createFolder(const TransferSession& session,
                                                    const Text& path) const = 0;

    // Shares the entry fsId of the signed-in account's drive for period days (0: for ever)
    // behind code. Blocks; safe on many threads at once.
    virtual MadeShare createShare(const TransferSession& session, const Text& fsId, int period,
                                  const Text& code) const = 0;

    // The 转存状态 of an outcome in this protocol's words: "√转存成功", or "×" and what went
    // wrong. Empty where no answer said what happened: the caller then names the failure.
    virtual Text statusText(const TransferOutcome& outcome) const = 0;
};

// The two protocols: the one the drive's old web client spoke, and the drive as it answers today.
std::unique_ptr<DriveProtocol> classicProtocol();
std::unique_ptr<DriveProtocol> currentProtocol();

// What a drive answer and its exchange tell the user beyond the status text: "errno -9" with
// the answer's show_msg or errmsg after "：" when it has one, why the request failed (the
// network failure's name with the transport's words, an HTTP error status), both joined by
// "，". An answer that is no drive answer adds a few of its words: "HTTP 500：Internal Server
// Error", "网盘的回答读不出：…". Empty for a success.
Text answerDetail(const Text& answer, const net::RequestResult& result);

// For the protocols: the parts of a detail joined by "，"; an answer with what led to it
// ("文件不存在：HTTP 404"); the drive's own words in a JSON answer (show_msg, errmsg or
// err_msg), empty when it has none.
Text detailJoined(const Text& first, const Text& second);
Text withReason(const Text& answer, const Text& reason);
Text driveMessage(const Text& answer);
// One page of a folder listing at address, read with the account's cookies and headers.
std::optional<FolderPage> readFolderPage(const TransferSession& session, const Text& address);
// The path a folder creation's answer says it made; nothing for an error or no path.
std::optional<std::string> createdFolderPath(const Bytes& answer);
// The share request of both protocols, sent with headers: the link or why there is none.
MadeShare postShareSet(const TransferSession& session, const Text& headers, const Text& fsId, int period,
                       const Text& code);

// Milliseconds of the local clock counted from 1970-01-01 08:00 local, with random
// milliseconds, as decimal text (the verify request's "t").
Text transferTimestamp();

}  // namespace tarv::transfer
