#pragma once

#include "text/text.h"

namespace tarv::net {

// The browser's cookie store as the program sees it. Implementations are
// thread-safe; the login browser and the program's requests share one store.
class CookieStore {
  public:
    virtual ~CookieStore() = default;
    // Cookies for url that a page script could read, "a=1; b=2"; empty when none.
    virtual Text scriptCookies(const Text& url) = 0;
    // The same including HttpOnly cookies.
    virtual Text allCookies(const Text& url) = 0;
    // Stores name=data with the attributes in data ("v; expires=…; path=/; domain=…").
    // An expiry in the past removes the cookie.
    virtual void setCookie(const Text& url, const Text& name, const Text& data) = 0;
};

}  // namespace tarv::net
