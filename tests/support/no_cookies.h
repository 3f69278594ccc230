#pragma once

#include "net/cookie_store.h"

namespace tarv::testing {

// A browser cookie store that holds nothing, for runs that never sign in through a browser.
class NoCookies final : public net::CookieStore {
  public:
    Text scriptCookies(const Text&) override { return {}; }
    Text allCookies(const Text&) override { return {}; }
    void setCookie(const Text&, const Text&, const Text&) override {}
};

}  // namespace tarv::testing
