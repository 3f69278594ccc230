#include "drive/drive_answers.h"

#include <array>

#include <nlohmann/json.hpp>

namespace tarv::drive {

namespace {

template <std::size_t N>
bool holdsAny(std::string_view body, const std::array<std::string_view, N>& markers) {
    for (const std::string_view marker : markers)
        if (body.find(marker) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::optional<long long> answerErrno(std::string_view body) {
    std::size_t at = body.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || body[at] != '{') return std::nullopt;
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find("errno");
    if (found == json.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<long long>();
    // Some answers carry their numbers as strings.
    if (found->is_string()) {
        const std::string text = found->get<std::string>();
        if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return std::nullopt;
        try {
            return std::stoll(text);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool isThrottleErrno(long long code) {
    return code == 132 || code == -64 || code == -65 || code == -19;
}

bool saysTooFast(long status, std::string_view body) {
    if (status == 429 || status == 503) return true;
    if (const auto code = answerErrno(body); code && isThrottleErrno(*code)) return true;
    static constexpr std::array<std::string_view, 2> kWords{"请求过于频繁", "操作过于频繁"};
    return body.size() < 4096 && holdsAny(body, kWords);
}

bool saysAddressBlocked(std::string_view body) {
    // The risk-control page the drive shows an address it has blocked.
    static constexpr std::array<std::string_view, 3> kMarkers{"访问受限", "IP被限制", "当前网络环境存在异常"};
    return holdsAny(body, kMarkers);
}

bool saysShareGone(std::string_view body) {
    static constexpr std::array<std::string_view, 5> kMarkers{
        "链接不存在", "分享的文件已经被删除", "分享已取消", "platform-non-found", "error-404"};
    return holdsAny(body, kMarkers);
}

}  // namespace tarv::drive
