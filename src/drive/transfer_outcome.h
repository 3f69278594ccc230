#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "net/request_failure.h"
#include "text/text.h"

namespace tarv::drive {

// What one transfer of a share did, as its protocol reads the drive's answers. The retry
// policy, the run's counters and the filter go by it; the status a user reads is made from
// it only where it is shown.
enum class Happened : std::uint8_t {
    Done,         // the drive made the transfer
    Exists,       // the files are in the folder already
    NeedsCode,    // a share with a code, and the row gives none
    WrongCode,    // the drive refused the code
    StillLocked,  // unlocked, yet the share still asks for its code
    Gone,         // the share is gone, or never was
    SignedOut,    // the drive no longer takes the account's sign-in
    NoSpace,      // the account's drive is full
    Barred,       // the account may not transfer
    TooMany,      // more files than the drive takes at once
    Captcha,      // the drive wants a picture code: not tried again
    Throttled,    // the drive said too fast
    Busy,         // the drive's own timeout or busy answer: a later try may go
    Refused,      // any other definite answer of the drive
    NoLink,       // the row names no share of the drive
    NotSignedIn,  // the account lacks what a transfer needs
    LoginPage,    // the share page sent the visitor to sign in
    TaskFailed,   // the drive's asynchronous transfer ended as failed
    TaskOpen,     // it did not end in time, and may still land
    Unanswered,   // no answer says what became of it: the last exchange decides
};

struct TransferOutcome {
    Happened what = Happened::Unanswered;
    // The drive's errno, where its last answer was a JSON object with one.
    std::optional<long long> driveErrno;
    Text driveMessage;      // the drive's own words for it (show_msg, errmsg)
    std::uint8_t word = 0;  // which of its protocol's own texts names it; 0 for none
    bool posted = false;    // the transfer request itself went out
    // The names the share's files take in the folder, once the share was read.
    std::vector<Text> files;
    Text detail;  // why, for the user; empty for a success
    // How the last exchange that had to answer ended, for a row no answer decided.
    net::Failure failure = net::Failure::None;
    long httpStatus = 0;
    bool emptyAnswer = true;

    bool done() const { return what == Happened::Done; }
};

}  // namespace tarv::drive
