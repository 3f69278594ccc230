#pragma once

#include <functional>

#include "text/text.h"

namespace tarv::session {

// Values a sign-in replaces while transfer workers read them. Readers get a copy.
Text loginCookies();
void setLoginCookies(const Text& cookies);
// Replaces loginCookies by update(old) as one step, so concurrent merges never lose a cookie.
void updateLoginCookies(const std::function<Text(const Text&)>& update);
Text bdstoken();
void setBdstoken(const Text& token);

// The extra header lines of the transfer's drive requests, set when the main window is created.
Text defaultHeaders();
void setDefaultHeaders(const Text& headers);

}  // namespace tarv::session
