#include "transfer/drive_protocol.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>

#include <nlohmann/json.hpp>

#include "drive/classic_endpoints.h"
#include "drive/drive_answers.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "transfer/classic_transfer.h"

namespace tarv::transfer {

Text detailJoined(const Text& first, const Text& second) {
    return joinedBy(first, second, TXT("，"));
}

Text withReason(const Text& answer, const Text& reason) {
    return reason.empty() ? answer : answer + TXT("：") + reason;
}

Text driveMessage(const Text& answer) {
    const auto json = nlohmann::json::parse(toUtf8(answer), nullptr, false);
    if (!json.is_object()) return {};
    for (const char* key : {"show_msg", "errmsg", "err_msg"}) {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string()) continue;
        Text message = trimBoth(fromUtf8(found->get<std::string>()));
        if (!message.empty()) return message;
    }
    return {};
}

Text answerDetail(const Text& answer, const net::RequestResult& result) {
    if (isTransferSuccess(answer)) return {};
    Text said;
    if (findText(answer, "errno") > 0) {
        Text code = textBetween(answer, "errno\":", ",");
        if (code.empty()) code = textBetween(answer, "errno\":", "}");
        said = code.empty() ? Text("errno") : "errno " + code;
        said = withReason(said, driveMessage(answer));
    }
    Text detail = detailJoined(said, net::requestFailureDetail(result));
    if (answer.empty()) return detail.empty() ? TXT("网盘的回答是空的") : detail;
    if (said.empty()) {
        // No drive answer: an error page, a garbled answer. The status says only its kind;
        // a few of its words say the rest.
        const Text words = textExcerpt(answer);
        detail = result.status >= 400 || !result.error.empty()
                     ? withReason(detail, words)
                     : detailJoined(detail, withReason(TXT("网盘的回答读不出"), words));
    }
    return detail;
}

std::optional<FolderPage> readFolderPage(const TransferSession& session, const Text& address) {
    net::RequestOptions request;
    request.cookies = session.account.cookies();
    request.headers = session.account.defaultHeaders();
    const Bytes body = net::webRequest(address, request);
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("list") || !json["list"].is_array() ||
        drive::answerErrno(body).value_or(-1) != 0)
        return std::nullopt;
    FolderPage page;
    page.entries = json["list"].size();
    for (const auto& entry : json["list"]) {
        if (!entry.is_object()) continue;
        const auto name = entry.find("server_filename");
        if (name == entry.end() || !name->is_string()) continue;
        page.names.push_back(name->get<std::string>());
        FolderEntry item{name->get<std::string>(), {}, false};
        const auto id = entry.find("fs_id");
        if (id != entry.end() && id->is_number_unsigned())
            item.fsId = std::to_string(id->get<std::uint64_t>());
        if (id != entry.end() && id->is_number_integer() && !id->is_number_unsigned())
            item.fsId = std::to_string(id->get<std::int64_t>());
        if (id != entry.end() && id->is_string()) item.fsId = id->get<std::string>();
        const auto isdir = entry.find("isdir");
        item.isDir = isdir != entry.end() && (*isdir == 1 || *isdir == "1" || *isdir == true);
        page.items.push_back(std::move(item));
    }
    return page;
}

std::optional<std::string> createdFolderPath(const Bytes& answer) {
    const auto json = nlohmann::json::parse(answer, nullptr, false);
    if (!json.is_object() || drive::answerErrno(answer).value_or(-1) != 0) return std::nullopt;
    const auto path = json.find("path");
    if (path == json.end() || !path->is_string()) return std::nullopt;
    return path->get<std::string>();
}

MadeShare postShareSet(const TransferSession& session, const Text& headers, const Text& fsId, int period,
                       const Text& code) {
    net::RequestOptions request;
    request.usePost = true;
    request.bodyText = drive::classic::shareSetBody(period, code, fsId);
    request.cookies = session.account.cookies();
    request.headers = headers;
    net::RequestResult result;
    request.result = &result;
    const Bytes answer = net::webRequest(
        drive::classic::shareSetAddress(session.settings.driveBase, session.account.bdstoken()), request);
    MadeShare made;
    made.driveErrno = drive::answerErrno(answer);
    const auto json = nlohmann::json::parse(answer, nullptr, false);
    if (made.driveErrno == 0 && json.is_object() && json.contains("link") && json["link"].is_string()) {
        made.link = json["link"].get<std::string>();
        return made;
    }
    const Text said = made.driveErrno ? withReason("errno " + std::to_string(*made.driveErrno),
                                                   driveMessage(valueToText(answer)))
                                      : Text();
    made.detail = detailJoined(said, net::requestFailureDetail(result));
    if (made.detail.empty()) made.detail = answer.empty() ? TXT("网盘的回答是空的") : TXT("网盘的回答读不出");
    return made;
}

Text transferTimestamp() {
    using namespace std::chrono;
    const std::time_t now = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // Local wall-clock seconds since 1970-01-01 08:00 local: Unix time on a UTC+8 machine.
    const long long seconds = static_cast<long long>(now) + local.tm_gmtoff - 8 * 3600;
    thread_local std::mt19937 random(static_cast<unsigned>(steady_clock::now().time_since_epoch().count()));
    const int milliseconds = std::uniform_int_distribution<int>(0, 999)(random);
    return valueToText(static_cast<double>(seconds) * 1000.0 + milliseconds);
}

}  // namespace tarv::transfer
