#pragma once

#include <functional>
#include <stop_token>

#include "net/pacer.h"
#include "transfer/retry_policy.h"
#include "transfer/transfer_protocol.h"

namespace tarv::transfer {

// What the tries of one share need besides the share: the run's policy, its pacer and
// clock, and a source of jitter in [0, 1).
struct TryContext {
    const TransferSession& session;
    const RunPolicy& policy;
    net::Pacer& pacer;
    net::PacerClock& clock;
    std::function<double()> jitter;
};

enum class RowEnd { Succeeded, Failed, Captcha, Stopped, Blocked };

struct RowOutcome {
    RowEnd end = RowEnd::Failed;
    Verdict last = Verdict::Definite;
    int tries = 0;
    Text status;  // for the 转存状态 column
    Text detail;  // why, for the tooltip
};

// Transfers the share of cell with retries: every request paced, transient failures tried
// again after a jittered exponential pause (up to policy.retries more), throttled ones after
// the pacer's pause, and a transfer whose effect is unknown sent again only once the folder
// shows it did not land. A stop cuts the waits and the requests short.
RowOutcome transferWithRetries(const TryContext& context, const Text& cell, const Text& folder,
                               std::stop_token stop);

}  // namespace tarv::transfer
