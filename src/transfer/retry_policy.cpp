#include "transfer/retry_policy.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "drive/classic_endpoints.h"
#include "drive/current_endpoints.h"
#include "drive/drive_answers.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/encoding.h"
#include "text/percent_encoding.h"
#include "text/text_ops.h"
#include "transfer/transfer_protocol.h"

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

Verdict verdictOfErrno(long long code, const Text& answer) {
    if (code == 0) return Verdict::Succeeded;
    // 4 with the list of duplicated files is "already there"; alone it is the drive's timeout.
    if (code == 4) return findText(answer, "duplicated") > 0 ? Verdict::Definite : Verdict::Transient;
    if (code == 1504) return Verdict::Transient;
    if (drive::isThrottleErrno(code)) return Verdict::Throttled;
    if (code == -62) return Verdict::Captcha;
    // -9/-12 wrong code, 105/-7/-8/145/2 gone or unreadable, -30/12 exists, -32/-10/20 no
    // space, 9013 barred, -6/-4 signed out, and whatever the drive has not told us about:
    // sending it again would only get the same answer.
    return Verdict::Definite;
}

Verdict classifyTry(const Text& answer, const LastExchange& last, bool stopRequested) {
    if (isTransferSuccess(answer)) return Verdict::Succeeded;
    const net::RequestResult& r = last.result;
    const bool failed = !r.error.empty() || r.status >= 500 || r.status == 408 || r.status == 429;
    if (stopRequested && (failed || !last.any)) return Verdict::Stopped;
    if (last.blocked) return Verdict::Blocked;
    if (const auto code = drive::answerErrno(answer)) return verdictOfErrno(*code, answer);
    if (answer == TXT("要输入验证码")) return Verdict::Captcha;
    // The current protocol's own answers are the share's or the account's state, but for a
    // page that was neither share data nor an error page, which the exchange below judges.
    // A task that outlived the limit may still land, so it is not sent again.
    if (const auto own = profileAnswerOf(answer); own && *own != ProfileAnswer::PageUnreadable)
        return Verdict::Definite;
    if (last.errnoCode) return verdictOfErrno(*last.errnoCode, answer);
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
    policy.pacing = {.intervalMs = std::max(0, settings.transferIntervalMs),
                     .burst = std::max(1, settings.transferBurst),
                     .adaptive = settings.transferAdaptive};
    return policy;
}

std::optional<FolderHolds> folderHolds(const TransferSession& session, const Text& folder,
                                       const std::vector<Text>& names) {
    // A day folder grows past one page of the listing in a long run: a file on a later page
    // missed would be sent again as a second copy.
    constexpr int kPerPage = 1000;
    constexpr int kMostPages = 100;
    const Text base = session.settings.driveBase;
    const bool current = platform::usesCurrentProtocol(session.settings);
    const Text token = session.account.bdstoken();
    net::RequestOptions request;
    request.cookies = session.account.cookies();
    request.headers = session.account.defaultHeaders();
    net::RequestResult result;
    request.result = &result;
    std::set<std::string> wanted;
    for (const Text& name : names) wanted.insert(toUtf8(name));
    std::size_t found = 0;
    for (int page = 1; page <= kMostPages && !wanted.empty(); ++page) {
        const Text address =
            current
                ? drive::current::listFolderAddress(base, token, toUtf8("/" + folder), page, kPerPage)
                : drive::classic::folderListAddress(base, token, percentEncode(toUtf8("/" + folder)), page);
        const Bytes body = net::webRequest(address, request);
        const auto json = nlohmann::json::parse(body, nullptr, false);
        if (!json.is_object() || !json.contains("list") || !json["list"].is_array() ||
            drive::answerErrno(body).value_or(-1) != 0)
            return std::nullopt;
        for (const auto& entry : json["list"]) {
            if (!entry.is_object()) continue;
            const auto name = entry.find("server_filename");
            if (name != entry.end() && name->is_string() && wanted.erase(name->get<std::string>())) ++found;
        }
        if (json["list"].size() < static_cast<std::size_t>(kPerPage)) break;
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
