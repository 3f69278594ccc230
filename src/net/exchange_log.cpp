#include "net/exchange_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "net/cookie_text.h"
#include "text/text_ops.h"

namespace tarv::net {

namespace {

// Points at a log owned by the running program (app::Context), never at one of its own.

thread_local std::string labelWorker = "-";
thread_local std::string labelRow = "-";

// Parameters whose values are secrets or identify the session: the account's token, the
// unlock's key, the code, the drive's own request ids.
constexpr const char* kSecretParameters[] = {"bdstoken", "sekey", "randsk", "logid", "pwd"};

// An answer this long is no drive answer whose errno matters.
constexpr std::size_t kMostErrnoBody = 1 << 20;

// Shorter cookie values ("PANWEB=1") are flags, not secrets, and would hide "web=1".
constexpr std::size_t kShortestSecretValue = 8;

// A parameter named like a secret or a cookie, or whose value is a cookie's (long) value.
bool secret(const std::string& name, const std::string& value, const std::string& cookies) {
    for (const char* secret : kSecretParameters)
        if (name == secret) return true;
    for (const std::string& pair : splitText(cookies, ";")) {
        if (!name.empty() && cookieNameOf(pair) == name) return true;
        const auto equals = pair.find('=');
        if (value.size() >= kShortestSecretValue && equals != std::string::npos &&
            trimBoth(pair.substr(equals + 1)) == value)
            return true;
    }
    return false;
}

std::string localTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03lld", static_cast<long long>(millis));
    return text;
}

}  // namespace

std::string redactedAddress(const std::string& url, const std::string& cookies) {
    std::string rest = url;
    const auto scheme = rest.find("://");
    if (scheme != std::string::npos) {
        const auto path = rest.find('/', scheme + 3);
        rest = path == std::string::npos ? "/" : rest.substr(path);
    }
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    if (question == std::string::npos) return rest;
    std::string shown = rest.substr(0, question + 1);
    const std::string query = rest.substr(question + 1);
    std::size_t start = 0;
    bool first = true;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const auto equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        shown += first ? "" : "&";
        first = false;
        if (equals != std::string::npos && secret(name, pair.substr(equals + 1), cookies))
            shown += name + "=…";
        else
            shown += pair;
        start = end + 1;
    }
    return shown;
}

std::optional<long long> topLevelErrno(const Bytes& body) {
    const auto at = body.find_first_not_of(" \t\r\n");
    if (at == std::string::npos || body[at] != '{' || body.size() > kMostErrnoBody) return std::nullopt;
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto found = parsed.find("errno");
    if (found == parsed.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<long long>();
    if (found->is_string()) {
        const std::string text = found->get<std::string>();
        if (!text.empty() && text.size() < 19 && text.find_first_not_of("-0123456789") == std::string::npos)
            return std::stoll(text);
    }
    return std::nullopt;
}

ScopedExchangeLabel::ScopedExchangeLabel(std::string worker, std::string row)
    : previousWorker_(std::move(labelWorker)), previousRow_(std::move(labelRow)) {
    labelWorker = std::move(worker);
    labelRow = std::move(row);
}

ScopedExchangeLabel::~ScopedExchangeLabel() {
    labelWorker = std::move(previousWorker_);
    labelRow = std::move(previousRow_);
}

bool ExchangeLog::writeTo(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    file_.close();
    file_.clear();
    file_.open(path, std::ios::app | std::ios::binary);
    if (!file_) {
        error =
            "cannot write the log " + path + ": " + std::error_code(errno, std::generic_category()).message();
        return false;
    }
    return true;
}

void ExchangeLog::record(const ExchangeRecord& exchange) {
    std::string line = localTime() + "\t" + labelWorker + "\t" + labelRow + "\t" + exchange.method + "\t" +
                       redactedAddress(exchange.url, exchange.cookies) + "\t" +
                       std::to_string(exchange.status) + "\t" +
                       (exchange.driveErrno ? std::to_string(*exchange.driveErrno) : std::string("-")) +
                       "\t" + std::to_string(exchange.bytes) + "\t" + std::to_string(exchange.milliseconds);
    std::lock_guard lock(mutex_);
    if (file_.is_open()) {
        file_ << line << '\n';
        file_.flush();
    }
    lines_.push_back(std::move(line));
    if (lines_.size() > kKeptLines) lines_.pop_front();
}

std::vector<std::string> ExchangeLog::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::optional<std::size_t> ExchangeLog::save(const std::string& path, std::string& error) const {
    const std::vector<std::string> kept = lines();
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    for (const std::string& line : kept) out << line << '\n';
    out.close();
    if (!out) {
        error = std::error_code(errno, std::generic_category()).message();
        return std::nullopt;
    }
    return kept.size();
}

}  // namespace tarv::net
