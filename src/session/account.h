#pragma once

#include <functional>
#include <mutex>

#include "text/text.h"

namespace tarv::session {

// The signed-in account: values a sign-in replaces while transfer workers read them.
// Readers get a copy.
class Account {
  public:
    Text cookies() const;
    void setCookies(const Text& cookies);
    // Replaces cookies by update(old) as one step, so concurrent merges never lose a cookie.
    void updateCookies(const std::function<Text(const Text&)>& update);
    // True when the cookies hold the sign-in cookie.
    bool signedIn() const;

    Text bdstoken() const;
    void setBdstoken(const Text& token);

    // The extra header lines of the transfer's drive requests.
    Text defaultHeaders() const;
    void setDefaultHeaders(const Text& headers);

  private:
    mutable std::mutex mutex_;
    Text cookies_;
    Text bdstoken_;
    Text defaultHeaders_;
};

// True when a cookie text holds the drive's sign-in cookie.
bool holdsSignInCookie(const Text& cookies);

}  // namespace tarv::session
