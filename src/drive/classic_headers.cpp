#include "drive/classic_headers.h"

#include <string>

namespace tarv::drive::classic {

namespace {

constexpr char kDesktopBrowser[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/47.0.2526.80 Safari/537.36 Core/1.47.640.400 QQBrowser/9.4.8309.400";

Text internetExplorerAgent(const std::string& version) {
    return "User-Agent: Mozilla/5.0 (compatible; MSIE " + version +
           ".0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
}

}  // namespace

Text mobileBrowserHeaders() {
    return "User-Agent:Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, "
           "like "
           "Gecko) Chrome/34.0.1847.114 Mobile Safari/537.36\r\n";
}

Text desktopBrowserHeaders() {
    return Text("User-Agent:") + kDesktopBrowser + "\r\n";
}

Text sharePageHeaders(const Text& host, bool spaceAfterEncoding) {
    Text block = "Accept:text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\r\n";
    block += spaceAfterEncoding ? "Accept-Encoding: deflate, sdch\r\n" : "Accept-Encoding:deflate, sdch\r\n";
    block +=
        "Accept-Language:zh-CN,zh;q=0.8\r\n"
        "Cache-Control:no-cache\r\n"
        "Connection:keep-alive\r\n"
        "Host:" +
        host +
        "\r\n"
        "Pragma:no-cache\r\n"
        "Upgrade-Insecure-Requests:1\r\n";
    block += desktopBrowserHeaders();
    return block;
}

Text verifyHeaders(const Text& base, const Text& host, const Text& referer) {
    Text block =
        "Accept:*/*\r\n"
        "Accept-Encoding:deflate\r\n"
        "Accept-Language:zh-CN,zh;q=0.8\r\n"
        "Cache-Control:no-cache\r\n"
        "Connection:keep-alive\r\n"
        "Content-Length:26\r\n"
        "Content-Type:application/x-www-form-urlencoded\r\n"
        "Host:" +
        host + "\r\nOrigin:" + base +
        "\r\n"
        "Pragma:no-cache\r\n"
        "Referer:" +
        referer + "\r\n";
    block += desktopBrowserHeaders();
    block += "X-Requested-With:XMLHttpRequest\r\n";
    return block;
}

Text protectedTransferHeaders(const Text& base, const Text& host) {
    return "Accept: */*\r\n"
           "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
           "X-Requested-With: XMLHttpRequest\r\n"
           "Referer: " +
           base +
           "/s/1opH4h\r\n"
           "Accept-Language: zh-cn\r\n"
           "Accept-Encoding: deflate\r\n" +
           internetExplorerAgent("9") + "Host: " + host +
           "\r\n"
           "Connection: Keep-Alive\r\n"
           "Cache-Control: no-cache\r\n";
}

Text signInHeaders(int browserVersion) {
    return internetExplorerAgent(std::to_string(browserVersion)) +
           "Connection: Keep-Alive\r\nAccept-Language: zh-CN\r\n";
}

Text accountHeaders(const Text& base) {
    return "Referer: " + base + "/\r\nUser-Agent: " + kDesktopBrowser +
           "\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n";
}

}  // namespace tarv::drive::classic
