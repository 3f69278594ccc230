// The transfer answers' status mapping: what the list's 转存状态 column and the pointer's
// detail say for any answer, and the answer's errno as the whole document says it.
#include <nlohmann/json.hpp>

#include "drive/drive_answers.h"
#include "fuzz_check.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "text/encoding.h"
#include "transfer/classic_transfer.h"
#include "transfer/row_tries.h"

using namespace tarv;

namespace {

// The errno as the whole document, built, says it: what the one-pass reader must match.
std::optional<long long> builtErrno(std::string_view body) {
    const std::size_t at = body.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || body[at] != '{') return std::nullopt;
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find("errno");
    if (found == json.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<long long>();
    if (!found->is_string()) return std::nullopt;
    const std::string text = found->get<std::string>();
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return std::nullopt;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text answer(fuzz::bytesOf(data, size));
    FUZZ_CHECK(drive::answerErrno(answer) == builtErrno(answer));
    const bool success = transfer::isTransferSuccess(answer);
    const Text status = transfer::transferStatusText(answer);
    // The counters and the column agree: a success is never shown as a failure or the other way.
    FUZZ_CHECK(success == (status == TXT("√转存成功")));
    if (!success) FUZZ_CHECK(status.starts_with(TXT("×")));
    // A status is one of the table's texts, never the answer's body.
    FUZZ_CHECK(status.size() <= TXT("×要输入验证码").size());
    const auto classic = transfer::classicProtocol();
    for (const long httpStatus : {0L, 200L, 500L}) {
        net::RequestResult result;
        result.status = httpStatus;
        const Text detail = transfer::answerDetail(answer, result);
        if (success) FUZZ_CHECK(detail.empty());
        transfer::TransferOutcome outcome = transfer::classicOutcomeOf(answer);
        outcome.httpStatus = httpStatus;
        const Text tried = transfer::rowStatusText(
            {outcome.done() ? platform::RowEnd::Succeeded : platform::RowEnd::Failed, 1, outcome}, *classic);
        // A row's counters and its column agree; what reads as success is one.
        FUZZ_CHECK(outcome.done() == (tried == TXT("√转存成功")));
        FUZZ_CHECK(!success || outcome.done());
        FUZZ_CHECK(tried.size() <= TXT("×转存错误：网盘的回答读不出").size());
    }
    return 0;
}
