/*
 * Decides for each request whether the site's answer goes out untouched or a rule breaks,
 * throttles or blocks it. Under mutex_, answer goes through the running address block, the fault
 * rules, the token bucket and the transfer count, in that order. It releases the mutex before the
 * site runs and then carries out the chosen fault, in place of the site's answer or on top of it.
 * The setters change the same state under the same mutex, so rules can change while requests are
 * served.
 */
#include "request_filter.h"

#include <algorithm>
#include <stdexcept>

namespace tarv::emulator::detail {

namespace {

bool isKind(const std::string& kind) {
    return kind == "500" || kind == "drop" || kind == "stall" || kind == "garbage" || kind == "lost" ||
           kind == "mixed";
}

Response blockedPage() {
    Response res =
        Response::text(403, "Forbidden", "text/html; charset=utf-8",
                       "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>百度网盘-访问受限"
                       "</title></head><body><p>当前网络环境存在异常，您的IP被限制访问，请稍后再试。"
                       "</p></body></html>\n");
    return res;
}

// What a broken proxy or a mangled answer looks like: as many bytes as the real body, but
// no JSON and no page.
std::string garbled(const std::string& body) {
    return "\x1f\x8b\x08<<garbled>>\xff\xfe" + std::string(body.rbegin(), body.rend());
}

}  // namespace

// "500@10%" gives kind "500" and percent 10. Without '@', find returns npos, the whole text is the
// kind and the rule's default rate stays.
FaultRule parseFault(const std::string& text) {
    FaultRule rule;
    const auto at = text.find('@');
    rule.kind = text.substr(0, at);
    if (!rule.kind.empty() && !isKind(rule.kind))
        throw std::invalid_argument("fault kind must be 500, drop, stall, garbage, lost, mixed or empty");
    if (at != std::string::npos) {
        std::string rate = text.substr(at + 1);
        if (!rate.empty() && rate.back() == '%') rate.pop_back();
        size_t used = 0;
        try {
            rule.percent = std::stod(rate, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // used must cover the whole rate, so "10x" (2 of 3 characters read) is refused, and so is
        // an empty rate.
        if (used != rate.size() || used == 0 || rule.percent < 0 || rule.percent > 100)
            throw std::invalid_argument("a fault's rate is KIND@P% with P from 0 to 100");
    }
    return rule;
}

void RequestFilter::setFault(const std::string& path, const FaultRule& rule) {
    std::lock_guard lock(mutex_);
    if (rule.kind.empty())
        faults_.erase(path);
    else
        faults_[path] = rule;
}

void RequestFilter::setRateLimit(const RateLimit& limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
    // The bucket starts full. A burst below 1 counts as 1, since a smaller bucket could never hold
    // the whole token a request needs.
    tokens_ = std::max(1, limit.burst);
    refilled_ = Clock::now();
}

void RequestFilter::setAddressBlock(const AddressBlock& block) {
    std::lock_guard lock(mutex_);
    block_ = block;
    transfersSinceBlock_ = 0;
    blockedUntil_ = {};
}

FilterCounts RequestFilter::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

// Draws from 0 up to but not including 100, so 0 never hits. At 100 no number is drawn, which
// leaves the random sequence where it was.
bool RequestFilter::roll(double percent) {
    if (percent >= 100) return true;
    return std::uniform_real_distribution<double>(0, 100)(random_) < percent;
}

bool RequestFilter::takeToken(const std::string& path) {
    if (limit_.perSecond <= 0) return true;
    if (std::find(limit_.paths.begin(), limit_.paths.end(), path) == limit_.paths.end()) return true;
    const Clock::time_point now = Clock::now();
    const double burst = std::max(1, limit_.burst);
    // At 2 a second with burst 5, a bucket holding 0.5 has 2.5 after one second and 1.5 once this
    // request has paid.
    tokens_ =
        std::min(burst, tokens_ + std::chrono::duration<double>(now - refilled_).count() * limit_.perSecond);
    refilled_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

Response RequestFilter::answer(const Request& r, const std::function<Response()>& site) {
    FaultRule fault;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        if (now < blockedUntil_) {
            ++counts_.blocked;
            return blockedPage();
        }
        auto found = faults_.find(r.path);
        // "*" is consulted only when the path has no rule of its own, even if that rule's roll
        // then misses.
        if (found == faults_.end()) found = faults_.find("*");
        if (found != faults_.end() && roll(found->second.percent)) {
            fault = found->second;
            if (fault.kind == "mixed") {
                static constexpr const char* kKinds[] = {"500", "drop", "stall", "garbage", "lost"};
                fault.kind = kKinds[std::uniform_int_distribution<int>(0, 4)(random_)];
            }
            ++counts_.faults;
        }
        if (fault.kind.empty() && !takeToken(r.path)) {
            ++counts_.limited;
            const int code = r.path == "/share/verify" ? -65 : 132;
            return Response::json(
                {{"errno", code}, {"show_msg", "请求过于频繁，请稍后再试"}, {"request_id", 0}});
        }
        // A faulted request takes no token and is not counted. With afterTransfers 3, the fourth
        // transfer makes 4 > 3, starts the block and is itself refused.
        if (fault.kind.empty() && block_.afterTransfers > 0 && r.path == "/share/transfer" &&
            ++transfersSinceBlock_ > block_.afterTransfers) {
            transfersSinceBlock_ = 0;
            blockedUntil_ = now + std::chrono::seconds(block_.seconds);
            ++counts_.blocked;
            return blockedPage();
        }
    }
    if (fault.kind == "500") return Response::error(500, "Internal Server Error");
    if (fault.kind == "drop" || fault.kind == "stall") {
        Response res;
        res.mode = fault.kind == "drop" ? Response::Mode::Drop : Response::Mode::Stall;
        return res;
    }
    Response res = site();
    if (fault.kind == "lost") res.mode = Response::Mode::Drop;
    if (fault.kind == "garbage") {
        res.status = 200;
        res.reason = "OK";
        res.body = garbled(res.body);
    }
    return res;
}

}  // namespace tarv::emulator::detail
