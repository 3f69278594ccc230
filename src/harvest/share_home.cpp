#include "harvest/share_home.h"

#include "drive/classic_endpoints.h"
#include "drive/classic_headers.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "text/encoding.h"
#include "text/percent_encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

Text readShareHome(const platform::Settings& settings, const Text& uk, const Text& start,
                   std::stop_token cancel, net::RequestResult* result) {
    return pageToText(valueToText(readShareHomeBody(settings, uk, start, cancel, result)));
}

Bytes readShareHomeBody(const platform::Settings& settings, const Text& uk, const Text& start,
                        std::stop_token cancel, net::RequestResult* result) {
    const Text base = fromUtf8(settings.driveBase);
    const Text user = percentEncode(uk);

    Text cookies;
    net::RequestOptions cookieRequest;
    cookieRequest.noRedirect = true;
    cookieRequest.responseCookies = &cookies;
    cookieRequest.cancel = cancel;
    net::RequestResult cookieResult;
    cookieRequest.result = &cookieResult;
    net::webRequest(drive::classic::shareHomeCookieAddress(base, user), cookieRequest);
    // Without its cookies the page comes back empty, which would read as a page without
    // shares and lose its shares without a word: a cookie request that got no answer, or an
    // error status instead of its cookies, fails the page.
    if (!net::requestFailure(cookieResult).empty()) {
        if (result) *result = cookieResult;
        return {};
    }

    net::RequestOptions pageRequest;
    pageRequest.cookies = cookies;
    pageRequest.headers = drive::classic::mobileBrowserHeaders();
    pageRequest.cancel = cancel;
    pageRequest.result = result;
    return net::webRequest(drive::classic::shareHomeAddress(base, user, percentEncode(start)), pageRequest);
}

}  // namespace tarv::harvest
