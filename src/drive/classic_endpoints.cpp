#include "drive/classic_endpoints.h"

#include <string>
#include <string_view>

#include "text/percent_encoding.h"
#include "text/text_ops.h"

namespace tarv::drive::classic {

namespace {

// The web client's own parameters in the order the share calls write them.
Text clientParameters() {
    return Text("&channel=") + kChannel + "&clienttype=" + kClientType + "&web=" + kWeb;
}

}  // namespace

Text shareHomeCookieAddress(const Text& base, const Text& uk) {
    return base + "/wap/share/home?uk=" + uk + "&third=0";
}

Text shareHomeAddress(const Text& base, const Text& uk, const Text& start) {
    return base + "/wap/share/home?third=0&uk=" + uk + "&start=" + start;
}

Text shareHomeStart(const Text& page) {
    return valueToText(kSharesPerPage * (textToNumber(page) - 1));
}

Text shareLinkAddress(const Text& base, const Text& shareid, const Text& uk) {
    // Written once a fetched row: one allocation, not one a piece.
    static constexpr std::string_view kPath = "/share/link?shareid=", kUk = "&uk=";
    Text link;
    link.reserve(base.size() + kPath.size() + shareid.size() + kUk.size() + uk.size());
    link.append(base).append(kPath).append(shareid).append(kUk).append(uk);
    return link;
}

Text verifyAddress(const Text& base, const Text& initPage, const Text& timestamp) {
    // The init page's address already holds the share's ids; only its path differs.
    return replaceText(initPage, base + "/share/init?shareid=", base + "/share/verify?shareid=") +
           "&t=" + timestamp + clientParameters() + "&logid=";
}

Text verifyBody(const Text& password) {
    return "pwd=" + password + "&vcode=&vcode_str=";
}

Text transferAddress(const Text& base, const Text& shareid, const Text& fromUk, const Text& bdstoken,
                     const Text& logid) {
    return base + "/share/transfer?shareid=" + shareid + "&from=" + fromUk + "&bdstoken=" + bdstoken +
           clientParameters() + "&app_id=" + kAppId + "&logid=" + logid;
}

Text accountHomeAddress(const Text& base) {
    return base + "/disk/home";
}

Text rootListAddress(const Text& base, const Text& bdstoken) {
    // "web" twice, as the web client's list call writes it.
    return base + "/api/list?dir=%2F&bdstoken=" + bdstoken +
           "&num=100&order=time&desc=1&clienttype=" + kClientType + "&showempty=0&web=" + kWeb +
           "&page=1&channel=" + kChannel + "&web=" + kWeb + "&app_id=" + kAppId;
}

Text folderListAddress(const Text& base, const Text& bdstoken, const Text& dir, int page) {
    return base + "/api/list?dir=" + dir + "&bdstoken=" + bdstoken +
           "&num=1000&order=time&desc=1&clienttype=" + kClientType + "&showempty=0&web=" + kWeb +
           "&page=" + std::to_string(page) + "&channel=" + kChannel + "&app_id=" + kAppId;
}

Text createFolderAddress(const Text& base, const Text& bdstoken) {
    return base + "/api/create?a=commit&channel=" + kChannel + "&web=" + kWeb + "&app_id=" + kAppId +
           "&bdstoken=" + bdstoken + "&clienttype=" + kClientType;
}

Text createFolderBody(const Text& folder) {
    return "path=%2F" + folder + "&isdir=1&block_list=%5B%5D";
}

Text createFolderPathBody(const Text& utf8Path) {
    return "path=" + percentEncode(utf8Path, kAddressValue) + "&isdir=1&block_list=%5B%5D";
}

Text shareSetAddress(const Text& base, const Text& bdstoken) {
    return base + "/share/set?channel=" + kChannel + "&bdstoken=" + bdstoken + "&clienttype=" + kClientType +
           "&app_id=" + kAppId + "&web=" + kWeb;
}

Text shareSetBody(int period, const Text& code, const Text& fsId) {
    return "period=" + std::to_string(period) + "&pwd=" + code +
           "&eflag_disable=true&channel_list=%5B%5D&schannel=4&fid_list=%5B" + fsId + "%5D";
}

Text userShareHomePage(const Text& base, const Text& uk) {
    return base + "/share/home?uk=" + uk;
}

Text ownDrivePage(const Text& base, const Text& folder) {
    return base + "/disk/home#list/path=%2F" + folder;
}

Text shareSearchAddress(const Text& searchBase, const Text& keyword) {
    return searchBase + "/s.php?wp=15&ty=gn&op=baipan&q=" + keyword + "&q=" + keyword;
}

}  // namespace tarv::drive::classic
