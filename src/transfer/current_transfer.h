#pragma once

#include <optional>
#include <vector>

#include "text/text.h"
#include "transfer/drive_protocol.h"

// The drive as it answers today: the share page's embedded data (unlocked first with the code
// where it asks for one), the share listing past the page's first hundred entries, the
// transfer by fs_id with the file-count split, and the polling of an asynchronous transfer.
namespace tarv::transfer {

// The current protocol's own answers, for the rows where no drive answer decides: each has
// its own text (the detail says why).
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

// The current protocol's reading of one answer: the drive's JSON answer, or one of the
// profile answers' texts.
TransferOutcome currentOutcomeOf(const Text& answer);
// The same for the answer of a transfer, where a few errnos mean what they mean there (-7 a
// folder name the drive refuses, -8 a name that exists).
TransferOutcome currentTransferOutcomeOf(const Text& answer);
// Which profile answer an outcome is; nothing for one the drive's answer decided.
std::optional<ProfileAnswer> profileAnswerOf(const TransferOutcome& outcome);

// The ids split into parts for a drive that takes at most limit files at once, when the
// ids stand for fileCount files in all: as many parts as the files need, of near-equal size
// in order; at least two parts when there are two ids or more.
std::vector<std::vector<Text>> splitForLimit(const std::vector<Text>& ids, long long fileCount,
                                             long long limit);

}  // namespace tarv::transfer
