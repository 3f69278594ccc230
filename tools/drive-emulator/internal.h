#pragma once
// Pieces of the emulator shared between its source files; not part of its public face.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "current_profile.h"
#include "emulator.h"

namespace tarv::emulator::detail {

std::string percentDecode(std::string_view text, bool plusIsSpace);
std::vector<std::pair<std::string, std::string>> parsePairs(std::string_view text, char separator,
                                                            bool plusIsSpace);
std::string trim(std::string_view text);
bool isValidUtf8(std::string_view text);
std::string gb18030ToUtf8(std::string_view text);  // empty on failure
std::string utf8ToGb18030(std::string_view text);  // empty on failure
std::string htmlEscape(std::string_view text);
// JSON string body the way the drive embeds it in script: "/" as "\/", every non-ASCII
// character as a lower-case \uXXXX escape (surrogate pairs above U+FFFF).
std::string scriptEscape(std::string_view utf8);
std::string base64Encode(std::string_view bytes);
std::string base64Decode(std::string_view text);            // throws std::runtime_error when malformed
std::string hexToken(std::string_view seed, size_t bytes);  // deterministic hex from a seed

struct FaultRule {
    std::string kind;  // 500, drop, stall, garbage, lost
    double percent = 100;
};

struct Request {
    std::string method, target, path, scheme, host;
    std::vector<std::pair<std::string, std::string>> headers;  // arrival order, original case
    std::vector<std::pair<std::string, std::string>> query;    // decoded
    std::vector<std::pair<std::string, std::string>> cookies;  // from every Cookie line
    std::string body;

    std::string queryValue(const std::string& name) const;  // first one; empty when absent
    bool hasQuery(const std::string& name) const;
    std::vector<std::string> cookieValues(const std::string& name) const;
    std::string base() const { return scheme + "://" + host; }
};

struct Response {
    enum class Mode { Normal, Drop, Stall };
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Mode mode = Mode::Normal;
    bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
    size_t pieceSize = 0;  // > 0: the body goes out in pieces of this size...
    int pieceDelayMs = 0;  // ...with this pause before each piece

    void header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
    }
    static Response text(int status, std::string reason, std::string contentType, std::string body);
    static Response json(const nlohmann::json& value);
    static Response html(std::string body);
    static Response redirect(const std::string& location);
    static Response error(int status, std::string reason);
};

// Helpers of the drive's answers (site.cpp), for both profiles.
std::string textOf(const nlohmann::json& j, const char* key, const std::string& fallback = {});
int64_t numberOf(const nlohmann::json& j, const char* key, int64_t fallback);
bool flagOf(const nlohmann::json& j, const char* key, bool fallback);
std::string baseName(const std::string& path);
std::string parentOf(const std::string& path);
std::string normalPath(const std::string& path);  // "/a//b/" -> "/a/b"; "" -> "/"
int64_t nowSeconds();
Response ojsonAnswer(const nlohmann::ordered_json& j);
Response errnoResponse(int code, uint64_t requestId);  // {"errno":N,"err_msg":"","request_id":…}
Response deletedPage();
extern const char* const kPageHead;  // a page's head up to its <title>

// Share times of the built-in scenarios, and of shares a scenario gives none, count from here:
// 2015-01-01 00:00 UTC, in milliseconds.
inline constexpr int64_t kFirstShareTime = 1420070400000;

struct DriveEntry {
    bool isDir = false;
    uint64_t fsId = 0;
    uint64_t size = 0;
    int64_t mtime = 0;
};

struct Account {
    std::string name, password, bduss, bdstoken, stoken;
    std::map<std::string, DriveEntry> drive;  // full path ("/apps/a.txt") -> entry; root implied
};

// One top-level entry of a share as the current profile lists it.
struct ShareFile {
    std::string fsId;  // decimal digits; beyond 2^63 for every current-profile share
    std::string path;
    uint64_t size = 0;
    int64_t leaves = 0;  // > 0: a folder of this many files, each counted by the file limit
};

struct Share {
    std::string shareid, uk, title, path, password, shortCode;
    int64_t feedTime = 0;
    uint64_t size = 0, fsId = 0;
    bool vcode = false, deleted = false, listed = true, hideShareid = false;
    // Its JSON (the share-home record, the current profile's page data) writes every
    // non-ASCII character as a \uXXXX escape, as some of the drive's servers do; the classic
    // share page always does.
    bool asciiJson = false;
    std::string record;  // its record on the share-home page, as JSON
    bool isProtected() const { return !password.empty() || vcode; }
    // The current profile: the entries, which of its page forms, and how its transfer answers.
    std::vector<ShareFile> files;
    // mset, setData, try, or noList: the newest page, try { {…loginstate…} } without file_list
    std::string pageForm;
    bool async = false, taskFails = false, taskFailsAsSuccess = false;
    bool lockedPage = false;  // locked, it answers its page with 200 and a verify form
};

struct User {
    std::string uk, name;
    std::vector<Share> shares;   // listed or not, in scenario order
    std::vector<size_t> listed;  // indexes into shares of the listed ones, in order
};

struct UpdateFile {
    std::string name, content;
    unsigned mode = 0644;
};

struct Update {
    bool present = false;
    std::string number = "2", name, notes, verText, encoding = "gbk", signature = "valid", url;
    std::vector<UpdateFile> files;
    bool chunked = false;
    size_t pieceSize = 0;
    int pieceDelayMs = 0;
    std::string archive, sig;  // built from files
};

class Site {
  public:
    explicit Site(const nlohmann::json& scenario);  // throws std::runtime_error

    Response handle(const Request& request);
    nlohmann::json state() const;

    std::string publisherPublicKey() const;
    void addShare(const std::string& uk, const nlohmann::json& share);
    void setUpdate(const nlohmann::json& update);
    void resetDrive(const std::string& account);
    std::string updateArchive() const;
    std::string updateSignature() const;

    int scenarioLatencyMs = 0, scenarioJitterMs = 0;
    std::map<std::string, std::string> scenarioFaults;

  private:
    Response signInPage(const Request& r);
    Response signIn(const Request& r);
    Response diskHome(const Request& r);
    Response apiList(const Request& r);
    Response apiCreate(const Request& r);
    Response wapShareHome(const Request& r);
    Response shareHome(const Request& r);
    Response shareLink(const Request& r);
    Response shortLink(const Request& r, const std::string& code);
    Response shareInit(const Request& r);
    Response shareVerify(const Request& r);
    Response shareTransfer(const Request& r);
    Response shareSet(const Request& r);  // share_set.cpp, both profiles
    Response search(const Request& r);

    // The drive as it answers today (current_profile.cpp): nothing when the classic
    // handler answers the request.
    std::optional<Response> currentAnswer(const Request& r);
    Response currentTemplateVariable(const Request& r);
    Response currentCreate(const Request& r);
    Response currentSharePage(const Request& r, Share* share);
    Response currentInit(const Request& r);
    Response currentVerify(const Request& r);
    Response currentShareList(const Request& r);
    Response currentTransfer(const Request& r);
    Response currentTaskQuery(const Request& r);
    void addCurrentFiles(Share& share, const nlohmann::json& j);
    Account* currentAccountOf(const Request& r);  // BDUSS and its STOKEN; nullptr otherwise
    bool currentUnlocked(const Request& r, const Share& s) const;
    bool sekeyFits(const Request& r, const Share& s) const;
    static Response refusedSekey(uint64_t id);
    void copyShareFile(Account& a, const ShareFile& f, const std::string& dest);
    Response verTxt(const Request& r);
    Response download(const Request& r);

    Account* accountOf(const Request& r);  // by BDUSS; nullptr when none matches
    Share* findShare(const std::string& shareid, const std::string& uk);
    const User* findUser(const std::string& uk) const;
    bool isUnlocked(const Request& r, const Share& s) const;  // by a BDCLND cookie
    std::string sharePage(const Share& share) const;
    std::string lockedInitPage(const Share& share) const;
    Share parseShare(const std::string& uk, const nlohmann::json& j);
    Update parseUpdate(const nlohmann::json& j) const;
    void buildUpdateArchive(Update& update) const;
    uint64_t nextFsId() { return ++lastFsId_; }
    void addDriveEntry(Account& account, const std::string& path, bool isDir, uint64_t size);
    nlohmann::json listEntry(const std::string& path, const DriveEntry& e) const;
    std::string baiduid();

    void addUserShare(size_t user, Share share);  // with mutex_ held exclusively

    // Readers (every page and list) share it; only what changes the site takes it alone, so
    // a crowd of share-home requests never queues behind one another.
    mutable std::shared_mutex mutex_;
    std::vector<Account> accounts_;
    std::vector<User> users_;
    std::unordered_map<std::string, size_t> userIndex_;  // uk -> users_ index
    // shareid -> (users_ index, shares index) of every share with that id, in users_ order.
    std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> shareIndex_;
    std::map<std::string, std::pair<std::string, std::string>> shortCodes_;  // code -> shareid, uk
    std::map<std::string, std::string> grants_;                              // BDCLND value -> shareid
    std::vector<std::pair<std::string, std::vector<std::string>>> search_;   // keyword -> result links
    Update update_;
    std::string publicKey_, secretKey_;  // raw
    uint64_t lastFsId_ = 700000000000000;
    std::atomic<uint64_t> counter_ = 0;
    bool requireShareCookie_ = true;
    CurrentProfileState current_;
};

}  // namespace tarv::emulator::detail
