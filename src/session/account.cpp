#include "session/account.h"

namespace tarv::session {

bool holdsSignInCookie(const Text& cookies) {
    return cookies.find("BDUSS") != Text::npos;
}

Text Account::cookies() const {
    std::lock_guard guard(mutex_);
    return cookies_;
}

void Account::setCookies(const Text& cookies) {
    std::lock_guard guard(mutex_);
    cookies_ = cookies;
}

void Account::updateCookies(const std::function<Text(const Text&)>& update) {
    std::lock_guard guard(mutex_);
    cookies_ = update(cookies_);
}

bool Account::signedIn() const {
    return holdsSignInCookie(cookies());
}

Text Account::bdstoken() const {
    std::lock_guard guard(mutex_);
    return bdstoken_;
}

void Account::setBdstoken(const Text& token) {
    std::lock_guard guard(mutex_);
    bdstoken_ = token;
}

Text Account::defaultHeaders() const {
    std::lock_guard guard(mutex_);
    return defaultHeaders_;
}

void Account::setDefaultHeaders(const Text& headers) {
    std::lock_guard guard(mutex_);
    defaultHeaders_ = headers;
}

}  // namespace tarv::session
