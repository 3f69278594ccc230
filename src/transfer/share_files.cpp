#include "transfer/share_files.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drive/drive_answers.h"
#include "net/request_scope.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "transfer/retry_policy.h"

namespace tarv::transfer {

namespace {

constexpr int kMostPages = 100;

bool isCodeCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool isShareCode(const Text& code) {
    return code.size() == 4 && std::all_of(code.begin(), code.end(), isCodeCharacter);
}

Text randomShareCode() {
    static constexpr std::string_view kLetters = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    Text code;
    for (int i = 0; i < 4; ++i) code += kLetters[pick(random)];
    return code;
}

Text shareErrnoText(long long code) {
    switch (code) {
        case -6:
            return TXT("×登录已失效");
        case -9:
            return TXT("×文件不存在或提取码不对");
        case 2:
            return TXT("×分享的参数有误");
        case 105:
            return TXT("×分享链接已存在");
        case 110:
            return TXT("×分享太频繁，请稍后再试");
        case 115:
            return TXT("×该文件禁止分享");
        case -70:
            return TXT("×文件含有敏感内容，不能分享");
        default:
            return TXT("×分享失败（errno ") + std::to_string(code) + TXT("）");
    }
}

ShareJob::ShareJob(TransferSession session, platform::ShareList& rows, std::function<void()> changed,
                   net::PacerClock* clock)
    : session_(session),
      rows_(rows),
      changed_(std::move(changed)),
      clock_(clock ? *clock : steadyClock_),
      workers_(changed_) {}

ShareJob::~ShareJob() = default;

ShareJob::Click ShareJob::click(const ShareRequest& request) {
    if (!session_.account.signedIn()) return Click::NotSignedIn;
    if (workers_.state() != jobs::JobState::Idle) {
        workers_.requestStop();
        return Click::Stopping;
    }
    const bool knownPeriod = std::find(std::begin(kSharePeriods), std::end(kSharePeriods), request.period) !=
                             std::end(kSharePeriods);
    if (!knownPeriod || !isShareCode(request.code)) return Click::BadRequest;
    {
        std::lock_guard guard(mutex_);
        const std::uint64_t run = figures_.run + 1;
        figures_ = {};
        figures_.run = run;
        request_ = request;
    }
    workers_.start(1, [this](std::stop_token stop) { work(stop); });
    return Click::Started;
}

ShareJob::Progress ShareJob::progress() const {
    return jobs::snapshot(mutex_, figures_, workers_);
}

void ShareJob::work(std::stop_token stop) {
    ShareRequest request;
    {
        std::lock_guard guard(mutex_);
        request = request_;
    }
    // Every request goes through the session's network, as a transfer's do.
    std::optional<net::ScopedNetwork> onNetwork;
    if (session_.network) onNetwork.emplace(*session_.network);
    const RunPolicy policy = runPolicyOf(session_.settings);
    net::Pacer pacer(policy.pacing, clock_, changed_);
    const net::RequestScope scope = net::pacedScope(
        pacer, stop, [](long status, const Bytes& body) { return drive::saysTooFast(status, body); });
    net::ScopedRequests scoped(scope);

    std::vector<FolderEntry> entries;
    for (int page = 1; page <= kMostPages && !stop.stop_requested(); ++page) {
        const std::optional<FolderPage> listed =
            session_.protocol.listFolderPage(session_, request.folder, page);
        if (!listed) {
            {
                std::lock_guard guard(mutex_);
                figures_.listFailed = true;
                figures_.listWhy =
                    stop.stop_requested() ? TXT("已停止") : TXT("文件夹 ") + request.folder + TXT(" 读不出");
            }
            if (changed_) changed_();
            return;
        }
        entries.insert(entries.end(), listed->items.begin(), listed->items.end());
        if (listed->entries < static_cast<std::size_t>(kFolderPageSize)) break;
    }
    {
        std::lock_guard guard(mutex_);
        figures_.entries = static_cast<int>(entries.size());
    }
    if (changed_) changed_();
    for (const FolderEntry& entry : entries) {
        if (stop.stop_requested()) return;
        const Text name = fromUtf8(entry.name);
        const MadeShare made =
            entry.fsId.empty()
                ? MadeShare{{}, std::nullopt, TXT("文件夹的列表里没有它的 fs_id")}
                : session_.protocol.createShare(session_, entry.fsId, request.period, request.code);
        // A share the stop cut short made nothing the user could use: no row.
        if (made.link.empty() && stop.stop_requested()) return;
        const bool ok = !made.link.empty();
        const Text link = ok ? made.link + "?pwd=" + request.code + " " + name : Text();
        const int at = rows_.append({Text{}, name, Text{}, link, Text{}});
        const Text status = ok                ? TXT("√分享成功")
                            : made.driveErrno ? shareErrnoText(*made.driveErrno)
                                              : TXT("×分享失败");
        rows_.setStatusById(rows_.idAt(at), status, made.detail);
        {
            std::lock_guard guard(mutex_);
            ++(ok ? figures_.made : figures_.failed);
        }
        if (changed_) changed_();
    }
}

}  // namespace tarv::transfer
