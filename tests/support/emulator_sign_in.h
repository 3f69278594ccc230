#pragma once

#include <string>

#include "net/web_request.h"
#include "session/account.h"
#include "text/text_ops.h"

namespace tarv::testing {

// Signs the demo account in through the emulator's form, as the browser would, and
// reads its token: the account's cookies and bdstoken are set as after a sign-in.
// False when the emulator set no BDUSS or served no token.
inline bool signInThroughForm(const std::string& base, session::Account& account) {
    Text cookies;
    net::RequestOptions form;
    form.usePost = true;
    form.bodyText = "username=demo&password=demo123";
    form.noRedirect = true;
    form.responseCookies = &cookies;
    net::webRequest(base + "/login", form);
    if (findText(cookies, "BDUSS=") < 1) return false;
    cookies.resize(cookies.size() - 2);  // the pairs' last "; "
    account.setCookies(cookies);
    net::RequestOptions home;
    home.cookies = cookies;
    account.setBdstoken(textBetween(net::webRequest(base + "/disk/home", home), "\"bdstoken\":\"", "\""));
    return !account.bdstoken().empty();
}

}  // namespace tarv::testing
