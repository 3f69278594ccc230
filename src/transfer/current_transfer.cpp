#include "transfer/current_transfer.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "drive/current_endpoints.h"
#include "drive/drive_answers.h"
#include "drive/share_link_reader.h"
#include "drive/share_page_data.h"
#include "net/cookie_text.h"
#include "net/pacer.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "session/current_login.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::transfer {

namespace {

using nlohmann::json;

// The drive's free accounts take this many files in one transfer; an answer names its own.
constexpr long long kDefaultFileLimit = 500;
// No transfer names more ids than this: the drive counts the files of a bigger one past its
// limit anyway, and an answer that comes back refused costs a request.
constexpr size_t kMostIdsASend = 500;
// How an asynchronous transfer is waited for: the pauses before each query (the last one
// repeats), as one peer observed the drive's tasks to end, and the limit on the whole wait.
struct TaskPolling {
    std::vector<std::chrono::milliseconds> pauses{std::chrono::seconds(1), std::chrono::seconds(2),
                                                  std::chrono::seconds(5)};
    std::chrono::milliseconds limit = std::chrono::minutes(2);
};

// Texts the status table gives more than one errno.
constexpr char kExists[] = "文件已存在";
constexpr char kSignedOut[] = "登录已失效";
constexpr char kTooManyFiles[] = "文件数超过上限";
constexpr char kBusy[] = "网盘繁忙，稍后重试";
constexpr char kGone[] = "分享已失效";

// More pages than a share of 100,000 top-level entries has: the listing ends there.
constexpr int kMostListPages = 1000;

Text labelled(const Text& label, const Text& reason) {
    return reason.empty() ? Text() : label + TXT("：") + reason;
}

json parsed(const Text& answer) {
    return json::parse(answer, nullptr, false);
}

// A number the drive writes as a number or as quoted digits.
long long numberOf(const json& object, const char* key, long long fallback = 0) {
    if (!object.is_object()) return fallback;
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (found->is_number_integer()) return found->get<long long>();
    if (found->is_number_unsigned()) return static_cast<long long>(found->get<unsigned long long>());
    if (found->is_string()) {
        const std::string text = found->get<std::string>();
        if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos)
            return std::stoll(text);
    }
    return fallback;
}

std::string textOf(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    if (found == object.end()) return {};
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number()) return found->dump();
    return {};
}

// One share as a row names it: the address of its page, and the code to unlock it.
struct RowShare {
    Text page;
    Text surl;  // the short id without its "1"; empty for a share named by shareid and uk
    Text code;
};

struct Exchange {
    Bytes body;
    Text headers;
    net::RequestResult result;
};

Text locationOf(const Text& headers) {
    for (const char* name : {"Location: ", "location: ", "Location:", "location:"}) {
        Text value = trimBoth(textBetween(headers, name, "\r\n"));
        if (!value.empty()) return value;
    }
    return {};
}

// The profile answers' own words follow the drive's errno words in an outcome's word.
constexpr std::uint8_t kUnreadableWord = 1;  // an answer that names an errno it does not hold
std::uint8_t wordOf(ProfileAnswer answer) {
    return static_cast<std::uint8_t>(static_cast<int>(answer) + 2);
}

Happened happenedOf(ProfileAnswer answer) {
    switch (answer) {
        case ProfileAnswer::NoLink:
            return Happened::NoLink;
        case ProfileAnswer::NotSignedIn:
            return Happened::NotSignedIn;
        case ProfileAnswer::LoginPage:
            return Happened::LoginPage;
        case ProfileAnswer::PageUnreadable:
            // Neither share data nor an error page: the exchange that brought it decides.
            return Happened::Unanswered;
        case ProfileAnswer::ShareGone:
            return Happened::Gone;
        case ProfileAnswer::CodeNeeded:
            return Happened::NeedsCode;
        case ProfileAnswer::StillLocked:
            return Happened::StillLocked;
        case ProfileAnswer::TaskFailed:
            return Happened::TaskFailed;
        case ProfileAnswer::TaskTimedOut:
            // It may still land: it is not sent again.
            return Happened::TaskOpen;
    }
    return Happened::Unanswered;
}

TransferOutcome profileOutcome(ProfileAnswer answer, const Text& why) {
    TransferOutcome outcome;
    outcome.what = happenedOf(answer);
    outcome.word = wordOf(answer);
    outcome.emptyAnswer = false;
    outcome.detail = why.empty() ? profileAnswerText(answer) : profileAnswerText(answer) + TXT("：") + why;
    return outcome;
}

constexpr ProfileAnswer kProfileAnswers[] = {
    ProfileAnswer::NoLink,         ProfileAnswer::NotSignedIn, ProfileAnswer::LoginPage,
    ProfileAnswer::PageUnreadable, ProfileAnswer::ShareGone,   ProfileAnswer::CodeNeeded,
    ProfileAnswer::StillLocked,    ProfileAnswer::TaskFailed,  ProfileAnswer::TaskTimedOut};

// Where an answer came from: a few errnos mean one thing on a transfer and another elsewhere.
enum class Step { Other, Transfer };

// What the drive's JSON answer says; an answer with no errno says nothing.
TransferOutcome driveOutcomeOf(const Text& answer, Step step = Step::Other) {
    TransferOutcome outcome;
    outcome.emptyAnswer = answer.empty();
    const std::string utf8 = toUtf8(answer);
    outcome.driveErrno = drive::answerErrno(utf8);
    if (!outcome.driveErrno) {
        if (findText(answer, "errno") > 0) outcome.word = kUnreadableWord;
        return outcome;
    }
    const json said = parsed(utf8);
    const long long code = *outcome.driveErrno;
    outcome.what = drive::happenedOfErrno(code);
    outcome.driveMessage = driveMessage(answer);
    if (code == 12) {
        bool exists = false;
        if (said.contains("info") && said["info"].is_array())
            for (const json& item : said["info"]) exists = exists || numberOf(item, "errno") == -30;
        if (exists)
            outcome.what = Happened::Exists;
        else if (numberOf(said, "target_file_nums") >
                 numberOf(said, "target_file_nums_limit", kDefaultFileLimit))
            outcome.what = Happened::TooMany;
        else
            outcome.what = Happened::Refused;
    } else if (code == 4) {
        const bool duplicate = said.contains("duplicated") && said["duplicated"].is_object() &&
                               said["duplicated"].contains("list") && !said["duplicated"]["list"].empty();
        outcome.what = duplicate ? Happened::Exists : Happened::Busy;
    } else if (code == 130 || code == 120) {
        // File-count limits as well, by the drive's older counts.
        outcome.what = Happened::TooMany;
    } else if (code == 9019) {
        outcome.what = Happened::SignedOut;
    } else if (code == 666) {
        outcome.what = Happened::Exists;
    } else if (code == 200025) {
        // The code or the unlock's BDCLND was refused.
        outcome.what = Happened::WrongCode;
    } else if (step == Step::Transfer && code == -7) {
        // On a transfer the drive refuses the folder's name; elsewhere the share is cancelled.
        outcome.what = Happened::Refused;
    } else if (step == Step::Transfer && code == -8) {
        outcome.what = Happened::Exists;
    }
    return outcome;
}

class CurrentTransfer {
  public:
    CurrentTransfer(const TransferSession& session, const Waiting& waiting)
        : session_(session), waiting_(waiting), base_(session.settings.driveBase) {
        while (!base_.empty() && base_.back() == '/') base_.pop_back();
        // Each row sends only the password cookie of its own share: one another row's unlock
        // left behind would make the drive refuse this transfer.
        // Each name goes once: two STOKENs in one request make the drive answer -6.
        cookies_ = net::oneCookieEach(net::withoutCookie(session.account.cookies(), "BDCLND"));
        token_ = session.account.bdstoken();
    }

    // Reads the cell's share; nothing when it can be transferred, else the row's outcome.
    std::optional<TransferOutcome> read(const Text& cell);
    TransferOutcome transfer(const Text& folder);
    // The names the share's entries take in the folder, once it was read.
    std::vector<Text> fileNames() const;

  private:
    // A drive answer that ends the row, with what it says and where it came from.
    TransferOutcome drive(const Bytes& answer, const Text& step, const net::RequestResult& result,
                          Step kind = Step::Other) {
        const Text text = pageToText(answer);
        TransferOutcome outcome = driveOutcomeOf(text, kind);
        outcome.detail = labelled(step, answerDetail(text, result));
        return outcome;
    }

    Exchange request(const Text& url, const Text& headers, const Text& cookies,
                     const Text* postBody = nullptr, bool noRedirect = false) {
        Exchange exchange;
        net::RequestOptions options;
        options.headers = headers;
        options.cookies = cookies;
        options.noRedirect = noRedirect;
        options.responseHeaders = &exchange.headers;
        options.result = &exchange.result;
        if (postBody) {
            options.usePost = true;
            options.bodyText = *postBody;
        }
        exchange.body = net::webRequest(url, options);
        return exchange;
    }

    Text shareCookies() const { return grant_.empty() ? cookies_ : cookies_ + "; BDCLND=" + grant_; }

    bool readRow(const Text& cell, RowShare& share);
    std::optional<TransferOutcome> readPage(const RowShare& share);
    std::optional<TransferOutcome> unlock(const RowShare& share);
    bool listFirst(const RowShare& share);
    std::optional<TransferOutcome> listAll(const RowShare& share, bool always);
    std::optional<TransferOutcome> listPages(const RowShare& share, int fromPage);
    TransferOutcome sendAll(const std::vector<Text>& ids);
    TransferOutcome send(const std::vector<Text>& ids, bool firstTry);
    TransferOutcome waitForTask(const Text& taskId, TransferOutcome started);

    const TransferSession& session_;
    Waiting waiting_;
    Text base_;
    Text cookies_;
    Text token_;
    Text grant_;  // the BDCLND of this share's unlock, also its randsk (sekey)
    // The verify sent before the page was read, when it refused the code: its answer ends the
    // row should the share turn out locked.
    std::optional<TransferOutcome> refusedCode_;
    Text folderUtf8_;
    Text pageUrl_;
    RowShare share_;
    drive::SharePageData data_;
    int partsSent_ = 0;
};

bool CurrentTransfer::readRow(const Text& cell, RowShare& share) {
    const auto found = drive::readShareLinks(cell, base_);
    if (found.empty()) return false;
    const drive::FoundShareLink& link = found.front();
    share.code = link.code;
    if (!link.id.empty()) {
        share.page = drive::current::sharePageAddress(base_, link.id);
        share.surl = link.id.substr(1);
    } else {
        // The form a fetch lists: the page under /share/link embeds the same data.
        share.page = base_ + link.link.substr(link.link.find("/share/link"));
    }
    return true;
}

std::optional<TransferOutcome> CurrentTransfer::readPage(const RowShare& share) {
    const Text headers = drive::current::sharePageHeaders(base_, session_.settings.shareUserAgent);
    Exchange page = request(share.page, headers, shareCookies(), nullptr, true);
    pageUrl_ = share.page;
    // A locked share: a redirect to its init page, or a page of its own that asks for the code.
    const auto locked = [&](const Text& where) -> std::optional<TransferOutcome> {
        if (!grant_.empty()) return profileOutcome(ProfileAnswer::StillLocked, where);
        if (refusedCode_) return refusedCode_;
        if (share.code.empty()) return profileOutcome(ProfileAnswer::CodeNeeded, where);
        // A row named by shareid and uk learns the short id from where its page sends it.
        RowShare named = share;
        if (named.surl.empty()) named.surl = textBetween(where + "&", "surl=", "&");
        if (auto stop = unlock(named)) return stop;
        return readPage(share);
    };
    if (page.result.status == 301 || page.result.status == 302 || page.result.status == 303) {
        const Text location = locationOf(page.headers);
        if (findText(location, "/share/init") < 1)
            return profileOutcome(ProfileAnswer::LoginPage,
                                  "HTTP " + std::to_string(page.result.status) + " " + location);
        return locked(location);
    }
    const Text failure = net::requestFailureDetail(page.result);
    if (page.body.empty() && !failure.empty()) {
        TransferOutcome nothing;
        nothing.detail = TXT("分享页：") + failure;
        return nothing;
    }
    data_ = drive::readSharePageData(page.body);
    switch (data_.kind) {
        case drive::SharePageData::Kind::Files:
            return listAll(share, false);
        case drive::SharePageData::Kind::Ids:
            // The newest page names the share and lists nothing: the listing gives its entries.
            return listAll(share, true);
        case drive::SharePageData::Kind::Locked:
            return locked(TXT("分享页要提取码（HTTP ") + std::to_string(page.result.status) + TXT("）"));
        case drive::SharePageData::Kind::Gone:
            return profileOutcome(ProfileAnswer::ShareGone, fromUtf8(data_.reason));
        case drive::SharePageData::Kind::Unreadable:
            break;
    }
    return profileOutcome(ProfileAnswer::PageUnreadable,
                          detailJoined(failure, "HTTP " + std::to_string(page.result.status)));
}

std::optional<TransferOutcome> CurrentTransfer::unlock(const RowShare& share) {
    if (share.surl.empty()) return profileOutcome(ProfileAnswer::CodeNeeded, TXT("链接里没有短地址"));
    const Text init = drive::current::initPageAddress(base_, share.surl);
    const Text body = drive::current::verifyBody(share.code);
    Text setCookies;
    net::RequestOptions options;
    options.usePost = true;
    options.bodyText = body;
    options.cookies = cookies_;
    options.headers = drive::current::formPostHeaders(base_, init);
    options.noRedirect = true;
    options.responseCookies = &setCookies;
    net::RequestResult result;
    options.result = &result;
    const Text answer = net::webRequest(
        drive::current::verifyAddress(base_, share.surl, transferTimestamp(), token_), options);
    if (drive::answerErrno(answer) != 0) return drive(answer, TXT("提取码"), result);
    grant_ = net::cookieValueOf(setCookies, "BDCLND");
    if (grant_.empty()) grant_ = textOf(parsed(answer), "randsk");
    // An errno of 0 without the unlock's key unlocks nothing: it is no success to report.
    if (grant_.empty()) return profileOutcome(ProfileAnswer::StillLocked, TXT("提取码：网盘没有给出 BDCLND"));
    return std::nullopt;
}

// The listing by short id names the share beside its first hundred entries: for a /s/1 link
// that is the page's whole use, one request fewer. False, with nothing kept, when the answer
// does not name the share or gives an errno: the page is read then.
bool CurrentTransfer::listFirst(const RowShare& share) {
    pageUrl_ = share.page;
    Exchange listed = request(drive::current::shareListAddress(base_, share.surl, 1, grant_),
                              drive::current::jsonReadHeaders(pageUrl_), shareCookies());
    const drive::ShareListPage first = drive::readShareListAnswer(listed.body);
    if (!first.read || first.errnoText != "0" || first.shareid.empty() || first.shareUk.empty() ||
        first.entries.empty())
        return false;
    data_.shareid = first.shareid;
    data_.shareUk = first.shareUk;
    data_.entries = first.entries;
    return true;
}

std::optional<TransferOutcome> CurrentTransfer::listAll(const RowShare& share, bool always) {
    // The page holds at most a hundred entries; a full hundred may mean more are listed.
    if (!always && data_.entries.size() < static_cast<size_t>(drive::current::kShareListPage))
        return std::nullopt;
    data_.entries.clear();
    return listPages(share, 1);
}

// The listing's pages from fromPage on, after the entries in hand, until one holds fewer than
// a hundred.
std::optional<TransferOutcome> CurrentTransfer::listPages(const RowShare& share, int fromPage) {
    for (int page = fromPage; page <= kMostListPages; ++page) {
        const Text url =
            share.surl.empty()
                ? drive::current::shareListByIdAddress(base_, data_.shareid, data_.shareUk, page, grant_)
                : drive::current::shareListAddress(base_, share.surl, page, grant_);
        Exchange listed = request(url, drive::current::jsonReadHeaders(pageUrl_), shareCookies());
        const drive::ShareListPage entries = drive::readShareListAnswer(listed.body);
        if (!entries.read || entries.errnoText != "0")
            return drive(listed.body, TXT("分享的文件列表第 ") + std::to_string(page) + TXT(" 页"),
                         listed.result);
        data_.entries.insert(data_.entries.end(), entries.entries.begin(), entries.entries.end());
        if (entries.entries.size() < static_cast<size_t>(drive::current::kShareListPage)) break;
    }
    if (data_.entries.empty())
        return profileOutcome(ProfileAnswer::PageUnreadable, TXT("分享的文件列表是空的"));
    return std::nullopt;
}

TransferOutcome CurrentTransfer::send(const std::vector<Text>& ids, bool firstTry) {
    const Text body = drive::current::transferBody(ids, folderUtf8_);
    const Exchange sent = request(drive::current::transferAddress(base_, data_.shareid, data_.shareUk, token_,
                                                                  grant_, session_.settings.transferOndup),
                                  drive::current::formPostHeaders(base_, pageUrl_), shareCookies(), &body);
    TransferOutcome outcome = driveOutcomeOf(pageToText(sent.body), Step::Transfer);
    const json said = parsed(sent.body);
    if (outcome.done()) {
        ++partsSent_;
        // A task id beside the list of what was copied is no task to wait for.
        const bool listed =
            said.contains("extra") && said["extra"].is_object() && said["extra"].contains("list");
        const Text taskId = textOf(said, "task_id");
        if (!listed && !taskId.empty() && taskId != "0") return waitForTask(taskId, std::move(outcome));
        return outcome;
    }
    const long long files = numberOf(said, "target_file_nums");
    const long long limit = numberOf(said, "target_file_nums_limit", kDefaultFileLimit);
    const bool tooManyFiles = outcome.driveErrno == 12 && files > limit && limit > 0;
    // -33 (more than 999 ids), 130 and 120 say too many as well, without the files counted.
    const bool tooMany =
        tooManyFiles || outcome.driveErrno == -33 || outcome.driveErrno == 130 || outcome.driveErrno == 120;
    if (tooMany && ids.size() > 1) {
        // Parts sized by the files the drive counted; a part that still holds too many
        // (its entries hold more files than the others) is halved again.
        const auto parts = splitForLimit(ids, firstTry && tooManyFiles ? files : 0, limit);
        TransferOutcome last;
        for (const auto& part : parts) {
            last = send(part, false);
            if (!last.done()) return last;
        }
        return last;
    }
    const Text step =
        partsSent_ > 0 ? TXT("转存（已转存 ") + std::to_string(partsSent_) + TXT(" 部分之后）") : TXT("转存");
    return drive(sent.body, step, sent.result, Step::Transfer);
}

// More ids than one request may carry go in parts from the start, one after another.
TransferOutcome CurrentTransfer::sendAll(const std::vector<Text>& ids) {
    if (ids.size() <= kMostIdsASend) return send(ids, true);
    TransferOutcome last;
    for (const auto& part : splitForLimit(ids, static_cast<long long>(ids.size()), kMostIdsASend)) {
        last = send(part, false);
        if (!last.done()) return last;
    }
    return last;
}

// Ends with the task's success answer (or, should that not read as one, the answer that
// started the task), or with what ended it otherwise. The pauses go by the run's clock.
TransferOutcome CurrentTransfer::waitForTask(const Text& taskId, TransferOutcome started) {
    const TaskPolling polling;
    net::SteadyPacerClock steady;
    net::PacerClock& clock = waiting_.clock ? *waiting_.clock : steady;
    const auto until = clock.now() + polling.limit;
    size_t round = 0;
    Text lastState;
    while (clock.now() < until) {
        const auto pause = polling.pauses[std::min(round, polling.pauses.size() - 1)];
        if (!clock.waitUntil(clock.now() + pause, waiting_.stop))
            return profileOutcome(ProfileAnswer::TaskTimedOut,
                                  "task_id " + taskId + TXT("，转存被停止，任务仍在网盘进行"));
        ++round;
        Exchange queried =
            request(drive::current::taskQueryAddress(base_, taskId, data_.shareid, data_.shareUk, token_),
                    drive::current::jsonReadHeaders(pageUrl_), shareCookies());
        const auto code = drive::answerErrno(queried.body);
        if (!code) {
            lastState = net::requestFailureDetail(queried.result);
            continue;
        }
        if (*code != 0) return drive(queried.body, TXT("转存任务"), queried.result);
        const json state = parsed(queried.body);
        const std::string status = textOf(state, "status");
        const long long taskErrno = numberOf(state, "task_errno");
        if (taskErrno != 0) {
            // The task ended with an errno of its own: the row says what that errno says.
            TransferOutcome failed = driveOutcomeOf(
                fromUtf8(json{{"errno", taskErrno}, {"show_msg", textOf(state, "show_msg")}}.dump()),
                Step::Transfer);
            if (failed.what == Happened::Done) failed.what = Happened::TaskFailed;
            failed.detail = labelled(TXT("转存任务"), detailJoined("task_errno " + std::to_string(taskErrno),
                                                                   driveMessage(pageToText(queried.body))));
            return failed;
        }
        if (status == "success") {
            TransferOutcome ended = driveOutcomeOf(pageToText(queried.body));
            if (ended.done()) return ended;
            return started;
        }
        if (status == "failed")
            return profileOutcome(ProfileAnswer::TaskFailed,
                                  detailJoined("task_errno " + textOf(state, "task_errno"),
                                               driveMessage(pageToText(queried.body))));
        lastState = status;
    }
    return profileOutcome(ProfileAnswer::TaskTimedOut,
                          "task_id " + taskId + (lastState.empty() ? "" : "，" + lastState));
}

std::optional<TransferOutcome> CurrentTransfer::read(const Text& cell) {
    if (!session::holdsSignInCookie(cookies_) || net::cookieValueOf(cookies_, "STOKEN").empty() ||
        token_.empty())
        return profileOutcome(ProfileAnswer::NotSignedIn, TXT("缺少 BDUSS、STOKEN 或 bdstoken"));
    if (!readRow(cell, share_)) return profileOutcome(ProfileAnswer::NoLink, {});
    if (share_.surl.empty()) return readPage(share_);
    // A /s/1 link names the share well enough to unlock it before anything is read.
    if (!share_.code.empty()) {
        if (auto refused = unlock(share_)) {
            // An open share may refuse a code it never had: its page says whether it is locked.
            if (refused->what != Happened::WrongCode) return refused;
            refusedCode_ = std::move(refused);
        }
    }
    if (listFirst(share_)) {
        if (data_.entries.size() < static_cast<size_t>(drive::current::kShareListPage)) return std::nullopt;
        return listPages(share_, 2);
    }
    return readPage(share_);
}

std::vector<Text> CurrentTransfer::fileNames() const {
    std::vector<Text> names;
    for (const auto& entry : data_.entries) {
        const std::string& name =
            entry.name.empty() ? entry.path.substr(entry.path.rfind('/') + 1) : entry.name;
        if (!name.empty()) names.push_back(fromUtf8(name));
    }
    return names;
}

TransferOutcome CurrentTransfer::transfer(const Text& folder) {
    folderUtf8_ = toUtf8("/" + folder);
    std::vector<Text> ids;
    ids.reserve(data_.entries.size());
    for (const auto& entry : data_.entries) ids.push_back(entry.fsId);
    TransferOutcome outcome = sendAll(ids);
    if (outcome.done()) outcome.detail.clear();
    return outcome;
}

struct StatusRule {
    std::initializer_list<long long> codes;
    const char* status;
};

Text currentStatusText(const TransferOutcome& outcome) {
    if (outcome.word == kUnreadableWord) return TXT("×网盘的回答读不出");
    if (const auto own = profileAnswerOf(outcome)) return TXT("×") + profileAnswerText(*own);
    if (outcome.done()) return TXT("√转存成功");
    if (!outcome.driveErrno)
        return TXT("×") + (outcome.emptyAnswer ? TXT("网络错误") : TXT("网盘的回答读不出"));
    const long long code = *outcome.driveErrno;
    Text status;
    if (code == 12) {
        status = outcome.what == Happened::Exists    ? fromUtf8(kExists)
                 : outcome.what == Happened::TooMany ? fromUtf8(kTooManyFiles)
                                                     : TXT("转存失败");
    } else if (code == 4) {
        status = fromUtf8(outcome.what == Happened::Exists ? kExists : kBusy);
    } else if ((code == -7 || code == -8) && outcome.what != Happened::Gone) {
        // What a transfer's -7 and -8 say; the same errnos elsewhere say the share is gone.
        status = code == -7 ? TXT("目标文件夹的名字网盘不接受") : fromUtf8(kExists);
    } else {
        static const StatusRule kRules[] = {
            {{-6, -4, 9019}, kSignedOut},
            {{2}, "转存失败：目录不存在、提取码过期或文件编号不对"},
            {{1504}, kBusy},
            {{-33}, "一次转存的文件太多"},
            {{130, 120}, kTooManyFiles},
            {{-32, -10, 20}, "网盘空间不足"},
            {{105, -7, -8, 145}, kGone},
            {{9013}, "账号被禁止转存"},
            {{132}, "触发风控，请放慢速度"},
            {{-9, -12}, "提取码错误"},
            {{200025}, "提取码错误或解锁已失效"},
            {{666}, "文件已存在，已跳过"},
            {{-62}, "要输入验证码，这个链接先不要再试"},
        };
        for (const StatusRule& rule : kRules)
            for (const long long c : rule.codes)
                if (c == code) status = fromUtf8(rule.status);
        if (status.empty()) status = TXT("转存错误（errno ") + std::to_string(code) + TXT("）");
    }
    const Text& message = outcome.driveMessage;
    if (!message.empty() && findText(status, message) < 1) status += TXT("：") + message;
    return TXT("×") + status;
}

class CurrentProtocol final : public DriveProtocol {
  public:
    std::string_view name() const override { return "current"; }

    session::LoginOutcome signIn(net::CookieStore& cookies, const platform::Settings& settings,
                                 session::Account& account, std::optional<session::Clock::time_point> now,
                                 const std::function<void()>& signedIn) const override {
        return session::confirmCurrentLogin(cookies, settings, account, now, signedIn);
    }

    TransferOutcome readShare(const TransferSession& session, const Text& cell) const override {
        CurrentTransfer transfer(session, {});
        if (auto stop = transfer.read(cell)) return *stop;
        TransferOutcome readable;
        readable.what = Happened::Done;
        readable.files = transfer.fileNames();
        return readable;
    }

    TransferOutcome transferShare(const TransferSession& session, const Text& cell, const Text& folder,
                                  const Waiting& waiting) const override {
        CurrentTransfer transfer(session, waiting);
        if (auto stop = transfer.read(cell)) return *stop;
        // The name each entry takes in the folder, for a look there before sending again.
        std::vector<Text> files = transfer.fileNames();
        TransferOutcome outcome = transfer.transfer(folder);
        outcome.files = std::move(files);
        outcome.posted = true;
        return outcome;
    }

    std::optional<FolderPage> listFolderPage(const TransferSession& session, const Text& folder,
                                             int page) const override {
        return readFolderPage(
            session, drive::current::listFolderAddress(session.settings.driveBase, session.account.bdstoken(),
                                                       toUtf8("/" + folder), page, kFolderPageSize));
    }

    std::optional<std::string> createFolder(const TransferSession& session, const Text& path) const override {
        const Text& base = session.settings.driveBase;
        net::RequestOptions request;
        request.usePost = true;
        request.bodyText = drive::current::createFolderBody(toUtf8("/" + path));
        request.cookies = session.account.cookies();
        request.headers = drive::current::formPostHeaders(base, base + "/disk/home");
        return createdFolderPath(
            net::webRequest(drive::current::createFolderAddress(base, session.account.bdstoken()), request));
    }

    MadeShare createShare(const TransferSession& session, const Text& fsId, int period,
                          const Text& code) const override {
        const Text& base = session.settings.driveBase;
        return postShareSet(session, drive::current::formPostHeaders(base, base + "/disk/home"), fsId, period,
                            code);
    }

    Text statusText(const TransferOutcome& outcome) const override { return currentStatusText(outcome); }
};

}  // namespace

const Text& profileAnswerText(ProfileAnswer answer) {
    switch (answer) {
        case ProfileAnswer::NoLink:
            return TXT("单元格里没有分享链接");
        case ProfileAnswer::NotSignedIn:
            return TXT("没有登录（缺少 STOKEN）");
        case ProfileAnswer::LoginPage:
            return TXT("分享页转到了登录页");
        case ProfileAnswer::PageUnreadable:
            return TXT("分享页读不出");
        case ProfileAnswer::ShareGone:
            return TXT(kGone);
        case ProfileAnswer::CodeNeeded:
            return TXT("需要提取码");
        case ProfileAnswer::StillLocked:
            return TXT("解锁后仍要提取码");
        case ProfileAnswer::TaskFailed:
            return TXT("转存任务失败");
        case ProfileAnswer::TaskTimedOut:
            return TXT("转存任务超时");
    }
    return TXT("分享页读不出");
}

std::optional<ProfileAnswer> profileAnswerOf(const TransferOutcome& outcome) {
    for (const ProfileAnswer candidate : kProfileAnswers)
        if (outcome.word == wordOf(candidate)) return candidate;
    return std::nullopt;
}

TransferOutcome currentOutcomeOf(const Text& answer) {
    for (const ProfileAnswer candidate : kProfileAnswers)
        if (answer == profileAnswerText(candidate)) return profileOutcome(candidate, {});
    return driveOutcomeOf(answer);
}

TransferOutcome currentTransferOutcomeOf(const Text& answer) {
    return driveOutcomeOf(answer, Step::Transfer);
}

std::unique_ptr<DriveProtocol> currentProtocol() {
    return std::make_unique<CurrentProtocol>();
}

std::vector<std::vector<Text>> splitForLimit(const std::vector<Text>& ids, long long fileCount,
                                             long long limit) {
    size_t parts = 2;
    if (limit > 0 && fileCount > limit)
        parts = std::max<size_t>(2, static_cast<size_t>((fileCount + limit - 1) / limit));
    parts = std::min(parts, ids.size());
    std::vector<std::vector<Text>> split;
    if (parts == 0) return split;
    const size_t size = ids.size() / parts;
    const size_t larger = ids.size() % parts;
    size_t at = 0;
    for (size_t i = 0; i < parts; ++i) {
        const size_t take = size + (i < larger ? 1 : 0);
        split.emplace_back(ids.begin() + static_cast<long>(at), ids.begin() + static_cast<long>(at + take));
        at += take;
    }
    return split;
}

}  // namespace tarv::transfer
