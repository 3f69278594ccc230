// End-to-end checks of the drive emulator over real HTTP, with libcurl as the client.

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator.h"

using nlohmann::json;
using tarv::emulator::DriveEmulator;

namespace {

// Starts drive emulators inside the test process, sends them requests through libcurl and compares
// status, headers, cookies and body text with expected values. A request is described by a Call,
// sent by fetch and returned as a Reply; cookies reach the next request only when a test copies
// them there. The fixtures start a fresh emulator for each test, so folders, faults and limits set
// in one test do not reach another, while the plain tests start their own. What a request did to
// the drive is checked separately through the emulator's state, so a right answer without its
// effect still fails. The share ids, titles and counts come from the built-in scenarios and must
// change along with them.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::vector<std::string> headerLines;  // raw, without CR LF

    // The colon is part of the comparison, so "Content" does not match a Content-Length line. The
    // first matching line wins, and an absent header gives the same empty string as an empty one.
    std::string header(const std::string& name) const {
        for (const std::string& line : headerLines)
            if (strncasecmp(line.c_str(), (name + ":").c_str(), name.size() + 1) == 0) {
                std::string v = line.substr(name.size() + 1);
                // For a value of nothing but spaces the search finds npos, and substr(npos) would
                // throw; the value's own size is a valid start and gives an empty string.
                return v.substr(v.find_first_not_of(' ') == std::string::npos ? v.size()
                                                                              : v.find_first_not_of(' '));
            }
        return {};
    }
    // Returns each cookie with its attributes, so a test can look for HttpOnly. The 12 is the
    // length of "Set-Cookie: " with its space; a line without that space is not counted.
    std::vector<std::string> setCookies() const {
        std::vector<std::string> out;
        for (const std::string& line : headerLines)
            if (strncasecmp(line.c_str(), "Set-Cookie: ", 12) == 0) out.push_back(line.substr(12));
        return out;
    }
    // "a=1; b=2" from the Set-Cookie lines, as a browser would send them back.
    std::string cookieText() const {
        std::string text;
        for (const std::string& c : setCookies()) {
            if (!text.empty()) text += "; ";
            // A cookie without attributes has no semicolon; find then gives npos and substr keeps
            // the whole text.
            text += c.substr(0, c.find(';'));
        }
        return text;
    }
};

// Tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field breaks the callers that name it out of turn.
struct Call {
    std::string method = "GET";
    std::string body;
    std::string cookies;
    std::vector<std::string> headers;
    bool follow = false;
    std::string caFile;
    // Limits the whole request, so a server that stops answering ends the test with a timeout code
    // instead of hanging it.
    long timeoutMs = 10000;
};

// libcurl may hand over one body in many pieces, so each is appended. Returning any other number
// than the bytes received makes libcurl abort the transfer.
size_t collectBody(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// libcurl calls this once for each header line, the status line and the closing blank line
// included.
size_t collectHeader(char* data, size_t size, size_t n, void* out) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto* lines = static_cast<std::vector<std::string>*>(out);
    // With follow set, every redirect brings its own header block. Clearing at each status line
    // also drops the cookies of the earlier answers, so a test that needs a redirect's cookies
    // must not follow it.
    if (line.rfind("HTTP/", 0) == 0) lines->clear();  // keep the last answer's lines
    if (!line.empty()) lines->push_back(line);
    // The full size is reported although the line was trimmed; the trimmed length would count as a
    // write error.
    return size * n;
}

// Uses a new handle for each call, so no cookie or connection carries over. A transport failure is
// not thrown: it is left in code, and status stays 0 when no answer arrived at all.
Reply fetch(const std::string& url, const Call& call = {}) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which matters in a process where other
    // threads may be running.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, call.follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headerLines);
    // Replaces the default CA bundle for this request, which lets the TLS test try a trusted and
    // an untrusting client against one server.
    if (!call.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.caFile.c_str());
    if (call.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the text, so the body must live until the
        // perform call returns; the caller's Call does.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.c_str());
        // With the size given, libcurl does not measure the body with strlen, and a body holding a
        // zero byte goes out whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    } else if (call.method != "GET") {
        // Changes only the method word of the request; a body set in the Call is not sent on this
        // branch.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    }
    if (!call.cookies.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, call.cookies.c_str());
    curl_slist* list = nullptr;
    // An entry with a name, a colon and nothing after it, such as "Content-Type:", makes libcurl
    // leave out the header it would otherwise add. An entry with a value replaces libcurl's own
    // header of that name.
    for (const std::string& h : call.headers) list = curl_slist_append(list, h.c_str());
    if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle refers to this list during the transfer, so it is freed only after perform.
    // Freeing a null list does nothing.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

// Takes the text after the first start mark up to the next end mark: from errno":12, with the
// marks errno": and a comma it returns "12". A missing mark gives an empty string, as does an
// empty value, so callers compare with a non-empty text or check for emptiness.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
    size_t a = text.find(start);
    if (a == std::string::npos) return {};
    a += start.size();
    // Searching from behind the start mark matters when the end mark is a common character, such
    // as a quote or comma, that also stands earlier in the page.
    size_t b = text.find(end, a);
    if (b == std::string::npos) return {};
    return text.substr(a, b - a);
}

// Used to build keywords and to search answers served in GBK, where a UTF-8 literal would not
// match byte for byte.
std::string toGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv lowers ol by what it wrote, so the difference is the length used. "电影" is 6 bytes in
    // UTF-8, the buffer gets 20, 4 are written, ol ends at 16 and the string is cut to 4.
    out.resize(out.size() - ol);
    return out;
}

// The drive's script escapes, undone the way the program reads them: \uXXXX from 0x00FF
// up becomes UTF-8 here, every backslash then goes.
std::string unescapeScript(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape takes six characters, at i to i + 5, so the last one must lie inside the text.
        // A shorter tail is copied as ordinary characters.
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            unsigned cp = std::stoul(text.substr(i + 2, 4), nullptr, 16);
            if (cp >= 0xFF) {
                if (cp < 0x800) {
                    out += static_cast<char>(0xC0 | (cp >> 6));
                } else {
                    out += static_cast<char>(0xE0 | (cp >> 12));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                }
                out += static_cast<char>(0x80 | (cp & 0x3F));
                // With the loop's own ++i this skips the six characters of the escape.
                i += 5;
                continue;
            }
        }
        out += text[i];
    }
    // Backslashes go in a second pass because the first needs them to recognise an escape. This
    // turns \/ into a plain slash and \" into a plain quote.
    std::string clean;
    for (char c : out)
        if (c != '\\') clean += c;
    return clean;
}

// Works byte by byte on UTF-8, so "/电" becomes %2F%E7%94%B5. A space becomes %20, not a plus sign.
std::string formEncode(const std::string& text) {
    std::string out;
    // The unsigned type is needed: a byte above 0x7F as a negative char is outside what isalnum
    // accepts, and would print as more than two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Gives each test its own emulator with the demo scenario, stopped when the fixture goes. The
// members are protected so that a derived fixture can start the emulator differently and still use
// the helpers.
class EmulatorTest : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, since libcurl's global setup should precede its
    // other calls. Tests written without this fixture make the call themselves.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    void SetUp() override {
        emu = DriveEmulator::start(tarv::emulator::demoScenario());
        base = emu->baseUrl();
    }

    // Signs in as demo and returns the account cookies.
    std::string signIn() {
        // The status is not checked here; a refused sign-in gives an empty cookie text, which
        // shows in the test that uses it.
        Reply r = fetch(base + "/login", {.method = "POST", .body = "username=demo&password=demo123"});
        return r.cookieText();
    }

    // Reads the token from the emulator's state rather than from a page, so it is there without
    // signing in and can be sent with a request that lacks the cookie.
    std::string token() { return emu->state()["accounts"]["demo"]["bdstoken"].get<std::string>(); }

    // Posts one file for copying. The folder is given without its leading slash, so an empty one
    // means the root of the drive. The path is put between quotes as it is and must hold no quote
    // or backslash of its own.
    Reply transfer(const std::string& cookies, const std::string& shareid, const std::string& uk,
                   const std::string& filePath, const std::string& folder, const std::string& bdstoken) {
        std::string body =
            "filelist=" + formEncode("[\"" + filePath + "\"]") + "&path=" + formEncode("/" + folder);
        return fetch(base + "/share/transfer?shareid=" + shareid + "&from=" + uk + "&bdstoken=" + bdstoken +
                         "&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=abc",
                     {.method = "POST", .body = body, .cookies = cookies});
    }

    // Owns the running emulator; base is only valid for as long as this one lives.
    std::unique_ptr<DriveEmulator> emu;
    std::string base;
};

TEST_F(EmulatorTest, SignInSetsHttpOnlyBdussAndOpensTheHomePage) {
    Reply page = fetch(base + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<form id=\"login\" method=\"post\" action=\"/login\">"), std::string::npos);

    // A wrong password is answered 200, like the form itself, so the missing cookies and the
    // message are what show the refusal.
    Reply wrong = fetch(base + "/login", {.method = "POST", .body = "username=demo&password=nope"});
    EXPECT_EQ(wrong.status, 200);
    EXPECT_TRUE(wrong.setCookies().empty());
    EXPECT_NE(wrong.body.find("用户名或密码错误"), std::string::npos);

    Reply right = fetch(base + "/login", {.method = "POST", .body = "username=demo&password=demo123"});
    EXPECT_EQ(right.status, 302);
    EXPECT_EQ(right.header("Location"), base + "/disk/home");
    std::string bduss;
    int ordinary = 0;
    // Sorts the cookies into the account cookie, which must be HttpOnly, and those a script may
    // read. A comparison at position 0 keeps other names that merely contain BDUSS out of the
    // first group.
    for (const std::string& c : right.setCookies()) {
        if (c.rfind("BDUSS=", 0) == 0)
            bduss = c;
        else if (c.find("HttpOnly") == std::string::npos)
            ++ordinary;
    }
    EXPECT_NE(bduss.find("; HttpOnly"), std::string::npos) << bduss;
    EXPECT_GE(ordinary, 2);

    Reply home = fetch(base + "/disk/home", {.cookies = right.cookieText()});
    // The token in the page must be the one the state holds, since the requests that follow a
    // sign-in are checked against it.
    EXPECT_EQ(between(home.body, "\"bdstoken\":\"", "\""), token());
    // Follows redirects, so the check covers whatever page an unsigned visitor ends on.
    Reply anonymous = fetch(base + "/disk/home", {.follow = true});
    EXPECT_EQ(anonymous.body.find("\"bdstoken\":\""), std::string::npos);
}

TEST_F(EmulatorTest, ListAndCreateNeedTheAccountCookie) {
    const std::string list =
        "/api/list?dir=%2F&bdstoken=" + token() +
        "&num=100&order=time&desc=1&clienttype=0&showempty=0&web=1&page=1&channel=chunlei&web="
        "1&app_id=250528";
    const std::string create =
        "/api/create?a=commit&channel=chunlei&web=1&app_id=250528&bdstoken=" + token() + "&clienttype=0";
    // The token in the address is valid, so only the missing cookie can cause the refusal.
    EXPECT_NE(fetch(base + list).body.find("\"errno\":-6"), std::string::npos);
    Reply refused =
        fetch(base + create, {.method = "POST", .body = "path=%2Frorav_1222&isdir=1&block_list=%5B%5D"});
    EXPECT_EQ(refused.body.find("fs_id"), std::string::npos);

    const std::string cookies = signIn();
    Reply before = fetch(base + list, {.cookies = cookies});
    EXPECT_NE(before.body.find("\"errno\":0"), std::string::npos);
    EXPECT_NE(before.body.find("apps"), std::string::npos);
    // Also shows that the refused create above left no folder behind, not just that its answer
    // lacked an id.
    EXPECT_EQ(before.body.find("rorav_1222"), std::string::npos);

    Reply created =
        fetch(base + create,
              {.method = "POST", .body = "path=%2Frorav_1222&isdir=1&block_list=%5B%5D", .cookies = cookies});
    EXPECT_NE(created.body.find("\"fs_id\":"), std::string::npos) << created.body;
    // The state shows the folder was made and the listing after it shows that clients see it.
    EXPECT_TRUE(emu->state()["accounts"]["demo"]["drive"].contains("/rorav_1222"));
    EXPECT_NE(fetch(base + list, {.cookies = cookies}).body.find("rorav_1222"), std::string::npos);
}

TEST_F(EmulatorTest, ShareHomeRecordsCutAsTheReaderCutsThem) {
    const std::string uk = "1000000001";
    // The first visit is made for its BAIDUID cookie. Without that cookie the page lacks the
    // closing marks the cut below depends on, as the end of this test checks.
    Reply first = fetch(base + "/wap/share/home?uk=" + uk + "&third=0");
    const std::string cookies = first.cookieText();
    ASSERT_NE(cookies.find("BAIDUID="), std::string::npos);

    // Fetches the page at a start offset and returns its body along with the parsed records.
    auto cut = [&](int start) {
        Reply page = fetch(base + "/wap/share/home?third=0&uk=" + uk + "&start=" + std::to_string(start),
                           {.cookies = cookies});
        // The end mark is not part of the cut, so its first four characters are put back to close
        // the array; the fifth, a brace, belongs to the object around it. When a mark is missing,
        // only those four characters are left, and parsing them fails.
        std::string text = between(page.body, "records\":", "}]}]}") + "}]}]";
        // The false turns parse errors into a discarded value, for which is_array is false,
        // instead of an exception.
        return std::make_pair(page.body, json::parse(text, nullptr, false));
    };
    auto [body, records] = cut(0);
    const std::string count = between(body, "pubshare_count\":", ",");
    EXPECT_EQ(count, "45");  // 45 open listed shares; the protected ones are not public
    ASSERT_TRUE(records.is_array());
    // A page holds 20 records. Of the 45, start 0 gives a full page, start 40 leaves 5 and start
    // 60 lies past the end.
    ASSERT_EQ(records.size(), 20u);
    EXPECT_TRUE(records[0]["shareid"].is_string());
    EXPECT_TRUE(records[0]["uk"].is_number());
    EXPECT_TRUE(records[0]["feed_time"].is_number());
    EXPECT_EQ(records[0]["title"], "纪录片 第1集.mp4");

    auto [lastBody, last] = cut(40);
    ASSERT_TRUE(last.is_array());
    EXPECT_EQ(last.size(), 5u);
    EXPECT_EQ(last[0]["title"], "电影 \"导演剪辑版\".mkv");
    EXPECT_EQ(last[4]["shareid"], "");  // a record without its id

    auto [pastBody, past] = cut(60);
    EXPECT_FALSE(past.is_array());

    // An unknown user gets a page without any records mark, unlike a page past the end of a known
    // user's list.
    Reply unknown = fetch(base + "/wap/share/home?third=0&uk=42&start=0", {.cookies = cookies});
    EXPECT_EQ(unknown.body.find("records\":"), std::string::npos);
    Reply withoutCookie = fetch(base + "/wap/share/home?third=0&uk=" + uk + "&start=0");
    EXPECT_EQ(withoutCookie.body.find("}]}]}"), std::string::npos);
}

TEST_F(EmulatorTest, ProtectedLinkRoad) {
    // The short link sets the share cookies and points at the init page.
    Reply firstVisit = fetch(base + "/s/1AbCdEf");
    EXPECT_EQ(firstVisit.status, 302);
    const std::string shareCookies = firstVisit.cookieText();
    EXPECT_NE(shareCookies.find("BAIDUID="), std::string::npos);
    // The cookies of the first visit go along here, and the address this visit answers is what the
    // rest of the test builds on.
    Reply secondVisit = fetch(base + "/s/1AbCdEf", {.cookies = shareCookies});
    const std::string location = secondVisit.header("Location");
    EXPECT_EQ(location, base + "/share/init?shareid=3100000101&uk=1000000001");

    std::string verify = location;
    // The 12 is the length of "/share/init?". Swapping only that part keeps the shareid and uk the
    // redirect named, so the password is checked for the same share.
    verify.replace(verify.find("/share/init?"), 12, "/share/verify?");
    verify += "&t=1420070400123&channel=chunlei&clienttype=0&web=1&logid=";
    Reply wrong =
        fetch(verify, {.method = "POST", .body = "pwd=xxxx&vcode=&vcode_str=", .cookies = shareCookies});
    EXPECT_NE(wrong.body.find("\"errno\":-9"), std::string::npos);
    // A cookie here would open the share in spite of the wrong password.
    EXPECT_TRUE(wrong.setCookies().empty());
    // -62 is the captcha answer, so a single wrong password must not lead to it yet.
    EXPECT_EQ(wrong.body.find("-62"), std::string::npos);

    Reply right =
        fetch(verify, {.method = "POST", .body = "pwd=ab12&vcode=&vcode_str=", .cookies = shareCookies});
    EXPECT_NE(right.body.find("\"errno\":0"), std::string::npos);
    const std::string c2 = right.cookieText();
    // The password cookie has to be the first one set, since the comparison is made at position 0
    // of the joined text.
    EXPECT_EQ(c2.rfind("BDCLND=", 0), 0u) << c2;

    // This share answers with the captcha errno at its first try and gives no password cookie.
    Reply picture = fetch(base + "/share/verify?shareid=3100000102&uk=1000000001&t=1&channel=chunlei",
                          {.method = "POST", .body = "pwd=cd34&vcode=&vcode_str=", .cookies = shareCookies});
    EXPECT_NE(picture.body.find("-62"), std::string::npos);
    EXPECT_TRUE(picture.setCookies().empty());

    // The same address is fetched without and then with the password cookie, so the cookie alone
    // decides whether the file data appears.
    Reply locked = fetch(location, {.follow = true});
    EXPECT_EQ(locked.body.find("yunData.setData({"), std::string::npos);
    Reply init = fetch(location, {.cookies = c2, .follow = true});
    // Cuts out the script data up to the XDUSS mark; the path is looked for inside this piece, not
    // in the whole page.
    std::string fragment = between(init.body, "yunData.setData({", "XDUSS");
    ASSERT_FALSE(fragment.empty());
    // Checked on the raw text, because unescaping would hide a page that sent plain characters.
    EXPECT_NE(fragment.find("\\/\\u52a0\\u5bc6\\/"), std::string::npos);  // "/加密/" as script escapes
    EXPECT_EQ(between(unescapeScript(fragment), "\"path\":\"", "\""), "/加密/加密资源.rar");

    // A deleted share neither redirects nor shows file data.
    Reply deleted = fetch(base + "/share/link?shareid=3100000044&uk=1000000001", {.cookies = shareCookies});
    EXPECT_TRUE(deleted.header("Location").empty());
    EXPECT_EQ(deleted.body.find("yunData.setData({"), std::string::npos);
}

TEST_F(EmulatorTest, TransferCopiesIntoTheDriveOnceThenAnswers12) {
    const std::string cookies = signIn();
    // The target folder must exist before the transfer, which does not make it: the "missing
    // folder" row below gets -3.
    fetch(base + "/api/create?bdstoken=" + token(),
          {.method = "POST", .body = "path=%2Frorav_1222&isdir=1", .cookies = cookies});

    // The open page carries what the open transfer reads.
    Reply page = fetch(base + "/share/link?shareid=3100000042&uk=1000000001", {.follow = true});
    EXPECT_EQ(between(page.body, "shareid\":", ","), "3100000042");
    EXPECT_EQ(between(page.body, "\"uk\":", ","), "1000000001");
    std::string path =
        between(unescapeScript(between(page.body, "yunData.setData({", "XDUSS")), "\"path\":\"", "\"");
    // The code of the middle dot is 0xB7, under the limit of unescapeScript, so only its backslash
    // is removed.
    EXPECT_EQ(path, "/电影/达u00b7芬奇密码.mp4");  // the middle dot stays an escape

    // Sends the real middle dot, not the half-read escape from the page, because the share holds
    // the file under its real name.
    Reply ok = transfer(cookies, "3100000042", "1000000001", "/电影/达·芬奇密码.mp4", "rorav_1222", token());
    EXPECT_NE(ok.body.find("errno\":0,"), std::string::npos) << ok.body;
    EXPECT_TRUE(emu->state()["accounts"]["demo"]["drive"].contains("/rorav_1222/达·芬奇密码.mp4"));

    Reply again =
        transfer(cookies, "3100000042", "1000000001", "/电影/达·芬奇密码.mp4", "rorav_1222", token());
    // The file is in the folder already, so the same request is answered 12 and no second copy is
    // reported.
    EXPECT_EQ(between(again.body, "errno\":", ","), "12");
    EXPECT_EQ(again.body.find("errno\":0,"), std::string::npos);

    // One refused transfer per row. The errno is kept as text because it is compared with what
    // between cuts from the answer, and what names the row in a failure message.
    struct Case {
        const char* what;
        std::string cookies, shareid, file, folder, bdstoken, errnoText;
    } cases[] = {
        {"no account cookie", "", "3100000001", "/纪录片/纪录片 第1集.mp4", "rorav_1222", token(), "-6"},
        {"wrong token", cookies, "3100000001", "/纪录片/纪录片 第1集.mp4", "rorav_1222", "bad", "-6"},
        {"unknown share", cookies, "1", "/x", "rorav_1222", token(), "2"},
        {"deleted share", cookies, "3100000044", "/杂项/已删除的分享.zip", "rorav_1222", token(), "2"},
        {"another file", cookies, "3100000001", "/纪录片/other.mp4", "rorav_1222", token(), "3"},
        {"missing folder", cookies, "3100000001", "/纪录片/纪录片 第1集.mp4", "nowhere", token(), "-3"},
        {"protected without its cookie", cookies, "3100000101", "/加密/加密资源.rar", "rorav_1222", token(),
         "-9"},
    };
    for (const Case& c : cases) {
        Reply r = transfer(c.cookies, c.shareid, "1000000001", c.file, c.folder, c.bdstoken);
        EXPECT_EQ(between(r.body, "errno\":", ","), c.errnoText) << c.what << ": " << r.body;
    }

    // A protected share transfers with the password cookie in front of the account's.
    Reply visit = fetch(base + "/s/1AbCdEf");
    Reply verify =
        fetch(base + "/share/verify?shareid=3100000101&uk=1000000001&t=1",
              {.method = "POST", .body = "pwd=ab12&vcode=&vcode_str=", .cookies = visit.cookieText()});
    // The password cookie proves the right to the share and the account cookie names the drive.
    // The empty folder puts the file at the root, which is why its path in the state has a single
    // slash.
    Reply prot = transfer(verify.cookieText() + ";" + cookies, "3100000101", "1000000001",
                          "/加密/加密资源.rar", "", token());
    EXPECT_NE(prot.body.find("errno\":0,"), std::string::npos) << prot.body;
    EXPECT_TRUE(emu->state()["accounts"]["demo"]["drive"].contains("/加密资源.rar"));
}

TEST_F(EmulatorTest, SearchListsLinksOfEveryForm) {
    std::string q = toGbk("电影");  // the keyword goes out as typed: GBK bytes, not encoded
    // The keyword is sent twice under the same name and as raw bytes, and the search must still
    // find the links.
    Reply r = fetch(base + "/s.php?wp=15&ty=gn&op=baipan&q=" + q + "&q=" + q);
    EXPECT_EQ(r.status, 200);
    std::vector<std::string> links;
    const std::string marker = "cse-search-result_content_item_top_a\" href=\"";
    // Each link runs from behind the marker to the next quote. Going on from at + 1 leaves the
    // current match behind, or the loop would find it forever.
    for (size_t at = r.body.find(marker); at != std::string::npos; at = r.body.find(marker, at + 1))
        links.push_back(
            r.body.substr(at + marker.size(), r.body.find('"', at + marker.size()) - at - marker.size()));
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[0], base + "/share/home?uk=1000000001&from=baidu");
    EXPECT_EQ(links[2], base + "/s/1PrIvAt?from=baidu");
    // The short link's answer, redirects followed, names its user.
    EXPECT_EQ(between(fetch(links[2], {.follow = true}).body, "uk=", "\""), "1000000003");

    // A keyword without matches must give a page with no result marker at all.
    Reply none = fetch(base + "/s.php?wp=15&ty=gn&op=baipan&q=zzz&q=zzz");
    EXPECT_EQ(none.body.find(marker), std::string::npos);
}

// What the tests compare of one packed file: its bytes and its permission bits, without the file
// type.
struct ArchiveEntry {
    std::string data;
    unsigned mode = 0;
};

// Unpacks an archive in memory into a map by path. Only the RAR reader is switched on, so another
// archive format does not pass. The check uses EXPECT because ASSERT returns without a value and
// cannot stand in a function that returns one.
std::map<std::string, ArchiveEntry> readRar(const std::string& bytes) {
    std::map<std::string, ArchiveEntry> entries;
    archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK) << archive_error_string(a);
    archive_entry* e = nullptr;
    // Stops at the end of the archive and also at a damaged header, so a broken archive shows up
    // as too few entries; callers therefore check the count.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        ArchiveEntry entry;
        entry.mode = archive_entry_perm(e);
        char buf[4096];
        // The read gives 0 at the end of the entry and a negative number on an error, and both end
        // the loop.
        for (la_ssize_t n; (n = archive_read_data(a, buf, sizeof buf)) > 0;)
            entry.data.append(buf, static_cast<size_t>(n));
        entries[archive_entry_pathname(e)] = entry;
    }
    archive_read_free(a);
    return entries;
}

TEST(EmulatorUpdate, VersionFileArchiveAndSignature) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    json scenario = tarv::emulator::demoScenario();
    // Adds a binary file in base64, the form in which bytes that are not text fit into JSON. It
    // makes three entries with the two files the scenario brings.
    scenario["update"]["files"].push_back({{"name", "lib/data.bin"}, {"base64", "AAECAwQ="}});
    auto emu = DriveEmulator::start(scenario);
    const std::string base = emu->baseUrl();

    Reply ver = fetch(base + "/ver.txt");
    // The version file is served in GBK, so the marks to look for are converted before the search.
    EXPECT_NE(ver.body.find(toGbk("检测更新[3]")), std::string::npos);
    const std::string url = between(ver.body, toGbk("下载地址["), "]");
    EXPECT_EQ(url, base + "/download/Tarvororav-0.2.0.rar");
    EXPECT_NE(ver.body.find("<br>"), std::string::npos);

    Reply rar = fetch(url);
    // Shows that the length is declared and right in the ordinary case, before the chunked switch
    // takes it away.
    EXPECT_EQ(rar.header("Content-Length"), std::to_string(rar.body.size()));
    EXPECT_EQ(rar.body.rfind("Rar!\x1A\x07\x00", 0), 0u);
    auto entries = readRar(rar.body);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries["Tarvororav-0.2.0"].data,
              "#!/bin/sh\necho 'Tarvororav 0.2.0 (demo update) is installed.'\n");
    // The program must come out executable, while the text file beside it must not.
    EXPECT_EQ(entries["Tarvororav-0.2.0"].mode, 0755u);
    EXPECT_EQ(entries["README.txt"].mode, 0644u);
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty.
    EXPECT_EQ(entries["lib/data.bin"].data, std::string("\0\1\2\3\4", 5));

    Reply sig = fetch(url + ".sig");
    // A detached Ed25519 signature is 64 raw bytes, served without any text encoding.
    ASSERT_EQ(sig.body.size(), 64u);
    // sodium_init gives 0 the first time, 1 when it was done already and a negative number on
    // failure, so both 0 and 1 pass.
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    size_t pkLen = 0;
    const std::string key = emu->publisherPublicKey();
    // Decodes the published key. Without an end pointer the call fails unless the whole text is
    // valid base64, and without an ignore list even a line break is refused.
    ASSERT_EQ(sodium_base642bin(pk, sizeof pk, key.data(), key.size(), nullptr, &pkLen, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // Checks the signature over the archive's bytes exactly as they were received. The caller
    // makes sure of the 64 bytes first, since the library reads that many without being told a
    // length.
    auto verifies = [&](const std::string& s, const std::string& data) {
        return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(s.data()),
                                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                           pk) == 0;
    };
    EXPECT_TRUE(verifies(sig.body, rar.body));
    // The demo key is the same at every start.
    EXPECT_EQ(key, DriveEmulator::start(tarv::emulator::demoScenario())->publisherPublicKey());

    // Switches: no length (chunked) and slow pieces, wrong and missing signatures.
    json update = scenario["update"];
    update["chunked"] = true;
    update["pieceSize"] = 7;
    update["pieceDelayMs"] = 1;
    update["signature"] = "wrong";
    // Changes the running emulator, so the address stays the same. The switches gather in update:
    // the later "missing" step still has chunked and small pieces on.
    emu->setUpdate(update);
    Reply chunked = fetch(url);
    EXPECT_TRUE(chunked.header("Content-Length").empty());
    EXPECT_EQ(chunked.header("Transfer-Encoding"), "chunked");
    // The archive arrives in pieces of 7 bytes, so equal size and readable entries show that
    // nothing is lost between them.
    EXPECT_EQ(chunked.body.size(), rar.body.size());
    EXPECT_EQ(readRar(chunked.body).size(), 3u);
    Reply wrongSig = fetch(url + ".sig");
    EXPECT_EQ(wrongSig.body.size(), 64u);
    // The wrong signature has the right length, so only the verification can tell it apart.
    EXPECT_FALSE(verifies(wrongSig.body, chunked.body));
    update["signature"] = "missing";
    emu->setUpdate(update);
    EXPECT_EQ(fetch(url + ".sig").status, 404);
}

TEST_F(EmulatorTest, LogKeepsHeaderLinesInArrivalOrderAndCase) {
    emu->clearLog();
    // The Cookie line goes in as a plain header, not through the cookies field, so that its place
    // in the order is set by this list.
    fetch(base + "/ver.txt",
          {.headers = {"Zeta-Last: 1", "accept:*/*", "X-MiXeD: two words", "Cookie: a=1; b=2"}});
    auto log = emu->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/ver.txt");
    std::vector<std::string> names;
    for (const auto& [n, v] : log[0].headers) names.push_back(n);
    // Host comes first because libcurl writes it itself. The lower-case accept replaces libcurl's
    // own Accept line, so just one is logged.
    const std::vector<std::string> expected = {"Host", "Zeta-Last", "accept", "X-MiXeD", "Cookie"};
    EXPECT_EQ(names, expected);
    // The value is logged without the space behind the colon.
    EXPECT_EQ(log[0].headers[3].second, "two words");

    json served = json::parse(fetch(base + "/__emulator/log").body);
    // Still one entry: asking for the log does not add to it.
    ASSERT_EQ(served.size(), 1u);
    // Each header is served as an array of name and value, not as an object, which keeps the order
    // and the case.
    EXPECT_EQ(served[0]["headers"][1][0], "Zeta-Last");
    EXPECT_TRUE(json::parse(fetch(base + "/__emulator/state").body)["accounts"].contains("demo"));
}

TEST_F(EmulatorTest, FaultsAndBadInputGetAnswersNotCrashes) {
    // A fault belongs to a path and lasts until the next call for that path replaces it; an empty
    // kind removes it.
    emu->setFault("/ver.txt", "500");
    EXPECT_EQ(fetch(base + "/ver.txt").status, 500);
    emu->setFault("/ver.txt", "drop");
    EXPECT_NE(fetch(base + "/ver.txt").code, CURLE_OK);
    emu->setFault("/ver.txt", "stall");
    // The short timeout ends the wait on the client's side, so the stall costs 300 ms and not the
    // usual ten seconds.
    EXPECT_EQ(fetch(base + "/ver.txt", {.timeoutMs = 300}).code, CURLE_OPERATION_TIMEDOUT);
    emu->setFault("/ver.txt", "");
    EXPECT_EQ(fetch(base + "/ver.txt").status, 200);
    EXPECT_THROW(emu->setFault("/x", "boom"), std::invalid_argument);

    EXPECT_EQ(fetch(base + "/no/such/page").status, 404);
    // A GET on an address that takes only POST is answered 405, not 404.
    EXPECT_EQ(fetch(base + "/share/transfer").status, 405);
    EXPECT_EQ(fetch(base + "/", {.method = "DELETE"}).status, 405);
    const std::string cookies = signIn();
    // Cookie, token and share are valid, so the refusal comes from the body: a list that is not
    // JSON and a path of bytes that are not UTF-8.
    Reply junk = fetch(base + "/share/transfer?shareid=3100000001&from=1000000001&bdstoken=" + token(),
                       {.method = "POST", .body = "filelist=%5Bnot json&path=%FF%FE", .cookies = cookies});
    EXPECT_EQ(between(junk.body, "errno\":", ","), "2");
    EXPECT_EQ(fetch(base + "/wap/share/home?uk=1000000001&start=-5&third=0").status, 200);

    // A request that is not HTTP at all.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A plain socket is used because libcurl would not send a malformed request line.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(emu->port());
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Limits the read to five seconds, so a server that stays silent fails the check instead of
    // hanging the test.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const char garbage[] = "\x01\x02 NOT HTTP\r\n\r\n";
    // The closing zero of the literal is not part of the request.
    ASSERT_GT(write(fd, garbage, sizeof garbage - 1), 0);
    // Zeroed, and read one byte short of its size, so the answer is always a terminated string.
    char buf[256] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    // Closed before the next ASSERT, which would leave the function and the socket open if it
    // failed.
    close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 400", 0), 0u);
    // The same emulator must go on serving after the bad request.
    EXPECT_EQ(fetch(base + "/").status, 200);

    // Both texts are valid JSON, so the exception comes from the emulator's own check of the
    // scenario; a parse error of the JSON library is not a runtime_error.
    EXPECT_THROW(DriveEmulator::start(json::parse(R"({"users":[{"uk":"abc"}]})")), std::runtime_error);
    EXPECT_THROW(DriveEmulator::start(json::parse(R"({"accounts":[{"name":["x"]}]})")), std::runtime_error);
    EXPECT_THROW(tarv::emulator::loadScenario("/nonexistent/scenario.json"), std::runtime_error);
}

TEST(EmulatorTls, ServesHttpsTrustedByItsOwnCa) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    tarv::emulator::Options options;
    options.tls = true;
    auto emu = DriveEmulator::start(tarv::emulator::demoScenario(), options);
    // The address names the loopback number itself, so the certificate has to be valid for it to
    // pass in the next request.
    ASSERT_EQ(emu->baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    ASSERT_FALSE(emu->caFile().empty());
    Reply trusted = fetch(emu->baseUrl() + "/", {.caFile = emu->caFile()});
    EXPECT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
    EXPECT_EQ(trusted.status, 200);
    // The system's CA list does not know the emulator's CA, so this fails in the handshake. It
    // also shows that the client really verifies, which gives the success above its meaning.
    Reply untrusted = fetch(emu->baseUrl() + "/", {.caFile = "/etc/ssl/certs/ca-certificates.crt"});
    EXPECT_NE(untrusted.code, CURLE_OK);
    // Redirects name the https address the client used.
    Reply visit = fetch(emu->baseUrl() + "/s/1AbCdEf", {.caFile = emu->caFile()});
    EXPECT_EQ(visit.header("Location").rfind(emu->baseUrl() + "/share/init?", 0), 0u);
}

TEST(EmulatorScenario, LargeScenarioPagesThroughAllShares) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto emu = DriveEmulator::start(tarv::emulator::largeScenario(20001));
    const std::string base = emu->baseUrl();
    Reply first = fetch(base + "/wap/share/home?uk=1000000001&third=0");
    Reply page =
        fetch(base + "/wap/share/home?third=0&uk=1000000001&start=20000", {.cookies = first.cookieText()});
    EXPECT_EQ(between(page.body, "pubshare_count\":", ","), "20001");
    // Parsed without the no-exception flag, so a bad cut ends the test here.
    json records = json::parse(between(page.body, "records\":", "}]}]}") + "}]}]");
    // Of 20001 shares, a start of 20000 leaves exactly the last one.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["shareid"], "4000020001");
}

}  // namespace

namespace {

// The drive as it answers today: the demo scenario under the current profile.
class CurrentProfileTest : public EmulatorTest {
  protected:
    // Takes the place of the base fixture's setup and does not call it, so only one emulator is
    // started. The profile has to be set before the start, and signIn needs base, so it comes
    // last.
    void SetUp() override {
        tarv::emulator::Options options;
        options.profile = "current";
        emu = DriveEmulator::start(tarv::emulator::demoScenario(), options);
        base = emu->baseUrl();
        cookies = signIn();
    }
    // The account cookies of the signed-in demo user, ready before each test body runs.
    std::string cookies;
};

// Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(CurrentProfileTest, APageListsAHundredEntriesWithIdsBeyondSixtyThreeBits) {
    const Reply page = fetch(base + "/s/1HeJi620", {.cookies = cookies});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(count(page.body, "\"fs_id\":"), 100u);
    const std::string first = between(page.body, "\"fs_id\":", ",");
    // The id may stand in the page as a number or as a quoted text; a quoted one loses its first
    // and last character.
    const std::string digits = first.front() == '"' ? first.substr(1, first.size() - 2) : first;
    ASSERT_EQ(digits.size(), 19u) << first;
    // Compares texts, which agrees with comparing numbers only because both have 19 digits, as the
    // ASSERT before it makes sure. The limit is the largest signed 64-bit value.
    EXPECT_GT(digits, std::string("9223372036854775807"));
    EXPECT_NE(page.body.find("\"share_uk\":\"1000000001\""), std::string::npos);

    const Reply locked = fetch(base + "/s/1JiaMi150", {.cookies = cookies});
    EXPECT_EQ(locked.status, 302);
    // The short id in the redirect is the one from the link without its leading 1.
    EXPECT_EQ(locked.header("Location"), base + "/share/init?surl=JiaMi150");
}

// The newest page names the share and lists nothing; the listing by short id names it beside
// its entries; an asynchronous transfer's answer has no list of what was copied.
TEST_F(CurrentProfileTest, TheNewestPageListsNothingAndTheListingNamesTheShare) {
    std::vector<std::string> forms;
    for (int i = 1; i <= 4; ++i) {
        const Reply page =
            fetch(base + "/share/link?shareid=310000000" + std::to_string(i) + "&uk=1000000001",
                  {.cookies = cookies});
        ASSERT_EQ(page.status, 200);
        // The first mark found decides, so the order counts for a page that holds more than one of
        // them.
        forms.push_back(page.body.find("locals.mset(") != std::string::npos       ? "mset"
                        : page.body.find("yunData.setData(") != std::string::npos ? "setData"
                        : page.body.find("\"file_list\"") != std::string::npos    ? "try"
                                                                                  : "noList");
        if (forms.back() == "noList") {
            EXPECT_NE(page.body.find("\"loginstate\""), std::string::npos);
            EXPECT_NE(page.body.find("\"share_uk\":\"1000000001\""), std::string::npos);
            // Together with the marks above, the size shows that this is a full page that lists
            // nothing, not a short error answer.
            EXPECT_GT(page.body.size(), 5000u);
        }
    }
    EXPECT_EQ(forms, (std::vector<std::string>{"mset", "setData", "try", "noList"}));

    const json listed = json::parse(
        fetch(base + "/share/list?shorturl=HeJi620&root=1&page=7&num=100", {.cookies = cookies}).body);
    EXPECT_EQ(listed["errno"], 0);
    EXPECT_EQ(listed["share_id"], 3100000201u);
    EXPECT_EQ(listed["uk"], "1000000001");
    // With 100 entries a page, the seventh begins after 600, so the 20 left make 620 in all.
    EXPECT_EQ(listed["list"].size(), 20u);
    // A sekey is the share's own randsk, or the listing is refused as a wrong code.
    const json refused = json::parse(
        fetch(base + "/share/list?shorturl=HeJi620&root=1&page=1&num=100&sekey=x", {.cookies = cookies})
            .body);
    EXPECT_EQ(refused["errno"], 200025);

    std::string ids;
    const json entries = json::parse(
        fetch(base + "/share/list?shorturl=YiBu30&root=1&page=1&num=100", {.cookies = cookies}).body);
    // Joins the ids with commas, none before the first; the encoded brackets around them in the
    // body make the list. Each id is read as text, which throws if the listing ever serves it as a
    // number.
    for (const json& entry : entries["list"])
        ids += (ids.empty() ? "" : ",") + entry["fs_id"].get<std::string>();
    const json async = json::parse(
        fetch(base + "/share/transfer?shareid=3100000202&from=1000000001&bdstoken=" + token(),
              {.method = "POST", .body = "fsidlist=%5B" + ids + "%5D&path=%2F", .cookies = cookies})
            .body);
    EXPECT_EQ(async["errno"], 0);
    // The answer says only that the work was accepted; the task id is what a client could ask
    // about later.
    EXPECT_NE(async["task_id"], 0);
    EXPECT_FALSE(async.contains("extra")) << async.dump();
}

TEST_F(CurrentProfileTest, CreatingAnExistingFolderMakesARenamedCopy) {
    const std::string url = base + "/api/create?a=commit&bdstoken=" + token();
    const Reply first = fetch(url, {.method = "POST", .body = "path=%2Fapps&isdir=1", .cookies = cookies});
    const json answer = json::parse(first.body);
    EXPECT_EQ(answer["errno"], 0);
    // A search bounded to position 0 gives either 0 or npos, so this asks whether the path begins
    // with "/apps_".
    EXPECT_NE(answer["path"].get<std::string>().rfind("/apps_", 0), std::string::npos) << first.body;
    // The parent /new does not exist, and the create does not make it on the way.
    const Reply nested =
        fetch(url, {.method = "POST", .body = "path=%2Fnew%2Fdeeper&isdir=1", .cookies = cookies});
    EXPECT_EQ(json::parse(nested.body)["errno"], -9) << "one level at a time";
}

TEST_F(CurrentProfileTest, ATransferNeedsStokenAndAFormContentType) {
    const std::string url = base + "/share/transfer?shareid=3100000201&from=1000000001&bdstoken=" + token();
    const std::string body = "fsidlist=%5B1%5D&path=%2Fapps";
    // The added semicolon gives the value an end mark even when BDUSS is the last cookie. The new
    // text holds this one cookie and leaves out the others from the sign-in.
    const std::string withoutStoken = "BDUSS=" + between(cookies + ";", "BDUSS=", ";");
    EXPECT_EQ(
        json::parse(fetch(url, {.method = "POST", .body = body, .cookies = withoutStoken}).body)["errno"],
        -6);
    // libcurl labels a POST body as a form by default; the empty header entry takes that label
    // away while the rest of the request stays the same.
    EXPECT_EQ(
        json::parse(
            fetch(url, {.method = "POST", .body = body, .cookies = cookies, .headers = {"Content-Type:"}})
                .body)["errno"],
        2);
    EXPECT_EQ(json::parse(fetch(url, {.method = "POST", .body = body, .cookies = cookies}).body)["errno"], 2)
        << "an id the share does not hold";
}

TEST_F(CurrentProfileTest, ThreeWrongCodesWithinAMinuteAskForACaptcha) {
    const std::string url = base + "/share/verify?surl=JiaMi150&t=1";
    std::vector<int> codes;
    // The requests must go to one emulator and in this order, since it counts the wrong codes
    // across them. They send no cookies, so the count does not depend on any.
    for (const char* pwd : {"aaaa", "bbbb", "cccc", "ef56"})
        codes.push_back(json::parse(fetch(url, {.method = "POST",
                                                .body = std::string("pwd=") + pwd + "&vcode=&vcode_str="})
                                        .body)["errno"]
                            .get<int>());
    EXPECT_EQ(codes, (std::vector<int>{-9, -9, -9, -62}));
}

TEST(CurrentProfile, TheProfileIsClassicOrCurrent) {
    json scenario = tarv::emulator::demoScenario();
    // The profile can be named in the scenario as well as in the options, and an unknown name is
    // refused at the start, not at the first request.
    scenario["profile"] = "today";
    EXPECT_THROW(DriveEmulator::start(scenario), std::runtime_error);
    // Without a profile the emulator is the classic one, which does not know this path.
    auto classic = DriveEmulator::start(tarv::emulator::demoScenario());
    EXPECT_EQ(fetch(classic->baseUrl() + "/share/taskquery?taskid=1").status, 404);
}

}  // namespace

namespace tarv::emulator {
namespace {

// Faults at a rate are drawn from the seed: the same seed breaks the same requests, 0 %
// none and 100 % all; garbage and lost come after the drive acted.
TEST_F(EmulatorTest, FaultsAtARateFollowTheSeed) {
    // Starts a new emulator for each call, so the draws begin again from the seed. Each request
    // leaves one letter: x when it was broken, a dot when it was answered.
    auto pattern = [](unsigned seed) {
        Options options;
        options.seed = seed;
        auto drive = DriveEmulator::start(demoScenario(), options);
        drive->setFault("*", "500@30%");
        std::string seen;
        for (int i = 0; i < 60; ++i) seen += fetch(drive->baseUrl() + "/ver.txt").status == 500 ? 'x' : '.';
        // The emulator's own count must agree with what the client saw.
        EXPECT_EQ(drive->filterCounts().faults, static_cast<int>(std::count(seen.begin(), seen.end(), 'x')));
        return seen;
    };
    const std::string first = pattern(7);
    EXPECT_EQ(pattern(7), first);
    // Two equal patterns would prove nothing if all requests went the same way, so both letters
    // must occur.
    EXPECT_NE(first.find('x'), std::string::npos);
    EXPECT_NE(first.find('.'), std::string::npos);

    // At the ends of the range the result does not depend on the seed, so one request each is
    // enough.
    for (const auto& [kind, broken] : {std::pair{"500@0%", false}, std::pair{"500@100%", true}}) {
        emu->setFault("/ver.txt", kind);
        EXPECT_EQ(fetch(base + "/ver.txt").status == 500, broken) << kind;
    }
    EXPECT_THROW(emu->setFault("/x", "500@120%"), std::invalid_argument);
    EXPECT_THROW(emu->setFault("/x", "500@often"), std::invalid_argument);
    // Takes back the 100 % fault before the test goes on to other paths.
    emu->setFault("/ver.txt", "");

    const std::string cookies = signIn();
    const std::string file = "/电影/达·芬奇密码.mp4";
    emu->setFault("/share/transfer", "lost");
    EXPECT_NE(transfer(cookies, "3100000042", "1000000001", file, "", token()).code, CURLE_OK);
    EXPECT_TRUE(emu->state()["accounts"]["demo"]["drive"].contains("/达·芬奇密码.mp4"))
        << "a lost answer's transfer was still made";
    // Empties the drive of the file from the lost transfer; otherwise the last check would pass
    // even if the garbled transfer had copied nothing.
    emu->resetDrive("demo");
    emu->setFault("/share/transfer", "garbage");
    const Reply garbled = transfer(cookies, "3100000042", "1000000001", file, "", token());
    EXPECT_EQ(garbled.status, 200);
    // The status is an ordinary 200, so a client notices this fault only when it tries to read the
    // body.
    EXPECT_FALSE(json::accept(garbled.body)) << garbled.body;
    EXPECT_TRUE(emu->state()["accounts"]["demo"]["drive"].contains("/达·芬奇密码.mp4"));
}

// Past its burst the bucket answers the drive's throttle errnos; the block shuts out every
// path after its transfers.
TEST_F(EmulatorTest, RateLimitAndAddressBlock) {
    const std::string cookies = signIn();
    // A bucket that hardly refills, so the count does not hang on the test's speed.
    emu->setRateLimit({.perSecond = 0.001, .burst = 3});
    std::vector<std::string> codes;
    for (int i = 0; i < 5; ++i)
        codes.push_back(
            between(transfer(cookies, "3100000042", "1000000001", "/电影/达·芬奇密码.mp4", "", token()).body,
                    "errno\":", ","));
    // The burst of 3 lets three transfers through: the first copies the file and the next two find
    // it there, hence 12. The last two are turned away with 132 before they reach the drive.
    EXPECT_EQ(codes, (std::vector<std::string>{"0", "12", "12", "132", "132"}));
    // The password check draws on the same spent bucket but has its own throttle errno. With the
    // two transfers above it makes the three limited requests counted below.
    const Reply verify = fetch(base + "/share/verify?shareid=3100000101&uk=1000000001&t=1",
                               {.method = "POST", .body = "pwd=ab12&vcode=&vcode_str="});
    EXPECT_EQ(between(verify.body, "errno\":", ","), "-65");
    EXPECT_EQ(emu->filterCounts().limited, 3);
    // Default values switch the limit off, so the next part measures the block alone.
    emu->setRateLimit({});

    emu->setAddressBlock({.afterTransfers = 2, .seconds = 600});
    // The share has no file "/x", so these copy nothing, yet they count as transfers: the third is
    // already blocked.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(transfer(cookies, "3100000042", "1000000001", "/x", "", token()).status, 200);
    const Reply blocked = transfer(cookies, "3100000042", "1000000001", "/x", "", token());
    EXPECT_EQ(blocked.status, 403);
    EXPECT_NE(blocked.body.find("访问受限"), std::string::npos);
    EXPECT_EQ(fetch(base + "/share/link?shareid=3100000042&uk=1000000001").status, 403);
    // Lifts the block at once, without waiting for its 600 seconds to pass.
    emu->setAddressBlock({});
    EXPECT_EQ(fetch(base + "/ver.txt").status, 200);
}

}  // namespace
}  // namespace tarv::emulator
