#pragma once

#include <optional>
#include <string_view>

// What the drive's answers say beyond one protocol's happy path, whichever profile asked:
// the errno of a JSON answer, "too fast", a blocked address, a share that is gone.
namespace tarv::drive {

// The errno member of a JSON answer; nothing for a body that is no JSON object with one.
std::optional<long long> answerErrno(std::string_view body);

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
