#pragma once

#include <optional>
#include <string_view>

#include "drive/transfer_outcome.h"

// What the drive's answers say beyond one protocol's happy path, whichever profile asked:
// the errno of a JSON answer, "too fast", a blocked address, a share that is gone.
namespace tarv::drive {

// The errno member of a JSON answer; nothing for a body that is no JSON object with one.
std::optional<long long> answerErrno(std::string_view body);

// What a transfer's errno says happened, whichever protocol sent it: 12 and -30 exist, 4
// and 1504 busy, the throttle errnos too fast, -62 a captcha, -9/-12 a wrong code,
// 105/-7/-8/145 gone, -6/-4 signed out, -32/-10/20 no space, 9013 barred, -33 too many files;
// any other a refusal. An answer's own lists may say more (4 with its duplicates exists).
Happened happenedOfErrno(long long code);

// The errnos by which the drive says the requests come too fast: risk control (132), the
// link's and the account's rate limits (-64, -65) and "too fast" (-19).
bool isThrottleErrno(long long code);

// An answer that asks the requester to slow down: HTTP 429 or 503, a throttle errno, or the
// drive's words for it.
bool saysTooFast(long status, std::string_view body);
// The same, for a caller that has read the answer's errno already (answerErrno).
bool saysTooFastKnowing(long status, std::string_view body, std::optional<long long> errnoCode);

// The drive's words when it has shut out this address for a while: every further request
// fails the same way until then.
bool saysAddressBlocked(std::string_view body);

// A share page that says the share is gone (deleted, cancelled, expired, never there).
bool saysShareGone(std::string_view body);

}  // namespace tarv::drive
