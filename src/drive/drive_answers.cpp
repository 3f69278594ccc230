#include "drive/drive_answers.h"

#include <array>
#include <initializer_list>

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

namespace {

// The top-level "errno" of a JSON object, read in one pass without building the document:
// every answer is asked for it, some several times. As when the document is built, the last
// of repeated keys counts, and a text that is not JSON as a whole has none.
class ErrnoReader final : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::optional<long long> found() const { return rootIsObject_ ? value_ : std::nullopt; }

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool) override { return scalar(std::nullopt); }
    bool number_integer(number_integer_t v) override { return scalar(static_cast<long long>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(static_cast<long long>(v)); }
    bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
    bool string(string_t& v) override {
        // Some answers carry their numbers as strings.
        if (!isErrnoValue()) return true;
        value_ = std::nullopt;
        if (!v.empty() && v.find_first_not_of("-0123456789") == std::string::npos) {
            try {
                value_ = std::stoll(v);
            } catch (const std::exception&) {
            }
        }
        keyIsErrno_ = false;
        return true;
    }
    bool binary(binary_t&) override { return scalar(std::nullopt); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& k) override {
        keyIsErrno_ = depth_ == 1 && k == "errno";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    // The caller reads nothing from a text that fails.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool isErrnoValue() const { return depth_ == 1 && keyIsErrno_; }
    bool scalar(std::optional<long long> v) {
        if (isErrnoValue()) value_ = v;
        keyIsErrno_ = false;
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0) rootIsObject_ = object;
        if (isErrnoValue()) value_ = std::nullopt;
        keyIsErrno_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool keyIsErrno_ = false;
    bool rootIsObject_ = false;
    std::optional<long long> value_;
};

}  // namespace

std::optional<long long> answerErrno(std::string_view body) {
    std::size_t at = body.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos || body[at] != '{') return std::nullopt;
    ErrnoReader reader;
    if (!nlohmann::json::sax_parse(body, &reader)) return std::nullopt;
    return reader.found();
}

Happened happenedOfErrno(long long code) {
    struct Rule {
        std::initializer_list<long long> codes;
        Happened what;
    };
    static const Rule kRules[] = {
        {{0}, Happened::Done},
        {{12, -30}, Happened::Exists},
        {{4, 1504}, Happened::Busy},
        {{132, -64, -65, -19}, Happened::Throttled},
        {{-62}, Happened::Captcha},
        {{-9, -12}, Happened::WrongCode},
        {{105, -7, -8, 145}, Happened::Gone},
        {{-6, -4}, Happened::SignedOut},
        {{-32, -10, 20}, Happened::NoSpace},
        {{9013}, Happened::Barred},
        {{-33}, Happened::TooMany},
    };
    for (const Rule& rule : kRules)
        for (const long long c : rule.codes)
            if (c == code) return rule.what;
    return Happened::Refused;
}

bool isThrottleErrno(long long code) {
    return happenedOfErrno(code) == Happened::Throttled;
}

bool saysTooFast(long status, std::string_view body) {
    if (status == 429 || status == 503) return true;
    return saysTooFastKnowing(status, body, answerErrno(body));
}

bool saysTooFastKnowing(long status, std::string_view body, std::optional<long long> errnoCode) {
    if (status == 429 || status == 503) return true;
    if (errnoCode && isThrottleErrno(*errnoCode)) return true;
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
