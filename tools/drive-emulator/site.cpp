// What the emulator answers: the drive (sign-in, home page, list, create, share pages,
// verify, init, transfer), the share-search site and the update site, all from the
// scenario's state.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

#include "internal.h"

namespace tarv::emulator::detail {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// The helpers below are shared with current_profile.cpp through internal.h.

// A scenario value that may be written as a string or as a number.
std::string textOf(const json& j, const char* key, const std::string& fallback) {
    // An absent key, a null and a non-object j all give the fallback, but an empty string is
    // returned as it stands. Integers become decimal text, so "password": 1234 reads as "1234"; a
    // value with leading zeros has to be written as a string to keep them.
    if (!j.is_object() || !j.contains(key) || j[key].is_null()) return fallback;
    const json& v = j[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    throw std::runtime_error(std::string("scenario: \"") + key + "\" must be a string or a number");
}

// Stricter than textOf about null, which throws here instead of giving the fallback. Text is read
// with std::stoll, so "size": "2048" gives 2048, and text that does not start with a number throws
// std::invalid_argument.
int64_t numberOf(const json& j, const char* key, int64_t fallback) {
    if (!j.is_object() || !j.contains(key)) return fallback;
    const json& v = j[key];
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_string()) return std::stoll(v.get<std::string>());
    throw std::runtime_error(std::string("scenario: \"") + key + "\" must be a number");
}

// Only JSON true and false pass; 0, 1, "true" and null throw, so a mistyped flag stops the
// scenario from loading instead of quietly taking the default.
bool flagOf(const json& j, const char* key, bool fallback) {
    if (!j.is_object() || !j.contains(key)) return fallback;
    if (!j[key].is_boolean())
        throw std::runtime_error(std::string("scenario: \"") + key + "\" must be true or false");
    return j[key].get<bool>();
}

// Works on text alone: "/a/b.txt" gives "b.txt", and a name without a slash comes back whole. A
// trailing slash would give an empty name, so callers pass paths that went through normalPath.
std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", while "/a" and "/" both give "/". Since every path ends at "/", addDriveEntry
// can climb parent by parent and stop there.
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// "/a//b/" -> "/a/b"; "" -> "/".
std::string normalPath(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Runs of slashes are collapsed while copying, so only a single slash can be left at the
        // end to strip. "." and ".." are ordinary names here and are not resolved.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Scenario links and version texts write the emulator's own address as "{base}".
std::string withBase(std::string text, const std::string& base) {
    // The search resumes after the inserted address, so text that came in with the replacement is
    // not scanned again and the loop ends whatever base holds. 6 is the length of "{base}".
    for (size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size()))
        text.replace(at, 6, base);
    return text;
}

Response ojsonAnswer(const ojson& j) {
    return Response::text(200, "OK", "application/json; charset=utf-8", j.dump());
}

// The drive's short answers put errno first, so "errno":N, is what a reader finds.
Response errnoResponse(int code, uint64_t requestId) {
    // The ordered type keeps keys as inserted. With plain json the keys would be sorted and
    // "err_msg" would come before "errno". Failures travel in the body: the HTTP status stays 200
    // for every code.
    ojson j;
    j["errno"] = code;
    j["err_msg"] = "";
    j["request_id"] = requestId;
    return ojsonAnswer(j);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("scenario: cannot read update file " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends inside an open title element, so each page must append its title text and then close both
// title and head.
const char* const kPageHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width\">"
    "<style>body{font-family:sans-serif;margin:2em}label{display:block;margin:.5em 0}"
    ".error{color:#c00}</style><title>";

// shareLink, shortLink and shareInit give this page for an unknown share as well as for a deleted
// one, so a client cannot tell the two apart by it.
Response deletedPage() {
    return Response::html(std::string(kPageHead) +
                          "百度网盘-链接不存在</title></head><body>\n<div class=\"error\">"
                          "啊哦，你来晚了，分享的文件已经被删除了，下次要早点哟。</div>\n</body></html>\n");
}

// Builds the whole state or throws. The order matters: the profile is read before the shares,
// because parseShare picks short codes by it, and the key pair is made before the update, because
// building the update signs its archive.
Site::Site(const json& scenario) {
    if (!scenario.is_object()) throw std::runtime_error("scenario: the top level must be an object");
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure, and a second Site in one process starts normally.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");

    requireShareCookie_ = flagOf(scenario, "requireShareCookie", true);
    const std::string profile = textOf(scenario, "profile", "classic");
    if (profile != "classic" && profile != "current")
        throw std::runtime_error("scenario: \"profile\" is classic or current");
    current_.on = profile == "current";
    current_.templateVariable = flagOf(scenario, "templateVariable", true);
    current_.fileLimit = numberOf(scenario, "fileLimit", 500);
    current_.asyncAbove = numberOf(scenario, "asyncAbove", 400);
    current_.taskQueries = static_cast<int>(numberOf(scenario, "taskQueries", 1));
    scenarioLatencyMs = static_cast<int>(numberOf(scenario, "latencyMs", 0));
    scenarioJitterMs = static_cast<int>(numberOf(scenario, "jitterMs", 0));
    if (scenario.contains("faults")) {
        if (!scenario["faults"].is_object())
            throw std::runtime_error("scenario: \"faults\" must be an object");
        for (const auto& [path, kind] : scenario["faults"].items()) {
            std::string k = kind.get<std::string>();
            // rfind(word, 0) tests for a prefix, so a kind may carry a suffix: "stall2000" passes
            // and is stored whole. The value must be a JSON string; a bare number 500 already
            // throws in the get above.
            if (k.empty() || (k.rfind("500", 0) != 0 && k.rfind("drop", 0) != 0 && k.rfind("stall", 0) != 0 &&
                              k.rfind("garbage", 0) != 0 && k.rfind("lost", 0) != 0))
                throw std::runtime_error("scenario: a fault is 500, drop, stall, garbage or lost");
            scenarioFaults[path] = k;
        }
    }

    for (const json& a : scenario.value("accounts", json::array())) {
        Account account;
        account.name = textOf(a, "name");
        if (account.name.empty()) throw std::runtime_error("scenario: an account needs a \"name\"");
        account.password = textOf(a, "password");
        // The defaults are derived from the account, so a scenario needs to give only a name and a
        // password. The BDUSS depends on both, the other two tokens on the name alone.
        account.bduss = textOf(a, "bduss", hexToken("BDUSS/" + account.name + "/" + account.password, 48));
        account.bdstoken = textOf(a, "bdstoken", hexToken("bdstoken/" + account.name, 16));
        account.stoken = hexToken("STOKEN/" + account.name, 16);
        for (const json& e : a.value("drive", json::array())) {
            // A plain string is shorthand for a folder, while an object describes a file unless it
            // says "isdir": true. So "/docs" makes a folder, and {"path": "/docs/a.txt", "size":
            // 10} a ten-byte file.
            if (e.is_string()) {
                addDriveEntry(account, e.get<std::string>(), true, 0);
            } else {
                addDriveEntry(account, textOf(e, "path"), flagOf(e, "isdir", false),
                              static_cast<uint64_t>(numberOf(e, "size", 0)));
            }
        }
        // Position in accounts_ carries meaning: accountOf hands out pointers into the vector, and
        // shareSet numbers an account's own sharer by its index, 1900000000 for the first account
        // and 1900000001 for the second.
        accounts_.push_back(std::move(account));
    }

    for (const json& u : scenario.value("users", json::array())) {
        User user;
        user.uk = textOf(u, "uk");
        // The uk must be digits because the pages print it as a bare JSON number and shareRecord
        // parses it with std::stoull.
        if (user.uk.empty() || user.uk.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("scenario: a user needs a \"uk\" of decimal digits");
        user.name = textOf(u, "name", "user" + user.uk);
        const size_t index = users_.size();
        // emplace leaves an existing key alone, so with a repeated uk the index keeps pointing at
        // the first user. The index is taken before the push, when it equals the position the user
        // is about to get.
        userIndex_.emplace(user.uk, index);
        users_.push_back(std::move(user));
        // The user was moved into users_ above, so its uk is read back from there. It has to be
        // stored before its shares, since addUserShare works on users_[index].
        for (const json& s : u.value("shares", json::array()))
            addUserShare(index, parseShare(users_[index].uk, s));
    }

    const json search = scenario.value("search", json::array());
    auto addSearch = [this](const std::string& keyword, const json& results) {
        std::vector<std::string> links;
        for (const json& l : results) links.push_back(l.get<std::string>());
        search_.emplace_back(keyword, std::move(links));
    };
    // Two spellings are accepted: an object that maps each keyword to its links, or an array of
    // objects with "keyword" and "results". Both end up in the same list.
    if (search.is_object()) {
        for (const auto& [k, v] : search.items()) addSearch(k, v);
    } else {
        for (const json& s : search) addSearch(textOf(s, "keyword"), s.value("results", json::array()));
    }

    std::string seed;
    // A fixed seed gives the same key pair on every run, so a client can be built with the public
    // key in advance. Without one the pair is new for each Site, and the key has to be asked for
    // through publisherPublicKey.
    if (scenario.contains("publisher") && scenario["publisher"].contains("seed")) {
        seed = base64Decode(scenario["publisher"]["seed"].get<std::string>());
        if (seed.size() != crypto_sign_SEEDBYTES)
            throw std::runtime_error("scenario: publisher seed must be 32 bytes");
    } else {
        seed.resize(crypto_sign_SEEDBYTES);
        randombytes_buf(seed.data(), seed.size());
    }
    // libsodium writes through raw pointers and checks no sizes, so both strings must have their
    // full length before the call.
    publicKey_.resize(crypto_sign_PUBLICKEYBYTES);
    secretKey_.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKey_.data()),
                             reinterpret_cast<unsigned char*>(secretKey_.data()),
                             reinterpret_cast<const unsigned char*>(seed.data()));

    // Without "update" the default is a null value, for which parseUpdate returns before it sets
    // present; verTxt then answers that there is nothing newer.
    update_ = parseUpdate(scenario.value("update", json()));
}

Share Site::parseShare(const std::string& uk, const json& j) {
    if (!j.is_object()) throw std::runtime_error("scenario: a share must be an object");
    Share s;
    s.uk = uk;
    // The counter moves on even when the scenario gives a shareid, because the fallback argument
    // is evaluated either way. If it stood at 4, the default id is 3000000005. The same counter
    // numbers requests and cookies, so default ids rise but need not be consecutive.
    s.shareid = textOf(j, "shareid", std::to_string(3000000000ull + ++counter_));
    // Digits only, because sharePage prints the id as a bare number. Uniqueness is not required:
    // shareIndex_ keeps a list of places for each id.
    if (s.shareid.empty() || s.shareid.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("scenario: a \"shareid\" must be decimal digits");
    // Each default builds on the value before it, so the order counts: a share given only
    // "shareid": "77" gets the title "share77" and the path "/share77".
    s.title = textOf(j, "title", "share" + s.shareid);
    s.path = normalPath(textOf(j, "path", "/" + s.title));
    s.size = static_cast<uint64_t>(numberOf(j, "size", 1024));
    // Milliseconds. The default adds one hour, 3600000 ms, per counter step, so shares without a
    // time get later times in the order they are made. The pages divide by 1000 where they show
    // seconds.
    s.feedTime =
        numberOf(j, "feedTime",
                 numberOf(j, "feed_time", kFirstShareTime + static_cast<int64_t>(counter_.load()) * 3600000));
    s.password = textOf(j, "password");
    s.vcode = flagOf(j, "vcode", false);
    s.deleted = flagOf(j, "deleted", false);
    s.hideShareid = flagOf(j, "hideShareid", false);
    s.asciiJson = flagOf(j, "asciiJson", false);
    // The default depends on the password and on deleted, so both must be set above. An explicit
    // "listed" wins; shareSet uses that to keep the shares it makes off the share home.
    s.listed = flagOf(j, "listed", !s.isProtected() && !s.deleted);
    // Today's drive names every share by a short link; the classic one only protected ones.
    const std::string shortCode = s.isProtected() ? "1p" + s.shareid : current_.on ? "1c" + s.shareid : "";
    // For shareid 77 the default is "1p77" when protected, "1c77" when open under the current
    // profile, and empty when open under the classic one. An empty code is not registered in
    // shortCodes_. The leading "1" matters to shareInit, which puts it back in front of a surl.
    s.shortCode = textOf(j, "short", shortCode);
    s.fsId = nextFsId();
    addCurrentFiles(s, j);
    return s;
}

// Reads a description, packs its files and signs the result without touching update_, so setUpdate
// can prepare a new update while requests are still served the old one.
Update Site::parseUpdate(const json& j) const {
    Update u;
    if (j.is_null()) return u;
    if (!j.is_object()) throw std::runtime_error("scenario: \"update\" must be an object");
    u.present = true;
    u.number = textOf(j, "number", "3");
    u.name = textOf(j, "name", "Tarvororav");
    u.notes = textOf(j, "notes");
    u.verText = textOf(j, "verText");
    u.url = textOf(j, "url");
    u.encoding = textOf(j, "encoding", "gbk");
    u.signature = textOf(j, "signature", "valid");
    u.chunked = flagOf(j, "chunked", false);
    u.pieceSize = static_cast<size_t>(numberOf(j, "pieceSize", 0));
    u.pieceDelayMs = static_cast<int>(numberOf(j, "pieceDelayMs", 0));
    if (u.signature != "valid" && u.signature != "wrong" && u.signature != "foreign" &&
        u.signature != "missing")
        throw std::runtime_error("scenario: update signature must be valid, wrong, foreign or missing");
    for (const json& f : j.value("files", json::array())) {
        UpdateFile file;
        file.name = textOf(f, "name");
        if (file.name.empty()) throw std::runtime_error("scenario: an update file needs a \"name\"");
        // The first source present wins: inline base64, then a path on disk, then plain text. With
        // none of them the file is empty.
        if (f.contains("base64"))
            file.content = base64Decode(f["base64"].get<std::string>());
        else if (f.contains("path"))
            file.content = readFile(f["path"].get<std::string>());
        else
            file.content = textOf(f, "text");
        // The mode is octal whether written as a string or a number, because textOf turns the
        // number 755 into "755" before it is parsed. The mask keeps the permission and special
        // bits: "100755" also gives 0755.
        std::string mode = textOf(f, "mode", flagOf(f, "executable", false) ? "755" : "644");
        file.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8)) & 07777;
        u.files.push_back(std::move(file));
    }
    // Comes last because it packs u.files and chooses the signature by u.signature, which was
    // checked above.
    buildUpdateArchive(u);
    return u;
}

// Fills archive first and then sig, since the signature covers the finished archive bytes. files
// and modes run in parallel: entry i of one belongs to entry i of the other.
void Site::buildUpdateArchive(Update& u) const {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<unsigned> modes;
    for (const UpdateFile& f : u.files) {
        files.emplace_back(f.name, f.content);
        modes.push_back(f.mode);
    }
    u.archive = makeRar(files, modes);
    // Makes a detached signature of exactly crypto_sign_BYTES bytes, which is why no length is
    // asked for. sk must be a full libsodium secret key, not the seed.
    auto sign = [](const std::string& data, const std::string& sk) {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             reinterpret_cast<const unsigned char*>(sk.data()));
        return sig;
    };
    if (u.signature == "valid") {
        u.sig = sign(u.archive, secretKey_);
    } else if (u.signature == "wrong") {
        u.sig = sign(u.archive + "tampered", secretKey_);  // the right key, other bytes
    } else if (u.signature == "foreign") {
        // A well-formed signature over the right bytes, made with a throwaway pair, so it does not
        // verify under publicKey_. For "missing" no branch runs, and download answers 404 for the
        // .sig name.
        std::string pk(crypto_sign_PUBLICKEYBYTES, '\0'), sk(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                            reinterpret_cast<unsigned char*>(sk.data()));
        u.sig = sign(u.archive, sk);
    }
}

void Site::addDriveEntry(Account& account, const std::string& rawPath, bool isDir, uint64_t size) {
    std::string path = normalPath(rawPath);
    // The root is never stored as an entry, which is why apiList and shareTransfer accept "/"
    // without looking it up.
    if (path == "/") return;
    // Creates the missing folders above the entry, from the nearest upwards: for "/a/b/c" it
    // visits "/a/b", then "/a", and stops at "/". Folders already there keep their fs_id and time.
    for (std::string p = parentOf(path); p != "/"; p = parentOf(p))
        if (!account.drive.count(p)) account.drive[p] = DriveEntry{true, nextFsId(), 0, nowSeconds()};
    // Assignment replaces an existing entry and gives it a new fs_id. apiCreate and shareTransfer
    // therefore look the path up first and call this only when it is free.
    account.drive[path] = DriveEntry{isDir, nextFsId(), size, nowSeconds()};
}

void Site::addShare(const std::string& uk, const json& share) {
    // Checked before the lock and before anything is stored, so a bad uk leaves the state as it
    // was. An unknown but valid uk creates its user below, named "user" plus the uk.
    if (uk.empty() || uk.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("a uk is decimal digits");
    std::lock_guard lock(mutex_);
    auto found = userIndex_.find(uk);
    if (found == userIndex_.end()) {
        found = userIndex_.emplace(uk, users_.size()).first;
        users_.push_back(User{uk, "user" + uk, {}, {}});
    }
    addUserShare(found->second, parseShare(uk, share));
}

// A share as the share-home page lists it, written once when the share is added: pages
// are read far more often than shares change.
namespace {
// The text is frozen when the share is added: a later change to the share's fields or to the
// user's name would not show on the share home unless the record were built again.
std::string shareRecord(const Share& s, const std::string& username) {
    ojson file;
    file["server_filename"] = baseName(s.path);
    file["category"] = 1;
    file["isdir"] = 0;
    file["size"] = s.size;
    file["fs_id"] = s.fsId;
    file["path"] = s.path;
    file["md5"] = hexToken("md5/" + s.path, 16);
    // Seconds, while feed_time in the same record stays in milliseconds: 1400000000000 there is
    // 1400000000 here.
    file["time_stamp"] = s.feedTime / 1000;
    ojson rec;
    rec["feed_type"] = "share";
    rec["category"] = 1;
    rec["public"] = "1";
    rec["shareid"] = s.hideShareid ? std::string() : s.shareid;
    rec["data_id"] = hexToken("data/" + s.shareid, 8);
    rec["title"] = s.title;
    rec["third"] = 0;
    rec["clienttype"] = 0;
    rec["filecount"] = 1;
    rec["uk"] = std::stoull(s.uk);
    rec["username"] = username;
    rec["feed_time"] = s.feedTime;
    rec["desc"] = "";
    rec["dir_cnt"] = 0;
    rec["shorturl"] = s.shortCode;
    rec["vCnt"] = 10;
    rec["dCnt"] = 2;
    rec["tCnt"] = 1;
    rec["filelist"] = ojson::array({file});  // the nested list stays last
    return rec.dump(-1, ' ', s.asciiJson);
}
}  // namespace

// Stores the share and updates each index that leads to it. Outside the constructor the caller
// must hold mutex_ exclusively, as addShare and the shareSet route do. Entries refer to shares by
// position, so shares may be appended but not removed or reordered.
void Site::addUserShare(size_t userAt, Share share) {
    User& user = users_[userAt];
    const size_t at = user.shares.size();
    if (!share.shortCode.empty()) shortCodes_[share.shortCode] = {share.shareid, share.uk};
    if (share.listed) user.listed.push_back(at);
    // Must come before the move at the end, which empties share. If two shares have the same short
    // code, the one added last owns it.
    share.record = shareRecord(share, user.name);
    // Kept in users_ order, so a lookup finds what a walk over the users would find first.
    auto& places = shareIndex_[share.shareid];
    // Pairs compare by user first, then by share. With (0,2) and (3,0) present, a new (1,5) goes
    // between them, and findShare without a uk still returns the share of user 0.
    const std::pair<size_t, size_t> place{userAt, at};
    places.insert(std::upper_bound(places.begin(), places.end(), place), place);
    user.shares.push_back(std::move(share));
}

void Site::setUpdate(const json& update) {
    // Parsing, reading files, packing and signing happen before the lock, so requests are not held
    // up. If parsing throws, the previous update stays in place.
    Update u = parseUpdate(update);
    std::lock_guard lock(mutex_);
    update_ = std::move(u);
}

// Empties the drive but keeps the name, password and tokens, so a signed-in client stays signed
// in. An unknown name changes nothing.
void Site::resetDrive(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (Account& a : accounts_)
        if (a.name == name) a.drive.clear();
}

// Takes no lock because the key pair is made in the constructor and setUpdate leaves it alone.
std::string Site::publisherPublicKey() const {
    return base64Encode(publicKey_);
}

std::string Site::updateArchive() const {
    // The returned string is copied while the lock is still held, so a setUpdate in another thread
    // cannot change it halfway.
    std::lock_guard lock(mutex_);
    return update_.archive;
}

std::string Site::updateSignature() const {
    std::lock_guard lock(mutex_);
    return update_.sig;
}

json Site::state() const {
    // Held for the whole snapshot, so accounts, users and the update all belong to the same
    // moment.
    std::lock_guard lock(mutex_);
    json j;
    // Set explicitly so that a scenario without accounts gives {} rather than a missing key; the
    // same goes for users below.
    j["accounts"] = json::object();
    for (const Account& a : accounts_) {
        json drive = json::object();
        for (const auto& [path, e] : a.drive)
            drive[path] = {{"isdir", e.isDir}, {"fs_id", e.fsId}, {"size", e.size}, {"mtime", e.mtime}};
        j["accounts"][a.name] = {{"BDUSS", a.bduss}, {"bdstoken", a.bdstoken}, {"drive", drive}};
    }
    j["users"] = json::object();
    for (const User& u : users_) {
        json shares = json::array();
        for (const Share& s : u.shares)
            shares.push_back({{"shareid", s.shareid},
                              {"title", s.title},
                              {"path", s.path},
                              {"feedTime", s.feedTime},
                              {"password", s.password},
                              {"vcode", s.vcode},
                              {"deleted", s.deleted},
                              {"listed", s.listed},
                              {"short", s.shortCode}});
        j["users"][u.uk] = {{"name", u.name}, {"shares", shares}};
    }
    j["update"] = {{"present", update_.present},
                   {"number", update_.number},
                   {"name", update_.name},
                   {"signature", update_.signature},
                   {"archiveSize", update_.archive.size()}};
    return j;
}

// Tries every BDUSS cookie in turn, since a request may carry several, and skips empty ones so
// that they cannot match an account with an empty token. The pointer leads into accounts_;
// handlers may change the drive through it only on routes that hold the lock exclusively.
Account* Site::accountOf(const Request& r) {
    for (const std::string& v : r.cookieValues("BDUSS"))
        for (Account& a : accounts_)
            if (!v.empty() && a.bduss == v) return &a;
    return nullptr;
}

// An empty uk matches any owner, and the first place in users_ order wins. The pointer leads into
// a vector that addUserShare may reallocate, so it is good only while the caller holds mutex_ and
// adds no share.
Share* Site::findShare(const std::string& shareid, const std::string& uk) {
    const auto found = shareIndex_.find(shareid);
    if (found == shareIndex_.end()) return nullptr;
    for (const auto& [user, share] : found->second)
        if (uk.empty() || users_[user].uk == uk) return &users_[user].shares[share];
    return nullptr;
}

const User* Site::findUser(const std::string& uk) const {
    const auto found = userIndex_.find(uk);
    return found == userIndex_.end() ? nullptr : &users_[found->second];
}

// A protected share is open to a browser that sends the password cookie its verify set.
bool Site::isUnlocked(const Request& r, const Share& s) const {
    // A grant opens just the shareid it was issued for. All BDCLND cookies are tried, so one left
    // from another share does not hide the right one.
    for (const std::string& v : r.cookieValues("BDCLND")) {
        const auto grant = grants_.find(v);
        if (grant != grants_.end() && grant->second == s.shareid) return true;
    }
    return false;
}

// The counter makes each id different. It is atomic, so this also works in handlers that run at
// the same time under the shared lock.
std::string Site::baiduid() {
    return hexToken("BAIDUID/" + std::to_string(++counter_), 16) + ":FG=1";
}

Response Site::handle(const Request& r) {
    const std::string& p = r.path;
    const bool get = r.method == "GET" || r.method == "HEAD";
    const bool post = r.method == "POST";
    // The current profile is asked first, before any method check and with no lock held here. An
    // empty answer lets the request fall through to the classic routes below.
    if (current_.on)
        if (auto answer = currentAnswer(r)) return std::move(*answer);
    // For handlers that only read: they run side by side under a shared lock. Every handler is
    // entered with mutex_ already held, so it must not call addShare, setUpdate, state or anything
    // else that locks it again.
    auto only = [&](bool ok, Response (Site::*fn)(const Request&)) {
        if (!ok) return Response::error(405, "Method Not Allowed");
        std::shared_lock lock(mutex_);
        return (this->*fn)(r);
    };
    // For handlers that write to drives, shares or grants: they run alone. A handler that starts
    // changing such state has to be routed through here instead of through only.
    auto changing = [&](bool ok, Response (Site::*fn)(const Request&)) {
        if (!ok) return Response::error(405, "Method Not Allowed");
        std::unique_lock lock(mutex_);
        return (this->*fn)(r);
    };
    if (p == "/") return only(get, &Site::signInPage);
    if (p == "/login" || p == "/passport/login") return only(post, &Site::signIn);
    if (p == "/disk/home") return only(get, &Site::diskHome);
    if (p == "/api/list") return only(get, &Site::apiList);
    if (p == "/api/create") return changing(post, &Site::apiCreate);
    if (p == "/wap/share/home") return only(get, &Site::wapShareHome);
    if (p == "/share/home") return only(get, &Site::shareHome);
    if (p == "/share/link") return only(get, &Site::shareLink);
    if (p == "/share/init") return only(get, &Site::shareInit);
    if (p == "/share/verify") return changing(post, &Site::shareVerify);
    if (p == "/share/transfer") return changing(post, &Site::shareTransfer);
    if (p == "/share/set") return changing(post, &Site::shareSet);
    if (p == "/s.php") return only(get, &Site::search);
    if (p == "/ver.txt") return only(get, &Site::verTxt);
    if (p.rfind("/download/", 0) == 0) return only(get, &Site::download);
    // "/s/" with nothing after it falls through to 404. shortLink takes the code as an extra
    // argument, so it does not fit the member pointer of only, and the same method check and
    // shared lock are written out here.
    if (p.rfind("/s/", 0) == 0 && p.size() > 3) {
        if (!get) return Response::error(405, "Method Not Allowed");
        std::shared_lock lock(mutex_);
        return shortLink(r, p.substr(3));
    }
    return Response::error(404, "Not Found");
}

Response Site::signInPage(const Request&) {
    std::string page = std::string(kPageHead) +
                       "登录百度网盘</title></head><body>\n"
                       "<h1>登录百度网盘</h1>\n"
                       "<form id=\"login\" method=\"post\" action=\"/login\">\n"
                       "<label>用户名 <input type=\"text\" id=\"username\" name=\"username\" "
                       "autocomplete=\"username\"></label>\n"
                       "<label>密码 <input type=\"password\" id=\"password\" name=\"password\" "
                       "autocomplete=\"current-password\"></label>\n"
                       "<button type=\"submit\" id=\"submit\">登录</button>\n"
                       "</form>\n</body></html>\n";
    return Response::html(std::move(page));
}

// Only reads accounts_, so it runs under the shared lock despite being a POST. There is no session
// table: the BDUSS cookie is the account's own token, which accountOf compares on each request.
Response Site::signIn(const Request& r) {
    std::string name, password;
    for (const auto& [k, v] : parsePairs(r.body, '&', true)) {
        if (k == "username" || k == "name") name = v;
        if (k == "password") password = v;
    }
    for (const Account& a : accounts_) {
        // The name must not be empty, so a form sent blank cannot sign in.
        if (a.name == name && a.password == password && !name.empty()) {
            Response res = Response::redirect(r.base() + "/disk/home");
            res.header("Set-Cookie", "BAIDUID=" + baiduid() + "; Path=/");
            res.header("Set-Cookie", "BIDUPSID=" + hexToken("BIDUPSID/" + a.name, 16) + "; Path=/");
            res.header("Set-Cookie", "PANWEB=1; Path=/");
            res.header("Set-Cookie", "BDUSS=" + a.bduss + "; Path=/; HttpOnly");
            res.header("Set-Cookie", "STOKEN=" + a.stoken + "; Path=/; HttpOnly");
            return res;
        }
    }
    // A failed attempt shows the form again with the typed name kept. The name comes from the
    // request, so it is escaped for the attribute it is put in.
    std::string page = std::string(kPageHead) +
                       "登录百度网盘</title></head><body>\n"
                       "<h1>登录百度网盘</h1>\n<p class=\"error\" id=\"error\">用户名或密码错误</p>\n"
                       "<form id=\"login\" method=\"post\" action=\"/login\">\n"
                       "<label>用户名 <input type=\"text\" id=\"username\" name=\"username\" value=\"" +
                       htmlEscape(name) +
                       "\"></label>\n"
                       "<label>密码 <input type=\"password\" id=\"password\" name=\"password\"></label>\n"
                       "<button type=\"submit\" id=\"submit\">登录</button>\n"
                       "</form>\n</body></html>\n";
    return Response::html(std::move(page));
}

Response Site::diskHome(const Request& r) {
    Account* a = accountOf(r);
    // This is a page, so a visitor who is not signed in is sent to the sign-in form instead of
    // getting the errno -6 of the API routes.
    if (!a) return Response::redirect(r.base() + "/");
    ojson context;
    context["username"] = a->name;
    // This is where a client picks up the bdstoken that apiCreate, shareTransfer and shareSet
    // require in their query besides the cookie.
    context["bdstoken"] = a->bdstoken;
    context["is_vip"] = 0;
    std::string list;
    for (const auto& [path, e] : a->drive)
        list += "<li>" + htmlEscape(path) + (e.isDir ? "/" : " (" + std::to_string(e.size) + ")") + "</li>\n";
    std::string page = std::string(kPageHead) + "百度网盘-全部文件</title></head><body>\n<h1>" +
                       htmlEscape(a->name) + " 的网盘</h1>\n<ul id=\"files\">\n" + list +
                       "</ul>\n<script type=\"text/javascript\">var yunData = " + context.dump() +
                       ";</script>\n</body></html>\n";
    return Response::html(std::move(page));
}

nlohmann::json Site::listEntry(const std::string& path, const DriveEntry& e) const {
    return {{"fs_id", e.fsId},          {"path", path},           {"server_filename", baseName(path)},
            {"isdir", e.isDir ? 1 : 0}, {"size", e.size},         {"category", e.isDir ? 6 : 1},
            {"server_mtime", e.mtime},  {"server_ctime", e.mtime}};
}

Response Site::apiList(const Request& r) {
    Account* a = accountOf(r);
    if (!a) return errnoResponse(-6, ++counter_);
    std::string dir = normalPath(r.hasQuery("dir") ? r.queryValue("dir") : "/");
    // -9 covers both a folder that does not exist and a path that names a file.
    if (dir != "/" && (!a->drive.count(dir) || !a->drive.at(dir).isDir)) return errnoResponse(-9, ++counter_);
    // num entries a page, as the drive pages a folder (every entry when num is not given).
    const long long num = r.hasQuery("num") ? std::atoll(r.queryValue("num").c_str()) : 0;
    // Pages count from 1, and smaller or unreadable values become 1. With num=100 and page=3,
    // first is 200 and entries 200 to 299 are sent. A num of 0, below 0 or not numeric turns
    // paging off.
    const long long page = r.hasQuery("page") ? std::max(1LL, std::atoll(r.queryValue("page").c_str())) : 1;
    const long long first = num > 0 ? (page - 1) * num : 0;
    long long index = 0;
    json list = json::array();
    for (const auto& [path, e] : a->drive) {
        // Drives are flat maps of full paths, so direct children are found by comparing parents:
        // for "/a" this keeps "/a/b" and passes over "/a/b/c".
        if (parentOf(path) != dir) continue;
        if (index >= first && (num <= 0 || index < first + num)) list.push_back(listEntry(path, e));
        // Counts every child, sent or not, since the page bounds refer to positions in the whole
        // folder.
        ++index;
    }
    ojson answer;
    answer["errno"] = 0;
    answer["guid_info"] = "";
    answer["list"] = ojson::parse(list.dump());
    answer["request_id"] = ++counter_;
    answer["guid"] = 0;
    return ojsonAnswer(answer);
}

Response Site::apiCreate(const Request& r) {
    Account* a = accountOf(r);
    if (!a) return errnoResponse(-6, ++counter_);
    if (r.queryValue("bdstoken") != a->bdstoken) return errnoResponse(-6, ++counter_);
    std::string path;
    bool isDir = false;
    for (const auto& [k, v] : parsePairs(r.body, '&', true)) {
        if (k == "path") path = v;
        if (k == "isdir") isDir = v == "1";
    }
    // Only folders are created here, so isdir=1 is required. A path that is not UTF-8 is refused
    // before it can reach the drive, because dumping it as JSON would throw later.
    if (path.empty() || !isDir || !isValidUtf8(path)) return errnoResponse(2, ++counter_);
    path = normalPath(path);
    if (path == "/") return errnoResponse(2, ++counter_);
    auto found = a->drive.find(path);
    // A file of that name gives -8, but an existing folder is not an error: nothing is added, and
    // the answer repeats its fs_id and times, so the same request can be sent twice.
    if (found != a->drive.end() && !found->second.isDir) return errnoResponse(-8, ++counter_);
    if (found == a->drive.end()) addDriveEntry(*a, path, true, 0);
    // Always finds an entry: path was normalised above, so it is the same key addDriveEntry stores
    // under.
    const DriveEntry& e = a->drive[path];
    ojson answer;
    answer["fs_id"] = e.fsId;
    answer["path"] = path;
    answer["ctime"] = e.mtime;
    answer["mtime"] = e.mtime;
    answer["status"] = 0;
    answer["isdir"] = 1;
    answer["errno"] = 0;
    answer["name"] = path;
    answer["category"] = 6;
    return ojsonAnswer(answer);
}

Response Site::wapShareHome(const Request& r) {
    const std::string uk = r.queryValue("uk");
    // Read before any cookie is set, so the first visit gets the cookie and a page with the real
    // total but no records; the same request sent again with the cookie gets the records.
    // requireShareCookie false in the scenario skips that step.
    const bool hasCookie = !r.cookieValues("BAIDUID").empty();
    auto withCookie = [&](Response res) {
        if (!hasCookie) res.header("Set-Cookie", "BAIDUID=" + baiduid() + "; Path=/; Max-Age=31536000");
        return res;
    };
    const User* user = findUser(uk);
    if (!user) {
        return withCookie(
            Response::html(std::string(kPageHead) +
                           "百度网盘</title></head><body><p>啊哦，这个用户不存在</p></body></html>\n"));
    }
    const std::vector<size_t>& listed = user->listed;
    // A missing, negative, non-numeric or too large start counts as 0. Otherwise it is an offset
    // into the listed shares, not into all of them: start=20 gives listed shares 20 to 39, fewer
    // at the end, and none past it.
    int64_t start = 0;
    try {
        const std::string text = r.queryValue("start");
        start = text.empty() ? 0 : std::max<int64_t>(0, std::stoll(text));
    } catch (const std::exception&) {
        start = 0;
    }
    std::string records;
    // Without the cookie the first answer set, the drive shows the page shell only.
    if (!requireShareCookie_ || hasCookie) {
        for (int64_t i = start; i < start + 20 && i < static_cast<int64_t>(listed.size()); ++i) {
            if (!records.empty()) records += ',';
            records += user->shares[listed[static_cast<size_t>(i)]].record;
        }
    }
    // The records last, so the array is closed by "}]}]}".
    const std::string feed =
        "{\"errno\":0,\"total_count\":" + std::to_string(listed.size()) + ",\"records\":[" + records + "]}";
    // uk comes from the query, but it has just matched a key of userIndex_, and those are all
    // digits, so it can be written as a bare number. The name goes through dump, which adds the
    // quotes and escapes.
    std::string data = "{\"uk\":" + uk + ",\"uname\":" + json(user->name).dump() +
                       ",\"pubshare_count\":" + std::to_string(listed.size()) +
                       ",\"album_count\":0,\"feedata\":" + feed + "}";
    std::string page = std::string(kPageHead) + htmlEscape(user->name) +
                       "的分享_百度网盘</title></head><body>\n<div id=\"share-home\"><h1>" +
                       htmlEscape(user->name) +
                       "</h1></div>\n<script type=\"text/javascript\">window.yunData = " + data +
                       ";</script>\n</body></html>\n";
    return withCookie(Response::html(std::move(page)));
}

Response Site::shareHome(const Request& r) {
    const User* user = findUser(r.queryValue("uk"));
    if (!user)
        return Response::html(std::string(kPageHead) +
                              "百度网盘</title></head><body><p>啊哦，这个用户不存在</p></body></html>\n");
    std::string items;
    for (const Share& s : user->shares) {
        // Listed may be set explicitly for a protected share too; its link then leads through
        // shareLink to the password page.
        if (!s.listed) continue;
        items += "<li><a href=\"/share/link?shareid=" + s.shareid + "&amp;uk=" + s.uk + "\">" +
                 htmlEscape(s.title) + "</a></li>\n";
    }
    return Response::html(std::string(kPageHead) + htmlEscape(user->name) +
                          "的分享</title></head><body>\n<h1>" + htmlEscape(user->name) + "</h1>\n<ul>\n" +
                          items + "</ul>\n</body></html>\n");
}

std::string Site::sharePage(const Share& s) const {
    // Looked up by uk and may be null. The page then shows the uk in place of the name, and
    // linkusername is empty.
    const User* owner = findUser(s.uk);
    // The page data: shareid and uk first, the file list (with its path) before the title,
    // every slash and every non-ASCII character escaped as the drive's script does.
    std::string file = "{\"fs_id\":" + std::to_string(s.fsId) + ",\"isdir\":0,\"path\":\"" +
                       scriptEscape(s.path) + "\",\"server_filename\":\"" + scriptEscape(baseName(s.path)) +
                       "\",\"size\":" + std::to_string(s.size) + ",\"md5\":\"" +
                       hexToken("md5/" + s.path, 16) + "\",\"category\":1}";
    std::string data = "{\"shareid\":" + s.shareid + ",\"uk\":" + s.uk +
                       ",\"sharetype\":0,\"file_list\":{\"errno\":0,\"list\":[" + file + "]},\"title\":\"" +
                       scriptEscape(s.title) + "\",\"ctime\":" + std::to_string(s.feedTime / 1000) +
                       ",\"linkusername\":\"" + scriptEscape(owner ? owner->name : std::string()) + "\"}";
    std::string xduss = "pansec_DCb740ccc5511e5e8fedcff06b081203-" + hexToken("XDUSS/" + s.shareid, 12);
    return std::string(kPageHead) + htmlEscape(s.title) +
           "_免费高速下载|百度网盘-分享无限制</title></head><body>\n"
           "<div class=\"share-owner\"><a href=\"/share/home?uk=" +
           s.uk + "\">" + htmlEscape(owner ? owner->name : s.uk) + "</a></div>\n<h2 class=\"file-name\">" +
           htmlEscape(s.title) + "</h2>\n<script type=\"text/javascript\">\nyunData.setData(" + data +
           ");\nyunData.XDUSS = \"" + xduss + "\";\n</script>\n</body></html>\n";
}

// The form puts shareid and uk in the address and pwd in the body, matching where shareVerify
// reads each of them.
std::string Site::lockedInitPage(const Share& s) const {
    return std::string(kPageHead) +
           "百度网盘 请输入提取码</title></head><body>\n"
           "<div class=\"share-owner\"><a href=\"/share/home?uk=" +
           s.uk +
           "\">分享者</a></div>\n"
           "<form id=\"verify\" method=\"post\" action=\"/share/verify?shareid=" +
           s.shareid + "&uk=" + s.uk +
           "\">\n<label>请输入提取码 <input type=\"text\" name=\"pwd\" maxlength=\"4\"></label>\n"
           "<button type=\"submit\">提取文件</button>\n</form>\n</body></html>\n";
}

// A protected share is redirected even when the browser has already unlocked it. The grant cookie
// is checked in one place, shareInit, which then shows either the share or the password form.
Response Site::shareLink(const Request& r) {
    Share* s = findShare(r.queryValue("shareid"), r.queryValue("uk"));
    if (!s || s->deleted) return deletedPage();
    if (s->isProtected())
        return Response::redirect(r.base() + "/share/init?shareid=" + s->shareid + "&uk=" + s->uk);
    return Response::html(sharePage(*s));
}

Response Site::shortLink(const Request& r, const std::string& rawCode) {
    // Anything from the next slash on is dropped, so "1p77/x" is looked up as "1p77".
    std::string code = rawCode.substr(0, rawCode.find('/'));
    auto found = shortCodes_.find(code);
    // The code leads to a shareid and a uk, and findShare turns those into the share, so the
    // pointer is always fresh even after the share vectors have grown.
    Share* s = found == shortCodes_.end() ? nullptr : findShare(found->second.first, found->second.second);
    if (!s || s->deleted) return deletedPage();
    if (!s->isProtected()) return Response::html(sharePage(*s));
    Response res = Response::redirect(r.base() + "/share/init?shareid=" + s->shareid + "&uk=" + s->uk);
    // shareVerify refuses a browser without BAIDUID, so a client coming straight from a short link
    // gets one here. shareLink sets none, so by that way it must have the cookie already.
    if (r.cookieValues("BAIDUID").empty()) res.header("Set-Cookie", "BAIDUID=" + baiduid() + "; Path=/");
    res.header("Set-Cookie", "PANWEB=1; Path=/");
    return res;
}

// With surl=p77 the code looked up is "1p77". If that share is protected, shortLink redirects back
// here with shareid and uk and no surl, so the second request takes the lower part and the two do
// not loop.
Response Site::shareInit(const Request& r) {
    // The drive's other address of a short link names it by its code without the leading
    // "1"; a pwd beside it only fills the page's password box, so it opens as the link does.
    if (const std::string surl = r.queryValue("surl"); !surl.empty()) return shortLink(r, "1" + surl);
    Share* s = findShare(r.queryValue("shareid"), r.queryValue("uk"));
    if (!s || s->deleted) return deletedPage();
    if (!s->isProtected()) return Response::html(sharePage(*s));
    return Response::html(isUnlocked(r, *s) ? sharePage(*s) : lockedInitPage(*s));
}

Response Site::shareVerify(const Request& r) {
    Share* s = findShare(r.queryValue("shareid"), r.queryValue("uk"));
    if (!s || s->deleted) return errnoResponse(2, ++counter_);
    // Tested before the password, so a share with vcode set answers -62 even to the right code.
    if (s->vcode) return errnoResponse(-62, ++counter_);
    std::string pwd;
    for (const auto& [k, v] : parsePairs(r.body, '&', true))
        if (k == "pwd") pwd = v;
    // The drive only unlocks a share for a browser it has met: the share cookies of the link.
    if (r.cookieValues("BAIDUID").empty()) return errnoResponse(2, ++counter_);
    // An open share has no password to verify and gives the same -9 as a wrong one.
    if (!s->isProtected() || pwd != s->password) return errnoResponse(-9, ++counter_);
    // The counter makes every successful verify issue its own grant, and earlier ones stay in
    // grants_. isUnlocked looks the cookie up there, and shareTransfer depends on it for protected
    // shares.
    std::string grant = hexToken("BDCLND/" + s->shareid + "/" + std::to_string(++counter_), 24);
    grants_[grant] = s->shareid;
    Response res = errnoResponse(0, ++counter_);
    res.header("Set-Cookie", "BDCLND=" + grant + "; Path=/; Max-Age=86400");
    return res;
}

Response Site::shareTransfer(const Request& r) {
    // Taken once, so whichever way the request ends, its answer carries this one request_id.
    const uint64_t id = ++counter_;
    Account* a = accountOf(r);
    if (!a) return errnoResponse(-6, id);
    if (r.queryValue("bdstoken") != a->bdstoken) return errnoResponse(-6, id);
    Share* s = findShare(r.queryValue("shareid"), r.queryValue("from"));
    if (r.queryValue("shareid").empty() || !s || s->deleted) return errnoResponse(2, id);
    // A signed-in account is not enough for a protected share: the request must also bring the
    // BDCLND cookie that shareVerify set.
    if (s->isProtected() && !isUnlocked(r, *s)) return errnoResponse(-9, id);
    std::string filelist, target;
    bool hasTarget = false;
    for (const auto& [k, v] : parsePairs(r.body, '&', true)) {
        if (k == "filelist") filelist = v;
        if (k == "path") {
            target = v;
            hasTarget = true;
        }
    }
    // hasTarget tells a missing path from an empty one: missing is an error, while empty is
    // normalised to "/" and means the root of the drive.
    if (!hasTarget || !isValidUtf8(filelist) || !isValidUtf8(target)) return errnoResponse(2, id);
    // With exceptions off, broken JSON gives a discarded value, which is not an array and so ends
    // in errno 2 below.
    json files = json::parse(filelist, nullptr, false);
    if (!files.is_array() || files.empty()) return errnoResponse(2, id);
    // A share holds one path, so every name in the list must be that path after normalising.
    // Naming it twice is accepted and still makes one copy.
    for (const json& f : files)
        if (!f.is_string() || normalPath(f.get<std::string>()) != s->path) return errnoResponse(3, id);
    target = normalPath(target);
    // The count test comes first, so the [] after it never inserts an entry. A target that is
    // missing and one that is a file both give -3.
    if (target != "/" && (!a->drive.count(target) || !a->drive[target].isDir)) return errnoResponse(-3, id);

    // The root is replaced by an empty string to avoid a double slash. Only the last part of the
    // share's path is kept: "/x/y/a.txt" sent to "/docs" becomes "/docs/a.txt".
    const std::string dest = (target == "/" ? "" : target) + "/" + baseName(s->path);
    // 12: the file is in the drive already, and nothing is copied.
    const bool present = a->drive.count(dest) > 0;
    if (!present) addDriveEntry(*a, dest, false, s->size);
    const int code = present ? 12 : 0;
    ojson answer;
    answer["errno"] = code;
    answer["task_id"] = 0;
    answer["info"] = ojson::array({{{"path", s->path}, {"errno", code}}});
    answer["extra"] = {
        {"list", present ? ojson::array() : ojson::array({{{"from", s->path}, {"to", dest}}})}};
    answer["newno"] = "";
    answer["request_id"] = id;
    return ojsonAnswer(answer);
}

Response Site::search(const Request& r) {
    std::string q = r.queryValue("q");
    // A query that is not valid UTF-8 is taken as GB18030 and converted, so both encodings of a
    // keyword match the same scenario entry.
    if (!isValidUtf8(q)) q = gb18030ToUtf8(q);
    const std::vector<std::string>* links = nullptr;
    // The loop does not stop at a match, so the last entry with a keyword wins. An empty query
    // finds nothing, even if the scenario has an empty keyword.
    for (const auto& [keyword, results] : search_)
        if (!q.empty() && keyword == q) links = &results;
    std::string body = std::string(kPageHead) + htmlEscape(q) + " - 网盘搜索</title></head><body>\n";
    if (!links || links->empty()) {
        body += "<div class=\"cse-search-result_empty\">没有找到相关结果</div>\n";
    } else {
        body += "<div class=\"cse-search-result\">\n";
        int n = 0;
        for (const std::string& scenarioLink : *links) {
            // Filled in per request, because the address comes from the request rather than from
            // the scenario.
            const std::string link = withBase(scenarioLink, r.base());
            body +=
                "<div class=\"cse-search-result_content_item\"><div "
                "class=\"cse-search-result_content_item_top\">"
                "<a class=\"cse-search-result_content_item_top_a\" href=\"" +
                link + "\" target=\"_blank\">" + htmlEscape(q) + " 结果 " + std::to_string(++n) +
                "</a></div></div>\n";
        }
        body += "</div>\n";
    }
    body += "</body></html>\n";
    return Response::html(std::move(body));
}

Response Site::verTxt(const Request& r) {
    std::string text;
    if (!update_.present) {
        text = "检测更新[2]\r\n更新说明[已经是最新版]\r\n";
    } else if (!update_.verText.empty()) {
        text = update_.verText;
    } else {
        // The default address is the one download serves: with the default name it is
        // "{base}/download/Tarvororav.rar". The placeholder is filled in below, for verText and
        // the notes as well.
        std::string url = update_.url.empty() ? "{base}/download/" + update_.name + ".rar" : update_.url;
        text = "检测更新[" + update_.number + "]\r\n下载地址[" + url + "]\r\n更新说明[" + update_.notes +
               "]\r\n";
    }
    text = withBase(std::move(text), r.base());
    // Only the exact word "utf-8" sends the text unconverted; any other encoding value goes out as
    // gbk.
    if (update_.encoding == "utf-8") return Response::text(200, "OK", "text/plain; charset=utf-8", text);
    return Response::text(200, "OK", "text/plain; charset=gbk", utf8ToGb18030(text));
}

Response Site::download(const Request& r) {
    const std::string name = r.path.substr(std::string("/download/").size());
    if (!update_.present || name.empty()) return Response::error(404, "Not Found");
    Response res;
    // Two names exist, the archive and the archive's name plus ".sig"; everything else is 404. The
    // name in the update must therefore match the address that verTxt gives out.
    if (name == update_.name + ".rar") {
        res = Response::text(200, "OK", "application/octet-stream", update_.archive);
    } else if (name == update_.name + ".rar.sig" && update_.signature != "missing") {
        res = Response::text(200, "OK", "application/octet-stream", update_.sig);
    } else {
        return Response::error(404, "Not Found");
    }
    // The transfer settings apply to the signature as well as to the archive, so a slow or chunked
    // update is slow or chunked for both.
    res.chunked = update_.chunked;
    res.pieceSize = update_.pieceSize;
    res.pieceDelayMs = update_.pieceDelayMs;
    return res;
}

}  // namespace tarv::emulator::detail
