#include "drive/current_endpoints.h"

#include <string>
#include <vector>

#include "drive/classic_endpoints.h"
#include "text/percent_encoding.h"

namespace tarv::drive::current {

namespace {

using drive::classic::kAppId;
using drive::classic::kChannel;
using drive::classic::kClientType;
using drive::classic::kWeb;

// The parameters by which the web client names itself on every call.
Text clientParameters() {
    return Text("channel=") + kChannel + "&web=" + kWeb + "&app_id=" + kAppId + "&clienttype=" + kClientType;
}

// A path or a folder inside a query or a form: every byte but the unreserved ones encoded.
Text encoded(const Text& value) {
    return percentEncode(value, kAddressValue);
}

// The unlocked share's key on a listing or a transfer, as some peers send it.
Text sekeyParameter(const Text& sekey) {
    return sekey.empty() ? Text() : "&sekey=" + encoded(sekey);
}

constexpr char kDesktopAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";

}  // namespace

Text templateVariableAddress(const Text& base) {
    return base + "/api/gettemplatevariable?clienttype=" + kClientType + "&app_id=" + kAppId +
           "&web=" + kWeb + "&fields=%5B%22bdstoken%22%5D";
}

Text listFolderAddress(const Text& base, const Text& bdstoken, const Text& folder, int page, int perPage) {
    return base + "/api/list?dir=" + encoded(folder) + "&bdstoken=" + bdstoken +
           "&order=name&desc=0&page=" + std::to_string(page) + "&num=" + std::to_string(perPage) +
           "&showempty=1&" + clientParameters();
}

Text createFolderAddress(const Text& base, const Text& bdstoken) {
    return base + "/api/create?a=commit&bdstoken=" + bdstoken + "&" + clientParameters();
}

Text createFolderBody(const Text& path) {
    return "path=" + encoded(path) + "&isdir=1&block_list=%5B%5D";
}

Text sharePageAddress(const Text& base, const Text& shortId) {
    return base + "/s/" + shortId;
}

Text initPageAddress(const Text& base, const Text& surl) {
    return base + "/share/init?surl=" + surl;
}

Text verifyAddress(const Text& base, const Text& surl, const Text& timestamp, const Text& bdstoken) {
    return base + "/share/verify?surl=" + surl + "&t=" + timestamp + "&channel=" + kChannel + "&web=" + kWeb +
           "&app_id=" + kAppId + "&bdstoken=" + bdstoken + "&clienttype=" + kClientType;
}

Text verifyBody(const Text& code) {
    return "pwd=" + encoded(code) + "&vcode=&vcode_str=";
}

Text shareListAddress(const Text& base, const Text& surl, int page, const Text& sekey) {
    return base + "/share/list?shorturl=" + surl + "&root=1&page=" + std::to_string(page) +
           "&num=" + std::to_string(kShareListPage) + "&order=time&desc=1&showempty=0&web=" + kWeb +
           "&channel=" + kChannel + "&app_id=" + kAppId + "&clienttype=" + kClientType +
           sekeyParameter(sekey);
}

Text shareListByIdAddress(const Text& base, const Text& shareid, const Text& shareUk, int page,
                          const Text& sekey) {
    return base + "/share/list?uk=" + shareUk + "&shareid=" + shareid +
           "&root=1&page=" + std::to_string(page) + "&num=" + std::to_string(kShareListPage) +
           "&order=time&desc=1&showempty=0&web=" + kWeb + "&channel=" + kChannel + "&app_id=" + kAppId +
           "&clienttype=" + kClientType + sekeyParameter(sekey);
}

Text transferAddress(const Text& base, const Text& shareid, const Text& fromUk, const Text& bdstoken,
                     const Text& sekey, const Text& ondup) {
    return base + "/share/transfer?shareid=" + shareid + "&from=" + fromUk + "&bdstoken=" + bdstoken + "&" +
           clientParameters() + (ondup.empty() ? Text() : "&ondup=" + ondup) + sekeyParameter(sekey);
}

Text transferBody(const std::vector<Text>& fsIds, const Text& folderUtf8) {
    Text list = "[";
    for (size_t i = 0; i < fsIds.size(); ++i) list += (i ? "," : "") + fsIds[i];
    list += "]";
    return "fsidlist=" + encoded(list) + "&path=" + encoded(folderUtf8);
}

Text taskQueryAddress(const Text& base, const Text& taskId, const Text& shareid, const Text& fromUk,
                      const Text& bdstoken) {
    return base + "/share/taskquery?taskid=" + taskId + "&shareid=" + shareid + "&from=" + fromUk +
           "&bdstoken=" + bdstoken + "&" + clientParameters();
}

Text sharePageHeaders(const Text& base, const Text& userAgent) {
    return "User-Agent: " + (userAgent.empty() ? Text(kDefaultShareUserAgent) : userAgent) +
           "\r\n"
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
           "Accept-Language: zh-CN,zh;q=0.9\r\n"
           "Referer: " +
           base + "/disk/home\r\n";
}

Text formPostHeaders(const Text& base, const Text& referer) {
    return Text("User-Agent: ") + kDesktopAgent +
           "\r\n"
           "Accept: application/json, text/javascript, */*; q=0.01\r\n"
           "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
           "Origin: " +
           base + "\r\nReferer: " + referer + "\r\nX-Requested-With: XMLHttpRequest\r\n";
}

Text jsonReadHeaders(const Text& referer) {
    return Text("User-Agent: ") + kDesktopAgent +
           "\r\n"
           "Accept: application/json, text/javascript, */*; q=0.01\r\n"
           "Referer: " +
           referer + "\r\nX-Requested-With: XMLHttpRequest\r\n";
}

}  // namespace tarv::drive::current
