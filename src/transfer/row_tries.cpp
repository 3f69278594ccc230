#include "transfer/row_tries.h"

#include <utility>

#include "drive/drive_answers.h"
#include "net/request_scope.h"
#include "text/encoding.h"

namespace tarv::transfer {

namespace {

Text joinedDetails(const Text& so, const Text& more) {
    if (so.empty()) return more;
    if (more.empty()) return so;
    return so + TXT("；") + more;
}

Text tryDetail(int attempt, const Text& detail) {
    return TXT("第") + std::to_string(attempt) + TXT("次：") + (detail.empty() ? TXT("没有回答") : detail);
}

}  // namespace

RowOutcome transferWithRetries(const TryContext& context, const Text& cell, const Text& folder,
                               std::stop_token stop) {
    RowOutcome outcome;
    Text details;
    int transient = 0;
    int throttled = 0;
    for (;;) {
        ++outcome.tries;
        LastExchange last;
        net::RequestResult answered;  // the transfer's own last exchange, before any look in the folder
        bool postWent = false;        // some POST of this try reached the wire
        TransferTrace trace;
        Text detail;
        Text answer;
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
            answer = transferShare(context.session, cell, folder, &detail, &trace);
            outcome.last = classifyTry(answer, last, stop.stop_requested());
            answered = last.result;
            // A request that failed after the transfer went out (a task poll) leaves its effect
            // open: look before sending again. Only the transfer leaves an effect: a password
            // check that failed is safe to send again.
            if (outcome.last == Verdict::Transient && postWent && trace.posted)
                outcome.last = Verdict::Unknown;
            if (outcome.last == Verdict::Unknown && !trace.posted) outcome.last = Verdict::Transient;
            if (outcome.last == Verdict::Unknown) {
                // The transfer may have landed: the folder says whether sending again is safe.
                std::optional<FolderHolds> there;
                // The listing may fail like any request: a few tries before giving up on it.
                for (int look = 0; look <= context.policy.retries && !there && !trace.files.empty(); ++look) {
                    there = folderHolds(context.session, folder, trace.files);
                    if (!there &&
                        !context.clock.waitUntil(
                            context.clock.now() + net::backoffDelay(look + 2, std::chrono::milliseconds(500),
                                                                    std::chrono::seconds(5), 0.5),
                            stop))
                        break;
                }
                if (there == FolderHolds::All) {
                    outcome.last = Verdict::Succeeded;
                    detail = joinedDetails(detail, TXT("文件已在网盘的文件夹里"));
                } else if (there == FolderHolds::None) {
                    outcome.last = Verdict::Transient;
                } else if (there == FolderHolds::Some) {
                    // Part of the share landed (one part of a split, say): sending the whole
                    // share again would copy that part twice.
                    detail = joinedDetails(detail, TXT("部分文件已在网盘的文件夹里"));
                } else if (stop.stop_requested()) {
                    outcome.last = Verdict::Stopped;
                }
            }
        }
        const bool several = outcome.tries > 1 || outcome.last == Verdict::Transient ||
                             outcome.last == Verdict::Throttled || outcome.last == Verdict::Unknown;
        if (several || !details.empty())
            details = joinedDetails(details, outcome.last == Verdict::Succeeded && detail.empty()
                                                 ? TXT("第") + std::to_string(outcome.tries) + TXT("次成功")
                                                 : tryDetail(outcome.tries, detail));
        const Text why = details.empty() ? detail : details;
        switch (outcome.last) {
            case Verdict::Succeeded:
                outcome.end = RowEnd::Succeeded;
                outcome.status = TXT("√转存成功") + triesNote(outcome.tries, true);
                outcome.detail = outcome.tries > 1 ? why : detail;
                return outcome;
            case Verdict::Definite:
                outcome.end = RowEnd::Failed;
                outcome.status = tryStatusText(answer, answered, context.session.settings) +
                                 triesNote(outcome.tries, false);
                outcome.detail = why;
                return outcome;
            case Verdict::Captcha:
                outcome.end = RowEnd::Captcha;
                outcome.status = TXT("×要输入验证码");
                outcome.detail = why;
                return outcome;
            case Verdict::Stopped:
                outcome.end = RowEnd::Stopped;
                outcome.status = TXT("已停止");
                outcome.detail =
                    TXT("转存被停止，没有做完") + (details.empty() ? Text() : TXT("：") + details);
                return outcome;
            case Verdict::Blocked:
                // The run pauses for the user; once it goes on, the pacer waits a while first.
                context.pacer.throttled();
                outcome.end = RowEnd::Blocked;
                outcome.status = TXT("等待：网盘限制了本机地址");
                outcome.detail = why;
                return outcome;
            case Verdict::Unknown:
                // The folder could not be read: sending again might make a second copy.
                outcome.end = RowEnd::Failed;
                outcome.status = TXT("×结果未知，请到网盘查看") + triesNote(outcome.tries, false);
                outcome.detail = joinedDetails(why, TXT("转存已发出，但没有回答，网盘的文件夹也读不出"));
                return outcome;
            case Verdict::Throttled:
                if (++throttled > context.policy.mostThrottledTries) break;
                // The pacer pauses the next request already.
                continue;
            case Verdict::Transient: {
                if (++transient > context.policy.retries) break;
                const auto wait =
                    net::backoffDelay(transient + 1, context.policy.backoffBase,
                                      context.policy.backoffLongest, context.jitter ? context.jitter() : 0.5);
                if (context.clock.waitUntil(context.clock.now() + wait, stop)) continue;
                outcome.end = RowEnd::Stopped;
                outcome.status = TXT("已停止");
                outcome.detail = TXT("转存被停止，没有做完：") + details;
                return outcome;
            }
        }
        outcome.end = RowEnd::Failed;
        Text status = tryStatusText(answer, answered, context.session.settings);
        // The classic table has no words for the drive's busy and too-fast codes.
        if (status == TXT("×")) {
            const auto code = drive::answerErrno(answer);
            status = code ? TXT("×转存错误（errno ") + std::to_string(*code) + TXT("）") : TXT("×转存错误");
        }
        outcome.status = status + triesNote(outcome.tries, false);
        outcome.detail = why;
        return outcome;
    }
}

}  // namespace tarv::transfer
