#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

#include "net/pacer.h"
#include "platform/share_list.h"
#include "transfer/drive_protocol.h"
#include "transfer/link_folders.h"
#include "transfer/retry_policy.h"

namespace tarv::transfer {

// What the tries of one share need besides the share: the run's policy, its pacer and
// clock, and a source of jitter in [0, 1).
struct TryContext {
    const TransferSession& session;
    const RunPolicy& policy;
    net::Pacer& pacer;
    net::PacerClock& clock;
    std::function<double()> jitter;
    // When set, a transfer's folder is a row's own (see linkFolder): each try makes sure it
    // is there, paced and stopped like the transfer, before the transfer goes.
    KnownFolders* linkFolders = nullptr;
};

// How many tries a share has had, and of which kind.
struct TryCounts {
    int tries = 0;
    int transient = 0;
    int throttled = 0;
};

// What comes after a try: another one after delay, or the row's end.
struct Decision {
    bool again = false;
    std::chrono::milliseconds delay{0};
    platform::RowEnd end = platform::RowEnd::Failed;
    TryCounts counts;  // with this try counted
};

// The decision after a try of verdict, the tries so far being counts: a transient failure
// is tried again after a jittered exponential pause (up to policy.retries more), a throttled
// one at once (the pacer holds the next request back) up to policy.mostThrottledTries; every
// other verdict ends the row. jitter is in [0, 1).
Decision next(Verdict verdict, const TryCounts& counts, const RunPolicy& policy, double jitter);

// One share's tries, as they ended.
struct RowOutcome {
    platform::RowState state;
    Verdict last = Verdict::Definite;
    Text detail;  // why, for the tooltip
};

// Transfers the share of cell with retries: every request paced, the next step chosen by
// next(), and a transfer whose effect is unknown sent again only once the folder shows it
// did not land. A stop cuts the waits and the requests short.
RowOutcome transferWithRetries(const TryContext& context, const Text& cell, const Text& folder,
                               std::stop_token stop);
// Reads the share of cell as its transfer would (DriveProtocol::readShare), with the same
// pacing, retries and stop, and sends no transfer: the state says check, and on success how
// many files the share holds.
RowOutcome checkWithRetries(const TryContext& context, const Text& cell, std::stop_token stop);

// The 转存状态 text of a row's state in protocol's words: "√转存成功（第2次）", the drive's
// answer as the protocol names it, or "×转存错误：" and how the last exchange failed where no
// answer said what happened; "已停止", "×结果未知，请到网盘查看" and the rest for the ends
// the tries themselves make.
Text rowStatusText(const platform::RowState& state, const DriveProtocol& protocol);
// The list's words for states: rowStatusText in protocol's words.
platform::StatusWords statusWordsOf(const DriveProtocol& protocol);

}  // namespace tarv::transfer
