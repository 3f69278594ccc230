#include "transfer/transfer_job.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "net/exchange_log.h"
#include "net/request_scope.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "text/encoding.h"
#include "transfer/row_tries.h"

namespace tarv::transfer {

namespace {
constexpr int kLinkColumn = 3;
using platform::RowEnd;

// Takes the share of row id for this run, unless another row took it: then that row's id.
std::uint64_t takeShare(std::unordered_map<std::string, std::uint64_t>& taken, std::string key,
                        std::uint64_t id) {
    if (key.empty()) return 0;
    const auto [at, fresh] = taken.try_emplace(std::move(key), id);
    return fresh || at->second == id ? 0 : at->second;
}

// The state and tooltip of a row whose share the row first took.
void markRepeated(platform::ShareList& rows, std::uint64_t id, std::uint64_t first) {
    const int at = rows.indexOf(first);
    const Text which = at >= 0 ? TXT("第") + std::to_string(at + 1) + TXT("行") : TXT("另一行");
    rows.setStateById(id, {RowEnd::Repeated, 0, {}}, TXT("与") + which + TXT("是同一个分享，本次只处理一次"));
}
}  // namespace

bool transferRow(const TransferSession& session, platform::ShareList& rows, std::uint64_t id,
                 const Text& folder) {
    std::optional<net::ScopedNetwork> onNetwork;
    if (session.network) onNetwork.emplace(*session.network);
    TransferOutcome outcome = session.protocol.transferShare(session, rows.cellById(id, kLinkColumn), folder);
    const bool done = outcome.done();
    Text detail = std::move(outcome.detail);
    rows.setStateById(
        id, {done ? platform::RowEnd::Succeeded : platform::RowEnd::Failed, 1, std::move(outcome)}, detail);
    return done;
}

TransferJob::TransferJob(TransferSession session, platform::ShareList& rows, std::function<void()> changed,
                         net::PacerClock* clock)
    : session_(session),
      rows_(rows),
      changed_(std::move(changed)),
      clock_(clock ? *clock : steadyClock_),
      policy_(runPolicyOf(session.settings)),
      workers_(changed_) {}

TransferJob::~TransferJob() = default;

TransferJob::Click TransferJob::click(const TransferRequest& request) {
    if (!session_.account.signedIn()) return Click::NotSignedIn;
    const int rows = request.only.empty() ? rows_.count() : static_cast<int>(request.only.size());
    {
        std::lock_guard guard(mutex_);
        figures_.rowCount = rows;
    }
    if (rows <= 0) return Click::NoRows;
    if (workers_.state() != jobs::JobState::Idle) {
        workers_.requestStop();
        return Click::Stopping;
    }
    {
        std::lock_guard guard(mutex_);
        ++figures_.run;
        // A start row below the first one counts as the first, so no request goes out for a
        // row that does not exist.
        last_ = {std::max(0, request.startRow), std::max(1, request.workers), request.folder, request.check,
                 request.only};
        figures_.checking = request.check;
        figures_.successCount = 0;
        figures_.failureCount = 0;
        figures_.repeatedCount = 0;
        figures_.existsCount = 0;
        finished_.clear();
        taken_.clear();
    }
    start(std::max(1, request.workers));
    return Click::Started;
}

bool TransferJob::resume() {
    if (workers_.state() != jobs::JobState::Idle) return false;
    const int rows = last_.only.empty() ? rows_.count() : static_cast<int>(last_.only.size());
    {
        std::lock_guard guard(mutex_);
        if (!figures_.resumable || rows <= 0) return false;
        ++figures_.run;
        figures_.rowCount = rows;
    }
    start(last_.workers);
    return true;
}

// Under no lock, with last_ set; only the GUI thread starts, so the job is still idle here.
void TransferJob::start(int workers) {
    {
        std::lock_guard guard(mutex_);
        figures_.nextIndex = last_.startRow;
        figures_.threadCount = workers;
        figures_.stoppedCount = 0;
        figures_.paused = false;
        linkFolders_.clear();
        figures_.pauseReason.clear();
        figures_.resumable = false;
        folder_ = last_.folder;
        again_.clear();
        streak_ = 0;
        workersBegun_ = 0;
        pacer_ = std::make_shared<net::Pacer>(policy_.pacing, clock_, changed_);
    }
    workers_.start(workers, [this](std::stop_token stop) { work(stop); });
}

std::optional<TransferJob::ResumeState> TransferJob::resumeState() const {
    const bool running = workers_.state() != jobs::JobState::Idle;
    std::lock_guard guard(mutex_);
    if (!running && !figures_.resumable) return std::nullopt;
    return ResumeState{last_, {finished_.begin(), finished_.end()}, {again_.begin(), again_.end()}};
}

void TransferJob::restoreResumeState(const ResumeState& state) {
    if (workers_.state() != jobs::JobState::Idle) return;
    const int rows = rows_.count();
    std::lock_guard guard(mutex_);
    last_ = state.request;
    last_.workers = std::max(1, last_.workers);
    last_.startRow = std::max(0, last_.startRow);
    finished_ = {state.finished.begin(), state.finished.end()};
    again_ = {state.again.begin(), state.again.end()};
    figures_.rowCount = rows;
    figures_.resumable = true;
}

void TransferJob::unpause() {
    {
        std::lock_guard guard(mutex_);
        if (!figures_.paused) return;
        figures_.paused = false;
        streak_ = 0;
    }
    unpaused_.notify_all();
    if (changed_) changed_();
}

void TransferJob::pause(const Text& reason) {
    {
        std::lock_guard guard(mutex_);
        if (figures_.paused) return;
        figures_.paused = true;
        figures_.pauseReason = reason;
        ++figures_.pauses;
    }
    if (changed_) changed_();
}

TransferJob::Progress TransferJob::progress() const {
    std::shared_ptr<net::Pacer> pacer;
    Progress copy = jobs::snapshot(mutex_, figures_, workers_);
    {
        std::lock_guard guard(mutex_);
        pacer = pacer_;
    }
    if (pacer) copy.pacing = pacer->state();
    if (copy.state != jobs::JobState::Idle) copy.resumable = false;
    return copy;
}

std::uint64_t TransferJob::claim(std::stop_token stop, Text& folder) {
    std::unique_lock lock(mutex_);
    for (;;) {
        unpaused_.wait(lock, stop, [this] { return !figures_.paused; });
        if (stop.stop_requested()) {
            if (figures_.nextIndex < figures_.rowCount || !again_.empty()) figures_.resumable = true;
            return 0;
        }
        folder = folder_;
        if (!again_.empty()) {
            const std::uint64_t id = again_.front();
            again_.pop_front();
            return id;
        }
        if (figures_.nextIndex >= figures_.rowCount) return 0;
        const int row = figures_.nextIndex++;
        if (!last_.only.empty()) {
            const platform::RowId id = last_.only[static_cast<std::size_t>(row)];
            if (!finished_.contains(id)) return id;
            continue;
        }
        lock.unlock();
        // A row that no longer exists (the list was cleared or filtered) is not sent.
        const platform::RowId id = rows_.idAt(row);
        lock.lock();
        if (id != 0 && !finished_.contains(id)) return id;
    }
}

void TransferJob::work(std::stop_token stop) {
    std::shared_ptr<net::Pacer> pacer;
    int worker = 0;
    {
        std::lock_guard guard(mutex_);
        pacer = pacer_;
        worker = ++workersBegun_;
    }
    const bool ownFolders = session_.settings.transferFolderPerLink && !last_.check;
    const TryContext context{session_,
                             policy_,
                             *pacer,
                             clock_,
                             [this] {
                                 std::lock_guard guard(mutex_);
                                 return std::uniform_real_distribution<double>(0.0, 1.0)(random_);
                             },
                             ownFolders ? &linkFolders_ : nullptr};
    for (;;) {
        Text folder;
        const std::uint64_t id = claim(stop, folder);
        if (id == 0) return;
        const Text link = rows_.cellById(id, kLinkColumn);
        std::string key = rows_.shareKeyOf(link);
        std::uint64_t first = 0;
        {
            std::lock_guard guard(mutex_);
            first = takeShare(taken_, std::move(key), id);
            if (first != 0) {
                ++figures_.repeatedCount;
                finished_.insert(id);
            }
        }
        if (first != 0) {
            markRepeated(rows_, id, first);
            if (changed_) changed_();
            continue;
        }
        platform::RowState working{RowEnd::Working, 0, {}};
        working.check = last_.check;
        rows_.setStateById(id, working, {});
        // The exchange log names the row as the list numbers it when its turn came.
        const net::ScopedExchangeLabel label(std::to_string(worker), std::to_string(rows_.indexOf(id) + 1));
        if (ownFolders) folder = linkFolder(folder, rows_.cellById(id, 0));
        const RowOutcome outcome = last_.check ? checkWithRetries(context, link, stop)
                                               : transferWithRetries(context, link, folder, stop);
        const platform::RowEnd end = outcome.state.end;
        rows_.setStateById(id, outcome.state, outcome.detail);
        Text pauseFor;
        {
            std::lock_guard guard(mutex_);
            switch (end) {
                case RowEnd::Succeeded:
                    ++figures_.successCount;
                    streak_ = 0;
                    break;
                case RowEnd::Failed:
                case RowEnd::GaveUp:
                case RowEnd::Unknown: {
                    ++figures_.failureCount;
                    if (outcome.state.last.what == drive::Happened::Exists) ++figures_.existsCount;
                    const bool sameTrouble =
                        outcome.last == Verdict::Transient || outcome.last == Verdict::Throttled;
                    streak_ = sameTrouble ? streak_ + 1 : 0;
                    if (streak_ >= policy_.blockStreak)
                        pauseFor = TXT("连续") + std::to_string(streak_) + TXT("行因网络或网盘的错误失败");
                    break;
                }
                case RowEnd::Captcha:
                    // One link's picture code says nothing about the rest of the run.
                    ++figures_.failureCount;
                    break;
                case RowEnd::Stopped:
                    ++figures_.stoppedCount;
                    figures_.resumable = true;
                    break;
                case RowEnd::Blocked:
                    again_.push_front(id);
                    pauseFor = TXT("网盘限制了本机地址");
                    break;
                case RowEnd::Repeated:
                    ++figures_.repeatedCount;
                case RowEnd::Working:  // the tries always end
                    break;
            }
            if (end != RowEnd::Stopped && end != RowEnd::Blocked) finished_.insert(id);
        }
        if (!pauseFor.empty()) pause(pauseFor);
        if (changed_) changed_();
    }
}

void transferTickedRows(const TransferSession& session, platform::ShareList& rows, const Text& folder,
                        const std::function<void(int row)>& shown, std::stop_token stop) {
    const RunPolicy policy = runPolicyOf(session.settings);
    net::SteadyPacerClock clock;
    net::Pacer pacer(policy.pacing, clock);
    std::mt19937 random{std::random_device{}()};
    KnownFolders linkFolders;
    const bool ownFolders = session.settings.transferFolderPerLink;
    const TryContext context{session,
                             policy,
                             pacer,
                             clock,
                             [&random] { return std::uniform_real_distribution<double>(0.0, 1.0)(random); },
                             ownFolders ? &linkFolders : nullptr};
    std::unordered_map<std::string, std::uint64_t> taken;
    const int count = rows.count();
    for (int row = 0; row < count && !stop.stop_requested(); ++row) {
        if (!rows.checked(row)) continue;
        const platform::RowId id = rows.idAt(row);
        if (id == 0) continue;
        const Text link = rows.cellById(id, kLinkColumn);
        if (const std::uint64_t first = takeShare(taken, rows.shareKeyOf(link), id)) {
            markRepeated(rows, id, first);
            continue;
        }
        rows.setStateById(id, {RowEnd::Working, 0, {}}, {});
        const net::ScopedExchangeLabel label("1", std::to_string(row + 1));
        const Text into = ownFolders ? linkFolder(folder, rows.cellById(id, 0)) : folder;
        const RowOutcome outcome = transferWithRetries(context, link, into, stop);
        rows.setStateById(id, outcome.state, outcome.detail);
        const int now = rows.indexOf(id);
        if (now >= 0 && shown) shown(now);
    }
}

void filterFinishedRows(platform::ShareList& rows) {
    rows.edit([&](std::vector<platform::ShareRow>& all) {
        std::erase_if(all, [&](const platform::ShareRow& row) { return row.state && row.state->settled(); });
        for (size_t i = 0; i < all.size(); ++i) all[i].cells[0] = std::to_string(i + 1);
    });
}

}  // namespace tarv::transfer
