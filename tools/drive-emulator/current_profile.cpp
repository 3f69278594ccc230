// The drive as it answers today, for the "current" profile: the template variable, exact
// folder creation with its renamed copies, share pages in their three embedded forms, the
// surl unlock with its captcha after three wrong codes, the share listing, the transfer by
// fs_id with its file limit and asynchronous tasks. Every other request is answered as the
// classic drive answers it.

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "internal.h"

namespace tarv::emulator::detail {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// Every current-profile fs_id lies beyond 2^63, so a reader that takes it as a signed 64-bit
// or a double number loses it.
constexpr uint64_t kFsIdBase = 9223372036854775808ull;
// Caps both the list embedded in a share page and one page of /share/list. A share of 250 files
// embeds its first 100, and a client reaches the rest only through the listing.
constexpr int kPageEntries = 100;
// A wrong code counts against the share until it is this old. currentVerify drops expired ones on
// the next attempt, so no timer is involved.
constexpr int64_t kCaptchaWindowSeconds = 60;
constexpr size_t kWrongCodesForCaptcha = 3;

// Header names are compared without case. The first Content-Type found decides, and a prefix match
// lets a trailing "; charset=UTF-8" through.
bool isFormPost(const Request& r) {
    for (const auto& [name, value] : r.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower == "content-type") return value.rfind("application/x-www-form-urlencoded", 0) == 0;
    }
    return false;
}

// The first pair of that name wins. A missing field and an empty one both come back as an empty
// string, so callers can only test for empty.
std::string formValue(const Request& r, const std::string& name) {
    for (const auto& [k, v] : parsePairs(r.body, '&', true))
        if (k == name) return v;
    return {};
}

// A number as the drive writes it in one answer and quotes it in another.
ojson number(uint64_t value, bool quoted) {
    return quoted ? ojson(std::to_string(value)) : ojson(value);
}

// Ids are kept as decimal strings. The unquoted form goes through an unsigned 64-bit number, which
// holds values beyond 2^63 exactly; text that does not start with a number would throw.
ojson digits(const std::string& value, bool quoted) {
    return quoted ? ojson(value) : ojson(std::stoull(value));
}

// Builds one listing entry in either spelling: with quoted set, category, fs_id, isdir and size
// become strings, otherwise numbers. A positive leaves count is what marks an entry as a folder.
// The ordered JSON type keeps the keys in the order they are assigned here.
ojson fileEntry(const ShareFile& f, bool quoted) {
    ojson entry;
    entry["category"] = quoted ? ojson("6") : ojson(6);
    entry["fs_id"] = digits(f.fsId, quoted);
    entry["isdir"] = quoted ? ojson(f.leaves > 0 ? "1" : "0") : ojson(f.leaves > 0 ? 1 : 0);
    entry["path"] = f.path;
    entry["parent_path"] = parentOf(f.path);
    entry["server_filename"] = baseName(f.path);
    entry["size"] = number(f.size, quoted);
    return entry;
}

// The visitor's own uk, which a share page also carries; the transfer wants the sharer's.
std::string visitorUk(const Account* account) {
    if (!account) return "0";
    // Hashes the bytes of the name, so an account gets the same uk on every call. Unsigned
    // overflow simply wraps, the cast stops non-ASCII bytes from being sign-extended, and the
    // final modulo keeps the result between 1100000000 and 1199999999.
    uint64_t hash = 1469598103934665603ull;
    for (const char c : account->name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return std::to_string(1100000000 + hash % 100000000);
}

// Appends local time as an underscore, eight digits, an underscore and six digits, 16 characters
// that fit the buffer. The stamp only resolves seconds, so two copies made within one second get
// the same name; currentCreate handles that clash.
std::string renamedCopy(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
    return path + stamp;
}

// The share id picks the page, so one share always fails in the same way: id 10 gives 10 % 4 = 2,
// the deleted page. The id has to be numeric, or stoull throws.
Response goneAnswer(const Share& s) {
    // The drive's error pages differ by how the share went; each reader must know them all.
    switch (std::stoull(s.shareid) % 4) {
        case 0:
            return Response::html(
                std::string(kPageHead) +
                "百度网盘 请输入提取码</title></head><body>\n<div class=\"error-404\">"
                "<p>啊哦！链接错误没找到文件，请打开正确的分享链接！</p></div>\n</body></html>\n");
        case 1:
            return Response::html(std::string(kPageHead) +
                                  "百度网盘</title></head><body>\n<div id=\"platform-non-found\">"
                                  "<p>此链接分享内容可能因为涉及侵权、色情、反动、低俗等信息，无法访问！</p>"
                                  "</div>\n</body></html>\n");
        case 2:
            return deletedPage();
        default:
            return Response::html(std::string(kPageHead) +
                                  "百度网盘</title></head><body>\n<script>locals.mset({\"errortype\":0,"
                                  "\"errno\":-21,\"loginstate\":1});</script>\n</body></html>\n");
    }
}

}  // namespace

// Turns the scenario's description of a share into its file list and page behaviour. It reads the
// share's fsId, path and size, so those must be set beforehand, and it appends to files rather
// than replacing them.
void Site::addCurrentFiles(Share& s, const json& j) {
    // A share that names no form gets the newest one, as the drive serves most pages now.
    s.pageForm = textOf(j, "pageForm", "noList");
    if (s.pageForm != "mset" && s.pageForm != "setData" && s.pageForm != "try" && s.pageForm != "noList")
        throw std::runtime_error("scenario: \"pageForm\" is mset, setData, try or noList");
    s.async = flagOf(j, "async", false);
    s.lockedPage = flagOf(j, "lockedPage", false);
    s.taskFails = flagOf(j, "taskFails", false);
    s.taskFailsAsSuccess = flagOf(j, "taskFailsAsSuccess", false);
    // currentTaskQuery looks at the "as success" flag only inside its failure branch, so that flag
    // has to switch failure on as well.
    s.taskFails = s.taskFails || s.taskFailsAsSuccess;
    const int64_t count = numberOf(j, "files", 0);
    if (count < 0 || count > 100000) throw std::runtime_error("scenario: \"files\" is 0 to 100000");
    const json folders = j.value("folders", json::array());
    // Each share gets its own starting id, 1000 apart per fsId: fsId 7 starts at 2^63 + 7000.
    // Transfers look ids up within one share's files only.
    const uint64_t first = kFsIdBase + s.fsId * 1000;
    // With neither files nor folders named, the share is a single file: its own path and size, and
    // the first id.
    if (count == 0 && folders.empty()) {
        s.files.push_back({std::to_string(first), s.path, s.size, 0});
        return;
    }
    // A share of many entries: the sharer picked them in the folder the share's path names.
    uint64_t next = first;
    // The id is incremented before use, so numbered files start at first + 1. A share at "/x/Pack"
    // with two files holds "/x/Pack/Pack 1.dat" and "/x/Pack/Pack 2.dat".
    for (int64_t i = 1; i <= count; ++i)
        s.files.push_back({std::to_string(++next),
                           s.path + "/" + baseName(s.path) + " " + std::to_string(i) + ".dat", 1024, 0});
    for (size_t i = 0; i < folders.size(); ++i) {
        // A folder must hold at least one file, because an entry with zero leaves is treated as a
        // plain file everywhere else.
        if (!folders[i].is_number_integer() || folders[i].get<int64_t>() < 1)
            throw std::runtime_error("scenario: \"folders\" holds file counts");
        s.files.push_back(
            {std::to_string(++next), s.path + "/目录" + std::to_string(i + 1), 0, folders[i].get<int64_t>()});
    }
}

// Stricter than accountOf: the request must also carry a STOKEN cookie, and every copy of it must
// equal the account's. Repeating the right value is accepted. Null means not logged in.
Account* Site::currentAccountOf(const Request& r) {
    Account* a = accountOf(r);
    if (!a) return nullptr;
    // Two different STOKENs count as none.
    const std::vector<std::string> stokens = r.cookieValues("STOKEN");
    if (stokens.empty()) return nullptr;
    for (const std::string& v : stokens)
        if (v != a->stoken) return nullptr;
    return a;
}

// The first BDCLND counts: a stale one in front of the right one does not unlock.
bool Site::currentUnlocked(const Request& r, const Share& s) const {
    const std::vector<std::string> values = r.cookieValues("BDCLND");
    if (values.empty()) return false;
    // A grant is tied to one share id, so a cookie earned on another share does not unlock this
    // one.
    const auto grant = grants_.find(values.front());
    return grant != grants_.end() && grant->second == s.shareid;
}

// Routes a request to its current-profile handler; an empty result hands it on to the classic
// answers. The lock is held until the handler returns, since the handlers change counter_,
// grants_, current_ and the drives without locking themselves.
std::optional<Response> Site::currentAnswer(const Request& r) {
    const std::string& p = r.path;
    const bool get = r.method == "GET" || r.method == "HEAD";
    const bool post = r.method == "POST";
    std::lock_guard lock(mutex_);
    if (p == "/api/gettemplatevariable" && get) return currentTemplateVariable(r);
    if (p == "/api/list" && get) {
        // The listing itself is shared with the classic drive; only the stricter login check is
        // added in front of it.
        if (!currentAccountOf(r)) return errnoResponse(-6, ++counter_);
        return apiList(r);
    }
    if (p == "/api/create" && post) return currentCreate(r);
    // The size test leaves a bare "/s/" with no code to the classic answers.
    if (p.rfind("/s/", 0) == 0 && p.size() > 3 && get) {
        // Takes the path segment after "/s/" and drops whatever follows: "/s/1abc/x" has its next
        // slash at 7, so 7 - 3 = 4 characters give "1abc".
        const std::string code =
            p.substr(3, p.find('/', 3) == std::string::npos ? std::string::npos : p.find('/', 3) - 3);
        auto found = shortCodes_.find(code);
        return currentSharePage(
            r, found == shortCodes_.end() ? nullptr : findShare(found->second.first, found->second.second));
    }
    if (p == "/share/link" && get)
        return currentSharePage(r, findShare(r.queryValue("shareid"), r.queryValue("uk")));
    // Only the surl form is answered here. A request with shareid and uk instead falls through to
    // the classic page, which is where currentSharePage sends shares that have no short code.
    if (p == "/share/init" && get && r.hasQuery("surl")) return currentInit(r);
    if (p == "/share/verify" && post && r.hasQuery("surl")) return currentVerify(r);
    if (p == "/share/list" && get) return currentShareList(r);
    if (p == "/share/transfer" && post) return currentTransfer(r);
    if (p == "/share/taskquery" && get) return currentTaskQuery(r);
    return std::nullopt;
}

Response Site::currentTemplateVariable(const Request& r) {
    // A scenario can switch this endpoint off, and a client then sees a plain 404 instead of a
    // JSON error.
    if (!current_.templateVariable) return Response::error(404, "Not Found");
    Account* a = currentAccountOf(r);
    if (!a) return errnoResponse(-6, ++counter_);
    ojson answer;
    answer["errno"] = 0;
    answer["result"] = {{"bdstoken", a->bdstoken}};
    answer["request_id"] = ++counter_;
    return ojsonAnswer(answer);
}

Response Site::currentCreate(const Request& r) {
    Account* a = currentAccountOf(r);
    if (!a || r.queryValue("bdstoken") != a->bdstoken) return errnoResponse(-6, ++counter_);
    const std::string raw = formValue(r, "path");
    // Only folders can be created here: isdir has to be exactly "1". The root is refused just
    // below, once the path is normalised.
    if (raw.empty() || formValue(r, "isdir") != "1" || !isValidUtf8(raw)) return errnoResponse(2, ++counter_);
    std::string path = normalPath(raw);
    if (path == "/") return errnoResponse(2, ++counter_);
    const std::string parent = parentOf(path);
    // One level at a time: the parent must be there.
    if (parent != "/" && (!a->drive.count(parent) || !a->drive[parent].isDir))
        return errnoResponse(-9, ++counter_);
    // An existing name is not an error: the drive makes a renamed copy beside it.
    if (a->drive.count(path)) {
        // The stamped name may be taken too, so a counter is added: "_1", then "_2", until a free
        // name turns up. The stamp is taken afresh on each round.
        std::string copy = renamedCopy(path);
        for (int n = 1; a->drive.count(copy); ++n) copy = renamedCopy(path) + "_" + std::to_string(n);
        path = copy;
    }
    addDriveEntry(*a, path, true, 0);
    const DriveEntry& e = a->drive[path];
    ojson answer;
    answer["errno"] = 0;
    answer["fs_id"] = e.fsId;
    // This is the path really created, which differs from the requested one after a rename. A
    // client has to read it back to learn where its folder is.
    answer["path"] = path;
    answer["ctime"] = e.mtime;
    answer["mtime"] = e.mtime;
    answer["isdir"] = 1;
    answer["name"] = path;
    answer["category"] = 6;
    return ojsonAnswer(answer);
}

// Checks run from the outside in: unknown share, deleted share, locked share, and only then the
// content. A null share is allowed and yields the deleted page.
Response Site::currentSharePage(const Request& r, Share* s) {
    if (!s) return deletedPage();
    if (s->deleted) return goneAnswer(*s);
    // The public surl is the short code without its first character, "1abc" becoming "abc".
    // currentInit and currentVerify put a "1" in front again before looking it up.
    const std::string surl = s->shortCode.size() > 1 ? s->shortCode.substr(1) : std::string();
    if (s->isProtected() && !currentUnlocked(r, *s)) {
        if (s->lockedPage) return Response::html(lockedInitPage(*s));
        if (surl.empty())
            return Response::redirect(r.base() + "/share/init?shareid=" + s->shareid + "&uk=" + s->uk);
        return Response::redirect(r.base() + "/share/init?surl=" + surl);
    }
    // Viewing needs only the session accountOf accepts. A visitor without a STOKEN still counts as
    // logged in on the page, although currentTransfer would answer -6.
    Account* visitor = accountOf(r);
    const bool quoted = s->pageForm == "try" || s->pageForm == "noList";
    ojson list = ojson::array();
    for (size_t i = 0; i < s->files.size() && i < static_cast<size_t>(kPageEntries); ++i)
        list.push_back(fileEntry(s->files[i], quoted));
    ojson data;
    data["loginstate"] = visitor ? 1 : 0;
    data["username"] = visitor ? visitor->name : "";
    // The page's token is the visitor's page token, never the account's.
    data["bdstoken"] = hexToken("page/" + s->shareid, 16);
    data["uk"] = std::stoull(visitorUk(visitor));
    data["shareid"] = std::stoull(s->shareid);
    data["share_uk"] = s->uk;
    data["title"] = s->title;
    data["ctime"] = s->feedTime / 1000;
    if (s->pageForm == "setData")
        data["file_list"] = {{"errno", 0}, {"list", list}};
    else if (s->pageForm != "noList")
        data["file_list"] = list;
    const std::string body = data.dump(-1, ' ', s->asciiJson);
    // The "try" and "noList" forms share the last wrapper. They differ in that "noList" carries no
    // file_list, so its entries have to be fetched from /share/list.
    std::string script;
    if (s->pageForm == "mset")
        script = "locals.mset(" + body + ");";
    else if (s->pageForm == "setData")
        script = "yunData.setData(" + body + ");";
    else
        script = "try { " + body + "; } catch(ex) { console.log(ex); }";
    // The newest page comes with its scripts around it: about 6 KB, and nothing of it a list.
    if (s->pageForm == "noList") script += "\n" + std::string(5000, ' ') + "\n";
    // A small unrelated script precedes the real one, so a reader that takes the first object in
    // the first script gets {"x":1} instead of the share's data.
    return Response::html(std::string(kPageHead) + htmlEscape(s->title) +
                          "_免费高速下载|百度网盘-分享无限制</title></head><body>\n<div id=\"app\"></div>\n"
                          "<script type=\"text/javascript\">var a = {\"x\":1};</script>\n"
                          "<script type=\"text/javascript\">\n" +
                          script + "\n</script>\n</body></html>\n");
}

Response Site::currentInit(const Request& r) {
    auto found = shortCodes_.find("1" + r.queryValue("surl"));
    Share* s = found == shortCodes_.end() ? nullptr : findShare(found->second.first, found->second.second);
    if (!s) return deletedPage();
    if (s->deleted) return goneAnswer(*s);
    // Someone who needs no code gets the share page itself at this address, without a redirect.
    if (!s->isProtected() || currentUnlocked(r, *s)) return currentSharePage(r, s);
    return Response::html(lockedInitPage(*s));
}

Response Site::currentVerify(const Request& r) {
    const std::string code = "1" + r.queryValue("surl");
    auto found = shortCodes_.find(code);
    Share* s = found == shortCodes_.end() ? nullptr : findShare(found->second.first, found->second.second);
    if (!s || s->deleted) return errnoResponse(105, ++counter_);
    if (!isFormPost(r)) return errnoResponse(2, ++counter_);
    // A share marked vcode demands a captcha on every attempt, even with the right code, and
    // nothing is counted.
    if (s->vcode) return errnoResponse(-62, ++counter_);
    // Wrong codes are counted per short code, not per visitor, so all clients trying one share add
    // to the same list. The lookup creates an empty list on first use.
    auto& wrong = current_.wrongCodes[code];
    const int64_t now = nowSeconds();
    // With wrong codes at seconds 100, 110 and 120, an attempt at 130 is refused with -62. At 160
    // the first has aged 60 seconds and goes, two remain, and the code is checked again.
    std::erase_if(wrong, [&](int64_t at) { return now - at >= kCaptchaWindowSeconds; });
    // Refused attempts are not recorded, so repeating them does not prolong the wait. The right
    // code is refused as well while three wrong ones stand.
    if (wrong.size() >= kWrongCodesForCaptcha) return errnoResponse(-62, ++counter_);
    const std::string pwd = formValue(r, "pwd");
    if (pwd != s->password) {
        wrong.push_back(now);
        // A code of the right length but wrong content gives -9; any other length, such as "ab1",
        // gives -12.
        return errnoResponse(pwd.size() == 4 ? -9 : -12, ++counter_);
    }
    // The counter goes into the seed so that each unlock has its own input. Earlier grants stay in
    // the map, so a second unlock does not cancel the first.
    const std::string grant = hexToken("BDCLND/" + s->shareid + "/" + std::to_string(++counter_), 24);
    grants_[grant] = s->shareid;
    ojson answer;
    answer["errno"] = 0;
    answer["err_msg"] = "";
    answer["request_id"] = ++counter_;
    // The same grant goes out twice, in the body for use as sekey and in the cookie as BDCLND.
    // Both are later checked against grants_.
    answer["randsk"] = grant;
    Response res = ojsonAnswer(answer);
    res.header("Set-Cookie", "BDCLND=" + grant + "; Path=/; Max-Age=86400");
    return res;
}

Response Site::currentShareList(const Request& r) {
    Share* s = nullptr;
    // Once shorturl is present it alone decides; an unknown one is not rescued by a valid shareid
    // and uk.
    if (r.hasQuery("shorturl")) {
        auto found = shortCodes_.find("1" + r.queryValue("shorturl"));
        if (found != shortCodes_.end()) s = findShare(found->second.first, found->second.second);
    } else {
        s = findShare(r.queryValue("shareid"), r.queryValue("uk"));
    }
    if (!s || s->deleted) return errnoResponse(-7, ++counter_);
    if (s->isProtected() && !currentUnlocked(r, *s)) return errnoResponse(2, ++counter_);
    if (!sekeyFits(r, *s)) return refusedSekey(++counter_);
    // numberOf reads from JSON, so the query text is wrapped in a small object first. Pages count
    // from 1, and anything lower is raised to 1.
    const int64_t page = std::max<int64_t>(1, numberOf(json{{"p", r.queryValue("page")}}, "p", 1));
    const int64_t num =
        std::clamp<int64_t>(numberOf(json{{"n", r.queryValue("num")}}, "n", 100), 1, kPageEntries);
    ojson list = ojson::array();
    // For 250 files at 100 a page, page 3 covers indexes 200 to 249. Page 4 is an empty list with
    // errno 0, which is how a client notices the end.
    for (int64_t i = (page - 1) * num; i < page * num && i < static_cast<int64_t>(s->files.size()); ++i)
        list.push_back(fileEntry(s->files[static_cast<size_t>(i)], true));
    ojson answer;
    answer["errno"] = 0;
    answer["request_id"] = ++counter_;
    answer["server_time"] = nowSeconds();
    answer["list"] = list;
    answer["share_id"] = std::stoull(s->shareid);
    answer["uk"] = s->uk;
    answer["title"] = s->title;
    return ojsonAnswer(answer);
}

// A sekey, where one comes, is the randsk of the share's own unlock.
bool Site::sekeyFits(const Request& r, const Share& s) const {
    // Leaving sekey out is fine, but a wrong one is refused even when the cookie already unlocks
    // the share.
    if (!r.hasQuery("sekey")) return true;
    const auto grant = grants_.find(r.queryValue("sekey"));
    return grant != grants_.end() && grant->second == s.shareid;
}

Response Site::refusedSekey(uint64_t id) {
    ojson answer;
    answer["errno"] = 200025;
    answer["show_msg"] = "提取码输入错误";
    answer["request_id"] = id;
    return ojsonAnswer(answer);
}

namespace {

// The common shape of transfer answers. Callers overwrite what differs, and a task_id of 0 tells
// the client that no task was started.
ojson transferAnswer(int code, uint64_t id) {
    ojson answer;
    answer["errno"] = code;
    answer["task_id"] = 0;
    answer["info"] = ojson::array();
    answer["extra"] = {{"list", ojson::array()}};
    answer["newno"] = "";
    answer["request_id"] = id;
    answer["show_msg"] = "";
    return answer;
}

}  // namespace

// A folder's contents exist only as a count until it is copied: leaves of 3 creates the folder
// with 1.dat, 2.dat and 3.dat in it, 1024 bytes each.
void Site::copyShareFile(Account& a, const ShareFile& f, const std::string& dest) {
    addDriveEntry(a, dest, f.leaves > 0, f.size);
    for (int64_t i = 1; i <= f.leaves; ++i)
        addDriveEntry(a, dest + "/" + std::to_string(i) + ".dat", false, 1024);
}

// Every check comes before the first write, so a refused transfer leaves the drive untouched. The
// request id is drawn once at the top and used in whichever answer is sent.
Response Site::currentTransfer(const Request& r) {
    const uint64_t id = ++counter_;
    Account* a = currentAccountOf(r);
    if (!a) return errnoResponse(-6, id);
    if (r.queryValue("bdstoken") != a->bdstoken) return errnoResponse(2, id);
    if (!isFormPost(r)) return errnoResponse(2, id);
    Share* s = findShare(r.queryValue("shareid"), r.queryValue("from"));
    if (r.queryValue("shareid").empty() || r.queryValue("from").empty() || !s) return errnoResponse(2, id);
    if (s->deleted) return errnoResponse(105, id);
    if (s->isProtected() && !currentUnlocked(r, *s)) return errnoResponse(2, id);
    if (!sekeyFits(r, *s)) return refusedSekey(id);
    // Parsing without exceptions turns malformed text into a value that is not an array, so it
    // ends in errno 2 below.
    const json ids = json::parse(formValue(r, "fsidlist"), nullptr, false);
    const std::string rawTarget = formValue(r, "path");
    if (!ids.is_array() || ids.empty() || rawTarget.empty() || !isValidUtf8(rawTarget))
        return errnoResponse(2, id);
    std::vector<const ShareFile*> picked;
    for (const json& v : ids) {
        // Ids may arrive as unsigned numbers or as strings. Any other type leaves this empty and
        // matches no file, and one unmatched id refuses the whole request.
        std::string digits;
        if (v.is_number_unsigned())
            digits = std::to_string(v.get<uint64_t>());
        else if (v.is_string())
            digits = v.get<std::string>();
        const ShareFile* file = nullptr;
        for (const ShareFile& f : s->files)
            if (f.fsId == digits) file = &f;
        if (!file) return errnoResponse(2, id);
        picked.push_back(file);
    }
    const std::string target = normalPath(rawTarget);
    if (target != "/" && (!a->drive.count(target) || !a->drive[target].isDir)) return errnoResponse(2, id);
    long long fileCount = 0;
    // A folder counts as the files inside it, not as one more: a file plus a folder of 20 makes
    // 21. Exactly fileLimit files still pass.
    for (const ShareFile* f : picked) fileCount += f->leaves > 0 ? f->leaves : 1;
    if (fileCount > current_.fileLimit) {
        ojson answer = transferAnswer(12, id);
        answer["target_file_nums"] = fileCount;
        answer["target_file_nums_limit"] = current_.fileLimit;
        answer["show_msg"] = "转存文件数超过上限";
        return ojsonAnswer(answer);
    }
    // Gathers every name already taken before answering, so one clash stops the whole transfer and
    // the client sees all of them. The code is 12, as for too many files; the info list tells the
    // two apart.
    ojson exists = ojson::array();
    for (const ShareFile* f : picked) {
        // The root is replaced by an empty string, otherwise the path would begin with two slashes
        // and never match a drive entry.
        const std::string dest = (target == "/" ? "" : target) + "/" + baseName(f->path);
        if (a->drive.count(dest)) exists.push_back({{"errno", -30}, {"path", f->path}, {"fsid", f->fsId}});
    }
    if (!exists.empty()) {
        ojson answer = transferAnswer(12, id);
        answer["info"] = exists;
        answer["show_msg"] = "文件已存在";
        return ojsonAnswer(answer);
    }
    if (s->async || fileCount > current_.asyncAbove) {
        // Filled by position, so these values must follow the member order of CurrentTask. Nothing
        // is copied yet; the task keeps ids rather than pointers because it outlives this request.
        CurrentTask task{a->name,      target, s->shareid,           s->uk, {}, current_.taskQueries,
                         s->taskFails, false,  s->taskFailsAsSuccess};
        for (const ShareFile* f : picked) task.fsIds.push_back(f->fsId);
        const std::string taskId = std::to_string(++current_.lastTask + 580000000000ull);
        current_.tasks[taskId] = std::move(task);
        ojson answer = transferAnswer(0, id);
        answer["task_id"] = std::stoull(taskId);
        // An asynchronous answer has no list of what was copied.
        answer.erase("extra");
        return ojsonAnswer(answer);
    }
    ojson copied = ojson::array();
    for (const ShareFile* f : picked) {
        const std::string dest = (target == "/" ? "" : target) + "/" + baseName(f->path);
        copyShareFile(*a, *f, dest);
        // The new id can only be read after copyShareFile has made the entry.
        copied.push_back(
            {{"from", f->path}, {"from_fs_id", f->fsId}, {"to", dest}, {"to_fs_id", a->drive[dest].fsId}});
    }
    ojson answer = transferAnswer(0, id);
    answer["extra"] = {{"list", copied}};
    return ojsonAnswer(answer);
}

// Polling is what moves a task along; there is no background work. With taskQueries at 2, the
// first two polls answer "running" and the third does the copying. Another account's task is
// answered like an unknown one.
Response Site::currentTaskQuery(const Request& r) {
    const uint64_t id = ++counter_;
    Account* a = currentAccountOf(r);
    if (!a) return errnoResponse(-6, id);
    auto found = current_.tasks.find(r.queryValue("taskid"));
    if (found == current_.tasks.end() || found->second.account != a->name) return errnoResponse(2, id);
    CurrentTask& task = found->second;
    // What names the task beside its id must name it rightly, where it is given.
    const auto differs = [&](const char* name, const std::string& value) {
        return r.hasQuery(name) && r.queryValue(name) != value;
    };
    if (differs("shareid", task.shareid) || differs("from", task.uk) || differs("bdstoken", a->bdstoken))
        return errnoResponse(2, id);
    ojson answer;
    answer["errno"] = 0;
    answer["request_id"] = id;
    answer["task_errno"] = 0;
    if (task.queriesLeft > 0) {
        --task.queriesLeft;
        answer["status"] = "running";
        return ojsonAnswer(answer);
    }
    // A failing task copies nothing and is not marked done, so each further poll repeats the same
    // failure.
    if (task.fails) {
        // The drive says why in task_errno; some answers call the task a success all the same.
        answer["status"] = task.failsAsSuccess ? "success" : "failed";
        answer["task_errno"] = -32;
        answer["show_msg"] = "网盘空间不足";
        return ojsonAnswer(answer);
    }
    Share* s = findShare(task.shareid, task.uk);
    ojson copied = ojson::array();
    if (!task.done && s) {
        for (const std::string& fsId : task.fsIds)
            for (const ShareFile& f : s->files)
                if (f.fsId == fsId) {
                    const std::string dest = (task.target == "/" ? "" : task.target) + "/" + baseName(f.path);
                    // A name that appeared in the target since the transfer was accepted is left
                    // as it is, though the file is still listed as copied.
                    if (!a->drive.count(dest)) copyShareFile(*a, f, dest);
                    copied.push_back({{"from", f.path}, {"to", dest}});
                }
        // Keeps a later poll from copying again; it then answers "success" with an empty list.
        task.done = true;
    }
    answer["status"] = "success";
    answer["list"] = copied;
    return ojsonAnswer(answer);
}

}  // namespace tarv::emulator::detail
