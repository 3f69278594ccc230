#include "transfer/current_transfer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "drive/current_endpoints.h"
#include "drive/share_link_reader.h"
#include "drive/share_page_data.h"
#include "net/cookie_text.h"
#include "net/request_scope.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::transfer {

namespace {

using nlohmann::json;

// The drive's free accounts take this many files in one transfer; an answer names its own.
constexpr long long kDefaultFileLimit = 500;
// How an asynchronous transfer is waited for: the pauses before each query (the last one
// repeats), as one peer observed the drive's tasks to end, and the limit on the whole wait.
struct TaskPolling {
    std::vector<std::chrono::milliseconds> pauses{std::chrono::seconds(1), std::chrono::seconds(2),
                                                  std::chrono::seconds(5)};
    std::chrono::milliseconds limit = std::chrono::minutes(2);
};

// Texts the status table gives more than one errno.
constexpr char kExists[] = "文件已存在";
constexpr char kBusy[] = "网盘繁忙，稍后重试";
constexpr char kGone[] = "分享已失效";

// More pages than a share of 100,000 top-level entries has: the listing ends there.
constexpr int kMostListPages = 1000;

Text joined(const Text& first, const Text& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + TXT("，") + second;
}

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

bool hasErrno(const json& answer) {
    return answer.is_object() && answer.contains("errno");
}

// The drive's own words, UTF-8 in its answer, for the status and the detail.
Text showMessage(const json& answer) {
    for (const char* key : {"show_msg", "errmsg", "err_msg"}) {
        Text message = trimBoth(fromUtf8(textOf(answer, key)));
        if (!message.empty()) return message;
    }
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

// Waits between task polls; false when the run is stopped meanwhile (its requests carry the
// stop through the thread's request scope), so a stop does not wait out a five-second pause.
bool pauseUnlessStopped(std::chrono::milliseconds pause) {
    const net::RequestScope* scope = net::currentRequestScope();
    if (!scope || !scope->cancel.stop_possible()) {
        std::this_thread::sleep_for(pause);
        return true;
    }
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, scope->cancel, pause, [] { return false; });
    return !scope->cancel.stop_requested();
}

class CurrentTransfer {
  public:
    CurrentTransfer(const TransferSession& session, Text* detail, TransferTrace& trace)
        : session_(session), detail_(detail), trace_(trace), base_(session.settings.driveBase) {
        while (!base_.empty() && base_.back() == '/') base_.pop_back();
        // Each row sends only the password cookie of its own share: one another row's unlock
        // left behind would make the drive refuse this transfer.
        cookies_ = net::withoutCookie(session.account.cookies(), "BDCLND");
        token_ = session.account.bdstoken();
    }

    Text run(const Text& cell, const Text& folder);

  private:
    Text profile(ProfileAnswer answer, const Text& why) {
        say(why.empty() ? profileAnswerText(answer) : profileAnswerText(answer) + TXT("：") + why);
        return profileAnswerText(answer);
    }
    // A drive answer that ends the row, with what it says and where it came from.
    // Answers go back as the classic ones do: as the program's text, UTF-8 read as such.
    Text drive(const Bytes& answer, const Text& step, const net::RequestResult& result) {
        Text text = pageToText(answer);
        say(labelled(step, answerDetail(text, result)));
        return text;
    }
    void say(const Text& why) {
        if (detail_) *detail_ = why;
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
    // Reads the share page; empty when it did, else the row's answer.
    std::optional<Text> readPage(const RowShare& share);
    std::optional<Text> unlock(const RowShare& share);
    std::optional<Text> listAll(const RowShare& share);
    Text send(const std::vector<Text>& ids, bool firstTry);
    Text post(const std::vector<Text>& ids, net::RequestResult& result);
    Text waitForTask(const Text& taskId, const Text& started);

    const TransferSession& session_;
    Text* detail_;
    TransferTrace& trace_;
    Text base_;
    Text cookies_;
    Text token_;
    Text grant_;  // the BDCLND of this share's unlock
    Text folderUtf8_;
    Text pageUrl_;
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

std::optional<Text> CurrentTransfer::readPage(const RowShare& share) {
    const Text headers = drive::current::sharePageHeaders(session_.settings.shareUserAgent);
    Exchange page = request(share.page, headers, shareCookies(), nullptr, true);
    pageUrl_ = share.page;
    if (page.result.status == 301 || page.result.status == 302 || page.result.status == 303) {
        const Text location = locationOf(page.headers);
        if (findText(location, "/share/init") < 1)
            return profile(ProfileAnswer::LoginPage,
                           "HTTP " + std::to_string(page.result.status) + " " + location);
        if (!grant_.empty()) return profile(ProfileAnswer::StillLocked, location);
        if (share.code.empty()) return profile(ProfileAnswer::CodeNeeded, location);
        // A row named by shareid and uk learns the short id from where its page sends it.
        RowShare named = share;
        if (named.surl.empty()) named.surl = textBetween(location + "&", "surl=", "&");
        if (auto stop = unlock(named)) return stop;
        return readPage(share);
    }
    const Text failure = net::requestFailureDetail(page.result);
    if (page.body.empty() && !failure.empty()) {
        say(TXT("分享页：") + failure);
        return Text();
    }
    data_ = drive::readSharePageData(page.body);
    switch (data_.kind) {
        case drive::SharePageData::Kind::Files:
            return std::nullopt;
        case drive::SharePageData::Kind::Gone:
            return profile(ProfileAnswer::ShareGone, fromUtf8(data_.reason));
        case drive::SharePageData::Kind::Unreadable:
            break;
    }
    return profile(ProfileAnswer::PageUnreadable,
                   joined(failure, "HTTP " + std::to_string(page.result.status)));
}

std::optional<Text> CurrentTransfer::unlock(const RowShare& share) {
    if (share.surl.empty()) return profile(ProfileAnswer::CodeNeeded, TXT("链接里没有短地址"));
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
    const json verified = parsed(answer);
    if (!hasErrno(verified) || numberOf(verified, "errno", -1) != 0)
        return drive(answer, TXT("提取码"), result);
    grant_ = net::cookieValueOf(setCookies, "BDCLND");
    if (grant_.empty()) grant_ = textOf(verified, "randsk");
    if (grant_.empty()) return drive(answer, TXT("提取码：网盘没有给出 BDCLND"), result);
    return std::nullopt;
}

std::optional<Text> CurrentTransfer::listAll(const RowShare& share) {
    // The page holds at most a hundred entries; a full hundred may mean more are listed.
    if (data_.entries.size() < static_cast<size_t>(drive::current::kShareListPage)) return std::nullopt;
    std::vector<drive::ShareEntry> all;
    for (int page = 1; page <= kMostListPages; ++page) {
        const Text url = share.surl.empty()
                             ? drive::current::shareListByIdAddress(base_, data_.shareid, data_.shareUk, page)
                             : drive::current::shareListAddress(base_, share.surl, page);
        Exchange listed = request(url, drive::current::jsonReadHeaders(pageUrl_), shareCookies());
        const drive::ShareListPage entries = drive::readShareListAnswer(listed.body);
        if (!entries.read || entries.errnoText != "0")
            return drive(listed.body, TXT("分享的文件列表第 ") + std::to_string(page) + TXT(" 页"),
                         listed.result);
        all.insert(all.end(), entries.entries.begin(), entries.entries.end());
        if (entries.entries.size() < static_cast<size_t>(drive::current::kShareListPage)) break;
    }
    data_.entries = std::move(all);
    return std::nullopt;
}

Text CurrentTransfer::post(const std::vector<Text>& ids, net::RequestResult& result) {
    const Text body = drive::current::transferBody(ids, folderUtf8_);
    trace_.posted = true;
    Exchange sent = request(drive::current::transferAddress(base_, data_.shareid, data_.shareUk, token_),
                            drive::current::formPostHeaders(base_, pageUrl_), shareCookies(), &body);
    result = sent.result;
    return sent.body;
}

Text CurrentTransfer::send(const std::vector<Text>& ids, bool firstTry) {
    net::RequestResult result;
    const Text answer = post(ids, result);
    const json said = parsed(answer);
    const long long code = numberOf(said, "errno", -1);
    if (hasErrno(said) && code == 0) {
        ++partsSent_;
        const Text taskId = textOf(said, "task_id");
        if (!taskId.empty() && taskId != "0") return waitForTask(taskId, pageToText(answer));
        return pageToText(answer);
    }
    const long long files = numberOf(said, "target_file_nums");
    const long long limit = numberOf(said, "target_file_nums_limit", kDefaultFileLimit);
    if (code == 12 && files > limit && limit > 0 && ids.size() > 1) {
        // Parts sized by the files the drive counted; a part that still holds too many
        // (its entries hold more files than the others) is halved again.
        const auto parts = splitForLimit(ids, firstTry ? files : 0, limit);
        Text last;
        for (const auto& part : parts) {
            last = send(part, false);
            if (!isTransferSuccess(last)) return last;
        }
        return last;
    }
    const Text step =
        partsSent_ > 0 ? TXT("转存（已转存 ") + std::to_string(partsSent_) + TXT(" 部分之后）") : TXT("转存");
    return drive(answer, step, result);
}

// Ends with the task's success answer (or, should that not read as one, the answer that
// started the task), or with what ended it otherwise.
Text CurrentTransfer::waitForTask(const Text& taskId, const Text& started) {
    const TaskPolling polling;
    const auto until = std::chrono::steady_clock::now() + polling.limit;
    size_t round = 0;
    Text lastState;
    while (std::chrono::steady_clock::now() < until) {
        if (!pauseUnlessStopped(polling.pauses[std::min(round, polling.pauses.size() - 1)]))
            return profile(ProfileAnswer::TaskTimedOut,
                           "task_id " + taskId + TXT("，转存被停止，任务仍在网盘进行"));
        ++round;
        Exchange queried = request(drive::current::taskQueryAddress(base_, taskId),
                                   drive::current::jsonReadHeaders(pageUrl_), cookies_);
        const json state = parsed(queried.body);
        if (!hasErrno(state)) {
            lastState = net::requestFailureDetail(queried.result);
            continue;
        }
        if (numberOf(state, "errno", -1) != 0) return drive(queried.body, TXT("转存任务"), queried.result);
        const std::string status = textOf(state, "status");
        if (status == "success") return isTransferSuccess(queried.body) ? pageToText(queried.body) : started;
        if (status == "failed")
            return profile(ProfileAnswer::TaskFailed,
                           joined("task_errno " + textOf(state, "task_errno"), showMessage(state)));
        lastState = status;
    }
    return profile(ProfileAnswer::TaskTimedOut,
                   "task_id " + taskId + (lastState.empty() ? "" : "，" + lastState));
}

Text CurrentTransfer::run(const Text& cell, const Text& folder) {
    say({});
    if (!session::holdsSignInCookie(cookies_) || net::cookieValueOf(cookies_, "STOKEN").empty() ||
        token_.empty())
        return profile(ProfileAnswer::NotSignedIn, TXT("缺少 BDUSS、STOKEN 或 bdstoken"));
    RowShare share;
    if (!readRow(cell, share)) return profile(ProfileAnswer::NoLink, {});
    if (auto stop = readPage(share)) return *stop;
    if (auto stop = listAll(share)) return *stop;
    folderUtf8_ = toUtf8("/" + folder);
    std::vector<Text> ids;
    trace_.files.clear();
    for (const auto& entry : data_.entries) {
        ids.push_back(entry.fsId);
        // The name each entry takes in the folder, for a look there before sending again.
        const std::string& name =
            entry.name.empty() ? entry.path.substr(entry.path.rfind('/') + 1) : entry.name;
        if (!name.empty()) trace_.files.push_back(fromUtf8(name));
    }
    Text answer = send(ids, true);
    if (isTransferSuccess(answer)) say({});
    return answer;
}

struct StatusRule {
    std::initializer_list<long long> codes;
    const char* status;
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

std::optional<ProfileAnswer> profileAnswerOf(const Text& answer) {
    for (const ProfileAnswer candidate :
         {ProfileAnswer::NoLink, ProfileAnswer::NotSignedIn, ProfileAnswer::LoginPage,
          ProfileAnswer::PageUnreadable, ProfileAnswer::ShareGone, ProfileAnswer::CodeNeeded,
          ProfileAnswer::StillLocked, ProfileAnswer::TaskFailed, ProfileAnswer::TaskTimedOut})
        if (answer == profileAnswerText(candidate)) return candidate;
    return std::nullopt;
}

Text transferCurrentShare(const TransferSession& session, const Text& link, const Text& folder, Text* detail,
                          TransferTrace* trace) {
    TransferTrace untraced;
    CurrentTransfer transfer(session, detail, trace ? *trace : untraced);
    return transfer.run(link, folder);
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

Text currentStatusText(const Text& answer) {
    if (isTransferSuccess(answer)) return TXT("√转存成功");
    if (profileAnswerOf(answer)) return TXT("×") + answer;
    const json said = parsed(toUtf8(answer));
    if (!hasErrno(said)) return TXT("×") + (answer.empty() ? TXT("网络错误") : TXT("网盘的回答读不出"));
    const long long code = numberOf(said, "errno", -1);
    Text status;
    if (code == 12) {
        bool exists = false;
        if (said.contains("info") && said["info"].is_array())
            for (const json& item : said["info"]) exists = exists || numberOf(item, "errno") == -30;
        if (exists)
            status = fromUtf8(kExists);
        else if (numberOf(said, "target_file_nums") >
                 numberOf(said, "target_file_nums_limit", kDefaultFileLimit))
            status = TXT("文件数超过上限");
        else
            status = TXT("转存失败");
    } else if (code == 4) {
        const bool duplicate = said.contains("duplicated") && said["duplicated"].is_object() &&
                               said["duplicated"].contains("list") && !said["duplicated"]["list"].empty();
        status = fromUtf8(duplicate ? kExists : kBusy);
    } else {
        static const StatusRule kRules[] = {
            {{-6, -4}, "登录已失效"},
            {{2}, "转存失败：目录不存在、提取码过期或文件编号不对"},
            {{1504}, kBusy},
            {{-33}, "一次转存的文件太多"},
            {{-32, -10, 20}, "网盘空间不足"},
            {{105, -7, -8, 145}, kGone},
            {{9013}, "账号被禁止转存"},
            {{132}, "触发风控，请放慢速度"},
            {{-9, -12}, "提取码错误"},
            {{-62}, "要输入验证码，这个链接先不要再试"},
        };
        for (const StatusRule& rule : kRules)
            for (const long long c : rule.codes)
                if (c == code) status = fromUtf8(rule.status);
        if (status.empty()) status = TXT("转存错误（errno ") + std::to_string(code) + TXT("）");
    }
    const Text message = showMessage(said);
    if (!message.empty() && findText(status, message) < 1) status += TXT("：") + message;
    return TXT("×") + status;
}

}  // namespace tarv::transfer
