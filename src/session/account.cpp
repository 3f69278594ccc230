#include "session/account.h"

#include <mutex>

namespace tarv::session {

namespace {
std::mutex& lock() {
    static std::mutex m;
    return m;
}
Text& cookiesValue() {
    static Text v;
    return v;
}
Text& tokenValue() {
    static Text v;
    return v;
}
Text& headersValue() {
    static Text v;
    return v;
}
}  // namespace

Text loginCookies() {
    std::lock_guard guard(lock());
    return cookiesValue();
}

void setLoginCookies(const Text& cookies) {
    std::lock_guard guard(lock());
    cookiesValue() = cookies;
}

void updateLoginCookies(const std::function<Text(const Text&)>& update) {
    std::lock_guard guard(lock());
    cookiesValue() = update(cookiesValue());
}

Text bdstoken() {
    std::lock_guard guard(lock());
    return tokenValue();
}

void setBdstoken(const Text& token) {
    std::lock_guard guard(lock());
    tokenValue() = token;
}

Text defaultHeaders() {
    std::lock_guard guard(lock());
    return headersValue();
}

void setDefaultHeaders(const Text& headers) {
    std::lock_guard guard(lock());
    headersValue() = headers;
}

}  // namespace tarv::session
