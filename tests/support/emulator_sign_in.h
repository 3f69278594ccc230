#pragma once

#include <string>

#include "net/web_request.h"
#include "session/account.h"
#include "text/text_ops.h"

namespace tarv::testing {

// Signs the demo account in through the emulator's form, as the browser would, and
// reads its token: the session's login cookies and bdstoken are set as after a sign-in.
// False when the emulator set no BDUSS or served no token.
inline bool signInThroughForm(const std::string& base) {
    Text cookies;
    net::RequestOptions form;
    form.usePost = true;
    form.bodyText = "username=demo&password=demo123";
    form.noRedirect = true;
    form.responseCookies = &cookies;
    net::webRequest(base + "/login", form);
    if (findText(cookies, "BDUSS=") < 1) return false;
    cookies.resize(cookies.size() - 2);  // the pairs' last "; "
    session::setLoginCookies(cookies);
    net::RequestOptions home;
    home.cookies = cookies;
    session::setBdstoken(textBetween(net::webRequest(base + "/disk/home", home), "\"bdstoken\":\"", "\""));
    return !session::bdstoken().empty();
}

}  // namespace tarv::testing
