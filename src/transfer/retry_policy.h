#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <vector>

#include "net/pacer.h"
#include "net/web_request.h"
#include "text/text.h"
#include "transfer/drive_protocol.h"

namespace tarv::platform {
struct Settings;
}

namespace tarv::transfer {

// How one try of a share ended, as the retry policy sees it, whichever protocol made it.
enum class Verdict {
    Succeeded,  // the drive made the transfer
    Transient,  // nothing was done that a later try cannot mend: try again after a pause
    Unknown,    // the transfer went out and nothing says what became of it: look in the folder first
    Throttled,  // the drive said too fast: the run slows down, then tries again
    Captcha,    // the link wants a picture code: not tried again
    Blocked,    // the drive shut out this address: the run pauses
    Definite,   // the drive's definite answer: wrong code, gone, exists, no space, barred, signed out
    Stopped,    // a stop cut the try short
};

// The try's last exchange with the drive, as the worker's request scope saw it.
struct LastExchange {
    net::RequestResult result;
    bool post = false;
    std::optional<long long> errnoCode;  // of its answer, when that was JSON with one
    bool blocked = false;                // its answer said this address is blocked
    bool gone = false;                   // its answer said the share is gone
    bool any = false;                    // there was one
};

// What a body and result tell about one exchange.
LastExchange lastExchangeOf(const net::RequestResult& result, bool post, const Bytes& body);

// The verdict on what an answer said happened: busy transient, too fast throttled, a captcha
// not tried again, and every other answer definite. Unanswered has no verdict of its own.
Verdict verdictOf(Happened what);

// The verdict on one try from its outcome and its last exchange; stopRequested: the run was
// asked to stop meanwhile. Where no answer said what happened, the exchange decides.
Verdict classifyTry(const TransferOutcome& outcome, const LastExchange& last, bool stopRequested);

// What the run's settings ask of it.
struct RunPolicy {
    int retries = 2;  // further tries after a transient failure
    net::Pacing pacing;
    std::chrono::milliseconds backoffBase{1000};
    std::chrono::milliseconds backoffLongest{30000};
    int mostThrottledTries = 12;  // tries a throttled share gets before it counts as failed
    int blockStreak = 5;          // rows in a row that fail the same transient way pause the run
};
RunPolicy runPolicyOf(const platform::Settings& settings);

// How many of a share's names the account's folder holds (as the drive's folder listing
// names them, as many pages of it as it takes): nothing when the folder could not be read.
enum class FolderHolds { None, Some, All };
std::optional<FolderHolds> folderHolds(const TransferSession& session, const Text& folder,
                                       const std::vector<Text>& names);

// The list's texts for a share that took several tries: "（第3次）" after a success,
// "（试了3次）" after a failure; empty for one try.
Text triesNote(int tries, bool succeeded);

}  // namespace tarv::transfer
