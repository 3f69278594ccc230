#pragma once

#include <functional>
#include <optional>

#include "session/login.h"
#include "text/text.h"

namespace tarv::session {

// The sign-in for the drive as it answers today: BDUSS and STOKEN both required, the token
// from the template-variable call (the home page's when that gives none), and the day's
// folder looked up by its exact name and created one level at a time only where missing,
// since creating a name that exists makes a renamed copy beside it.
LoginOutcome confirmCurrentLogin(net::CookieStore& cookies, const platform::Settings& settings,
                                 Account& account, std::optional<Clock::time_point> now = {},
                                 const std::function<void()>& signedIn = {});

// The account's token as the template-variable call answers it; empty when it gives none.
Text bdstokenFromTemplateVariable(const Text& answer);

}  // namespace tarv::session
