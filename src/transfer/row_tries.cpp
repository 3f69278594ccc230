#include "transfer/row_tries.h"

#include <optional>
#include <utility>

#include "drive/drive_answers.h"
#include "net/request_scope.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::transfer {

namespace {

using platform::RowEnd;
using platform::RowState;

Text joinedDetails(const Text& so, const Text& more) {
    return joinedBy(so, more, TXT("；"));
}

Text tryDetail(int attempt, const Text& detail) {
    return TXT("第") + std::to_string(attempt) + TXT("次：") + (detail.empty() ? TXT("没有回答") : detail);
}

// One try, with every request under the run's pacing and stop, and what its last exchange was.
struct Try {
    TransferOutcome outcome;
    Verdict verdict = Verdict::Definite;
};

// What the tries are for: a transfer, or a check that only reads the share.
enum class Purpose { Transfer, Check };

Try tryOnce(const TryContext& context, const Text& cell, const Text& folder, Purpose purpose,
            std::stop_token stop) {
    LastExchange last;
    bool postWent = false;  // some POST of this try reached the wire
    Try tried;
    {
        // The errno seen reads of each answer also tells whether it says "too fast": every
        // answer is read once.
        const net::RequestScope scope = net::pacedScope(
            context.pacer, stop,
            [&last](long status, const Bytes& body) {
                return drive::saysTooFastKnowing(status, body, last.errnoCode);
            },
            [&last, &postWent](const net::RequestResult& r, bool post, const Bytes& body) {
                last = lastExchangeOf(r, post, body);
                postWent = postWent || (post && (r.sent || r.error.empty()));
            });
        net::ScopedRequests scoped(scope);
        Text folderTrouble;
        if (purpose == Purpose::Check)
            tried.outcome = context.session.protocol.readShare(context.session, cell);
        else if (context.linkFolders &&
                 !ensureFolder(context.session, folder, *context.linkFolders, folderTrouble))
            tried.outcome.detail = folderTrouble;
        else
            tried.outcome = context.session.protocol.transferShare(context.session, cell, folder,
                                                                   {.clock = &context.clock, .stop = stop});
    }
    TransferOutcome& outcome = tried.outcome;
    // How the transfer's own last exchange ended, for a row no answer decided.
    const net::RequestResult& r = last.result;
    outcome.failure = r.error.empty() ? net::Failure::None
                                      : (r.failure == net::Failure::None ? net::Failure::Other : r.failure);
    outcome.httpStatus = r.status;
    tried.verdict = classifyTry(outcome, last, stop.stop_requested());
    // A request that failed after the transfer went out (a task poll) leaves its effect
    // open: look before sending again. Only the transfer leaves an effect: a password check
    // that failed is safe to send again.
    if (tried.verdict == Verdict::Transient && postWent && outcome.posted) tried.verdict = Verdict::Unknown;
    if (tried.verdict == Verdict::Unknown && !outcome.posted) tried.verdict = Verdict::Transient;
    return tried;
}

// After a transfer whose effect is unknown: the folder says whether sending again is safe.
// Succeeded when all of the share is there, Transient when none of it is, Unknown when part
// is or the folder cannot be read, Stopped when a stop cut the look short.
Verdict settleUnknown(const TryContext& context, const Text& folder, const std::vector<Text>& files,
                      std::stop_token stop, Text& detail) {
    std::optional<FolderHolds> there;
    // The listing may fail like any request: a few tries before giving up on it.
    for (int look = 0; look <= context.policy.retries && !there && !files.empty(); ++look) {
        there = folderHolds(context.session, folder, files);
        if (!there && !context.clock.waitUntil(
                          context.clock.now() + net::backoffDelay(look + 2, std::chrono::milliseconds(500),
                                                                  std::chrono::seconds(5), 0.5),
                          stop))
            break;
    }
    if (there == FolderHolds::All) {
        detail = joinedDetails(detail, TXT("文件已在网盘的文件夹里"));
        return Verdict::Succeeded;
    }
    if (there == FolderHolds::None) return Verdict::Transient;
    if (there == FolderHolds::Some) {
        // Part of the share landed (one part of a split, say): sending the whole share again
        // would copy that part twice.
        detail = joinedDetails(detail, TXT("部分文件已在网盘的文件夹里"));
        return Verdict::Unknown;
    }
    return stop.stop_requested() ? Verdict::Stopped : Verdict::Unknown;
}

}  // namespace

Decision next(Verdict verdict, const TryCounts& counts, const RunPolicy& policy, double jitter) {
    Decision decision;
    decision.counts = counts;
    ++decision.counts.tries;
    switch (verdict) {
        case Verdict::Succeeded:
            decision.end = RowEnd::Succeeded;
            return decision;
        case Verdict::Definite:
            decision.end = RowEnd::Failed;
            return decision;
        case Verdict::Captcha:
            decision.end = RowEnd::Captcha;
            return decision;
        case Verdict::Stopped:
            decision.end = RowEnd::Stopped;
            return decision;
        case Verdict::Blocked:
            decision.end = RowEnd::Blocked;
            return decision;
        case Verdict::Unknown:
            // The folder could not be read: sending again might make a second copy.
            decision.end = RowEnd::Unknown;
            return decision;
        case Verdict::Throttled:
            // The pacer pauses the next request already.
            decision.again = ++decision.counts.throttled <= policy.mostThrottledTries;
            break;
        case Verdict::Transient:
            decision.again = ++decision.counts.transient <= policy.retries;
            if (decision.again)
                decision.delay = net::backoffDelay(decision.counts.transient + 1, policy.backoffBase,
                                                   policy.backoffLongest, jitter);
            break;
    }
    decision.end = RowEnd::GaveUp;
    return decision;
}

namespace {

RowOutcome withRetries(const TryContext& context, const Text& cell, const Text& folder, Purpose purpose,
                       std::stop_token stop) {
    const Text& stopped =
        purpose == Purpose::Check ? TXT("检测被停止，没有做完") : TXT("转存被停止，没有做完");
    // Every request of the share's tries, the folder look's too, goes through the session's
    // network; the tries' paced scopes name none of their own and keep it.
    std::optional<net::ScopedNetwork> onNetwork;
    if (context.session.network) onNetwork.emplace(*context.session.network);
    RowOutcome row;
    Text details;
    TryCounts counts;
    for (;;) {
        Try tried = tryOnce(context, cell, folder, purpose, stop);
        Text detail = tried.outcome.detail;
        if (tried.verdict == Verdict::Unknown)
            tried.verdict = settleUnknown(context, folder, tried.outcome.files, stop, detail);
        const Decision decision =
            next(tried.verdict, counts, context.policy, context.jitter ? context.jitter() : 0.5);
        counts = decision.counts;
        const int tries = counts.tries;
        row.last = tried.verdict;
        const bool several = tries > 1 || tried.verdict == Verdict::Transient ||
                             tried.verdict == Verdict::Throttled || tried.verdict == Verdict::Unknown;
        if (several || !details.empty())
            details = joinedDetails(details, tried.verdict == Verdict::Succeeded && detail.empty()
                                                 ? TXT("第") + std::to_string(tries) + TXT("次成功")
                                                 : tryDetail(tries, detail));
        if (decision.again) {
            if (decision.delay.count() == 0 ||
                context.clock.waitUntil(context.clock.now() + decision.delay, stop))
                continue;
            row.state = {RowEnd::Stopped, tries, std::move(tried.outcome)};
            row.detail = stopped + TXT("：") + details;
            return row;
        }
        row.state = {decision.end, tries, std::move(tried.outcome)};
        const Text why = details.empty() ? detail : details;
        switch (decision.end) {
            case RowEnd::Succeeded:
                row.detail = tries > 1 ? why : detail;
                break;
            case RowEnd::Stopped:
                row.detail = stopped + (details.empty() ? Text() : TXT("：") + details);
                break;
            case RowEnd::Unknown:
                row.detail = joinedDetails(why, TXT("转存已发出，但没有回答，网盘的文件夹也读不出"));
                break;
            case RowEnd::Blocked:
                // The run pauses for the user; once it goes on, the pacer waits a while first.
                context.pacer.throttled();
                row.detail = why;
                break;
            default:
                row.detail = why;
                break;
        }
        return row;
    }
}

}  // namespace

RowOutcome transferWithRetries(const TryContext& context, const Text& cell, const Text& folder,
                               std::stop_token stop) {
    return withRetries(context, cell, folder, Purpose::Transfer, stop);
}

RowOutcome checkWithRetries(const TryContext& context, const Text& cell, std::stop_token stop) {
    RowOutcome row = withRetries(context, cell, {}, Purpose::Check, stop);
    row.state.check = true;
    row.state.files = row.state.last.files.size();
    return row;
}

namespace {

// The status of the last try's outcome: the protocol's words for what its answer said, or
// the kind of failure where no answer said anything. Never the answer's body.
Text outcomeStatusText(const TransferOutcome& outcome, const DriveProtocol& protocol, bool check) {
    if (outcome.what != Happened::Unanswered || outcome.word != 0) return protocol.statusText(outcome);
    net::RequestResult last;
    last.status = outcome.httpStatus;
    last.failure = outcome.failure;
    if (outcome.failure != net::Failure::None) last.error = "failed";
    Text kind = net::requestFailure(last);
    if (kind.empty()) kind = outcome.emptyAnswer ? TXT("网盘的回答是空的") : TXT("网盘的回答读不出");
    return (check ? TXT("×检测错误：") : TXT("×转存错误：")) + kind;
}

}  // namespace

Text rowStatusText(const RowState& state, const DriveProtocol& protocol) {
    switch (state.end) {
        case RowEnd::Succeeded:
            if (state.check)
                return TXT("√链接有效（") + std::to_string(state.files) + TXT("个文件）") +
                       triesNote(state.tries, true);
            return TXT("√转存成功") + triesNote(state.tries, true);
        case RowEnd::Captcha:
            return TXT("×要输入验证码");
        case RowEnd::Stopped:
            return TXT("已停止");
        case RowEnd::Blocked:
            return TXT("等待：网盘限制了本机地址");
        case RowEnd::Repeated:
            return TXT("重复的分享，已跳过");
        case RowEnd::Working:
            return state.check ? TXT("检测中…") : TXT("转存中…");
        case RowEnd::Unknown:
            return TXT("×结果未知，请到网盘查看") + triesNote(state.tries, false);
        case RowEnd::Failed:
            return outcomeStatusText(state.last, protocol, state.check) + triesNote(state.tries, false);
        case RowEnd::GaveUp: {
            Text status = outcomeStatusText(state.last, protocol, state.check);
            // The classic table has no words for the drive's busy and too-fast codes.
            if (status == TXT("×")) {
                const auto& code = state.last.driveErrno;
                status =
                    code ? TXT("×转存错误（errno ") + std::to_string(*code) + TXT("）") : TXT("×转存错误");
            }
            return status + triesNote(state.tries, false);
        }
    }
    return {};
}

platform::StatusWords statusWordsOf(const DriveProtocol& protocol) {
    return [&protocol](const RowState& state) { return rowStatusText(state, protocol); };
}

}  // namespace tarv::transfer
