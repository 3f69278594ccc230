// The transfer answers' status mapping: what the list's 转存状态 column and the pointer's
// detail say for any answer.
#include "fuzz_check.h"
#include "net/web_request.h"
#include "text/encoding.h"
#include "transfer/transfer_protocol.h"

using namespace tarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text answer(fuzz::bytesOf(data, size));
    const bool success = transfer::isTransferSuccess(answer);
    const Text status = transfer::transferStatusText(answer);
    // The counters and the column agree: a success is never shown as a failure or the other way.
    FUZZ_CHECK(success == (status == TXT("√转存成功")));
    if (!success) FUZZ_CHECK(status.starts_with(TXT("×")));
    for (const long httpStatus : {0L, 200L, 500L}) {
        net::RequestResult result;
        result.status = httpStatus;
        const Text detail = transfer::answerDetail(answer, result);
        if (success) FUZZ_CHECK(detail.empty());
    }
    return 0;
}
