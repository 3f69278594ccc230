#include "transfer/retry_policy.h"

#include <algorithm>
#include <set>

#include "drive/drive_answers.h"
#include "platform/settings.h"
#include "text/encoding.h"

namespace tarv::transfer {

LastExchange lastExchangeOf(const net::RequestResult& result, bool post, const Bytes& body) {
    LastExchange last;
    last.result = result;
    last.post = post;
    last.any = true;
    last.errnoCode = drive::answerErrno(body);
    last.blocked = drive::saysAddressBlocked(body);
    last.gone = !last.errnoCode && drive::saysShareGone(body);
    return last;
}

Verdict verdictOf(Happened what) {
    switch (what) {
        case Happened::Done:
            return Verdict::Succeeded;
        case Happened::Busy:
            return Verdict::Transient;
        case Happened::Throttled:
            return Verdict::Throttled;
        case Happened::Captcha:
            return Verdict::Captcha;
        case Happened::Unanswered:
            // The caller looks at the exchange; unseen, it counts as a transient failure.
            return Verdict::Transient;
        default:
            // A wrong code, a gone share, files there already, no space, a barred or signed-out
            // account, a task that may still land, and whatever the drive has not told us
            // about: sending it again would only get the same answer.
            return Verdict::Definite;
    }
}

Verdict classifyTry(const TransferOutcome& outcome, const LastExchange& last, bool stopRequested) {
    if (outcome.done()) return Verdict::Succeeded;
    const net::RequestResult& r = last.result;
    const bool failed = !r.error.empty() || r.status >= 500 || r.status == 408 || r.status == 429;
    if (stopRequested && (failed || !last.any)) return Verdict::Stopped;
    if (last.blocked) return Verdict::Blocked;
    if (outcome.what != Happened::Unanswered) return verdictOf(outcome.what);
    if (last.errnoCode) return verdictOf(drive::happenedOfErrno(*last.errnoCode));
    if (drive::saysTooFast(r.status, {})) return Verdict::Throttled;
    if (failed) return last.post && (r.sent || r.error.empty()) ? Verdict::Unknown : Verdict::Transient;
    // An answer came, but not the drive's JSON: a garbled answer to the transfer may still
    // have been acted on; a page that is no share page is tried again unless it says gone.
    if (last.post) return Verdict::Unknown;
    if (last.gone || (r.status >= 400 && r.status < 500)) return Verdict::Definite;
    return last.any ? Verdict::Transient : Verdict::Definite;
}

RunPolicy runPolicyOf(const platform::Settings& settings) {
    RunPolicy policy;
    policy.retries = std::max(0, settings.transferRetries);
    policy.pacing = platform::pacingOf(settings);
    return policy;
}

std::optional<FolderHolds> folderHolds(const TransferSession& session, const Text& folder,
                                       const std::vector<Text>& names) {
    // A day folder grows past one page of the listing in a long run: a file on a later page
    // missed would be sent again as a second copy.
    constexpr int kMostPages = 100;
    std::set<std::string> wanted;
    for (const Text& name : names) wanted.insert(toUtf8(name));
    std::size_t found = 0;
    for (int page = 1; page <= kMostPages && !wanted.empty(); ++page) {
        const auto listed = session.protocol.listFolderPage(session, folder, page);
        if (!listed) return std::nullopt;
        for (const std::string& name : listed->names)
            if (wanted.erase(name)) ++found;
        if (listed->entries < static_cast<std::size_t>(kFolderPageSize)) break;
    }
    if (wanted.empty()) return FolderHolds::All;
    return found == 0 ? FolderHolds::None : FolderHolds::Some;
}

Text triesNote(int tries, bool succeeded) {
    if (tries <= 1) return {};
    return succeeded ? TXT("（第") + std::to_string(tries) + TXT("次）")
                     : TXT("（试了") + std::to_string(tries) + TXT("次）");
}

}  // namespace tarv::transfer
