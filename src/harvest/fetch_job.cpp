#include "harvest/fetch_job.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "drive/classic_endpoints.h"
#include "drive/drive_answers.h"
#include "drive/share_key.h"
#include "harvest/share_home.h"
#include "harvest/share_page_reader.h"
#include "net/request_scope.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

std::optional<int> shareCountOf(const Text& shareCountText) {
    std::string_view digits = shareCountText;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    if (digits.empty()) return std::nullopt;
    long long count = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
        if (count > kMostSharesBelieved) return std::nullopt;
    }
    return static_cast<int>(count);
}

int pageTotalOf(const Text& shareCountText) {
    const std::optional<int> count = shareCountOf(shareCountText);
    constexpr int perPage = drive::classic::kSharesPerPage;
    return count ? (*count + perPage - 1) / perPage : 0;
}

std::optional<PageRead> fetchSharePage(const platform::Settings& settings, platform::ShareList& rows,
                                       const Text& uk, const Text& page, std::stop_token cancel,
                                       bool skipRepeated) {
    if (cancel.stop_requested()) return std::nullopt;
    net::RequestResult result;
    const SharePage shares = sharePageOfBody(
        readShareHomeBody(settings, uk, drive::classic::shareHomeStart(page), cancel, &result));
    if (cancel.stop_requested() && !shares.hasRecords) return std::nullopt;
    PageRead read = appendShares(rows, fromUtf8(settings.driveBase), shares, skipRepeated);
    read.failure = net::requestFailure(result);
    if (read.failure.empty() && !shares.hasRecords) read.failure = TXT("页面里没有分享记录");
    read.failed = !read.failure.empty();
    return read;
}

PageRead appendShares(platform::ShareList& list, const Text& base, const SharePage& shares,
                      bool skipRepeated) {
    PageRead read;
    read.records = static_cast<int>(shares.shares.size()) + shares.skipped;
    read.skipped = shares.skipped;
    std::vector<platform::NewRow> rows;
    rows.reserve(shares.shares.size());
    std::array<char, kDateTextMax> date;
    for (const ShareRecord& share : shares.shares) {
        const Text link = drive::classic::shareLinkAddress(base, share.shareId, share.owner);
        const std::array<std::string_view, platform::kShareColumns> cells{
            {{}, share.title, timestampToDateText(share.feedTime, date), link, {}}};
        if (skipRepeated)
            rows.emplace_back(cells, drive::shareKeyOfIds(share.shareId, share.owner));
        else
            rows.emplace_back(cells);
    }
    if (!skipRepeated) {
        read.lastRow = list.appendNumbered(rows);
        return read;
    }
    // A share the list holds already (a page that moved while it was read) is not listed again.
    const platform::ShareList::Appended appended = list.appendNumberedNew(rows);
    read.lastRow = appended.last;
    read.duplicates = appended.skipped;
    return read;
}

FetchJob::FetchJob(const platform::Settings& settings, const net::Network& network, platform::ShareList& rows,
                   std::function<bool()> transferActive, Events events)
    : settings_(settings),
      network_(network),
      rows_(rows),
      transferActive_(std::move(transferActive)),
      events_(std::move(events)),
      workers_(events_.changed) {}

FetchJob::~FetchJob() {
    shutdown_.request_stop();
    {
        std::lock_guard guard(mutex_);
        probeStop_.request_stop();
    }
    workers_.requestStop();
    std::lock_guard guard(clickMutex_);
    if (probe_.joinable()) probe_.join();
}

bool FetchJob::click(const FetchRequest& request) {
    std::lock_guard click(clickMutex_);
    if (workers_.requestStop()) return true;
    std::stop_token cancel;
    bool stopping = false;
    {
        std::lock_guard guard(mutex_);
        if (figures_.probing) {
            figures_.probeStopping = true;
            probeStop_.request_stop();
            stopping = true;
        } else {
            if (request.uk.empty()) return false;
            figures_.probing = true;
            figures_.probeStopping = false;
            ++figures_.checks;
            figures_.checkedUk = request.uk;
            figures_.checkEnd = CheckEnd::None;
            probeStop_ = std::stop_source();
            cancel = probeStop_.get_token();
        }
    }
    if (stopping) {
        // The check may have started its run just before it saw the stop.
        workers_.requestStop();
        notify();
        return true;
    }
    // The caption says at once whose shares are being checked.
    notify();
    // The previous probe has decided; only its thread's exit is left.
    if (probe_.joinable()) probe_.join();
    probe_ = std::jthread([this, request, cancel] { probe(request, cancel); });
    return true;
}

namespace {

// A wait that does not end by itself (the stall limit did) is not worth making again while
// the user waits for the click's answer.
bool worthAnotherTry(const net::RequestResult& result, const Text& page) {
    switch (result.failure) {
        case net::Failure::ConnectTimeout:
        case net::Failure::ReadTimeout:
        case net::Failure::TimedOut:
        case net::Failure::Stopped:
            return false;
        default:
            break;
    }
    return !result.error.empty() || result.status >= 500 || page.empty();
}

// Why a probe page lists nothing. No source shows the drive still serving a user's share list
// today: it answers the probe with a JSON error such as {"errno":2,"show_msg":"请求失败"}.
FetchJob::NothingListed nothingListedWhy(const Text& page) {
    if (page.empty()) return FetchJob::NothingListed::NoAnswer;
    Text code = trimBoth(textBetween(page, "\"errno\":", ","));
    if (code.empty()) code = trimBoth(textBetween(page, "\"errno\":", "}"));
    if (!code.empty() && code != "0") return FetchJob::NothingListed::DriveRefused;
    return FetchJob::NothingListed::NoShareData;
}

}  // namespace

void FetchJob::probe(const FetchRequest& request, std::stop_token cancel) {
    const net::ScopedNetwork onNetwork(network_);
    net::RequestResult result;
    Text page;
    for (int attempt = 1;; ++attempt) {
        page = readShareHome(settings_, request.uk, "0", cancel, &result);
        if (attempt > settings_.transferRetries || !worthAnotherTry(result, page) || cancel.stop_requested())
            break;
        const auto wait =
            net::backoffDelay(attempt + 1, std::chrono::milliseconds(500), std::chrono::seconds(4), 0.5);
        if (!clock_.waitUntil(clock_.now() + wait, cancel)) break;
    }
    {
        std::lock_guard guard(mutex_);
        figures_.probeFailure = net::requestFailure(result);
    }
    const Text countText = textBetween(page, "pubshare_count\":", ",");
    const std::optional<int> count = shareCountOf(countText);
    const int pages = pageTotalOf(countText);
    {
        // Running workers read these; they see the old values or the new ones, whole.
        std::lock_guard guard(mutex_);
        figures_.shareUk = request.uk;
        figures_.shareCountText = countText;
        figures_.pageTotal = pages;
    }
    CheckEnd end = CheckEnd::Stopped;
    if (!cancel.stop_requested()) {
        const bool idle = workers_.state() == jobs::JobState::Idle;
        if (pages > 0) {
            end = idle && startRun(request) ? CheckEnd::Started : CheckEnd::Refused;
            // A click that stopped the check while the run was being started.
            if (end == CheckEnd::Started && cancel.stop_requested()) workers_.requestStop();
        } else if (!countText.empty() && !count) {
            end = CheckEnd::Implausible;
            if (events_.implausibleCount) events_.implausibleCount();
        } else if (countText.empty()) {
            // A user without shares states a count of 0 and the list stays; a page that
            // states neither a count nor records is no user's share page, and the user is told.
            end = CheckEnd::NothingRead;
            const SharePage shares = sharePageOf(page);
            const bool none = shares.shares.empty() && shares.skipped == 0;
            if (none && !clearList()) end = CheckEnd::Refused;
            if (none && end == CheckEnd::NothingRead && events_.nothingListed)
                events_.nothingListed(nothingListedWhy(page));
        } else {
            end = CheckEnd::NoShares;
        }
    }
    {
        std::lock_guard guard(mutex_);
        figures_.probing = false;
        figures_.probeStopping = false;
        figures_.checkEnd = end;
    }
    notify();
}

// A transfer run writes its statuses into the rows: clearing them under it is refused.
bool FetchJob::clearList() {
    if (transferActive_ && transferActive_()) {
        if (events_.refused) events_.refused();
        return false;
    }
    rows_.clearKeepingUndo();
    return true;
}

bool FetchJob::startRun(const FetchRequest& request) {
    if (!clearList()) return false;
    FetchRequest effective = request;
    // No worker would ever end the run.
    effective.workers = std::max(1, request.workers);
    effective.intervalMs = std::max(0, request.intervalMs);
    {
        std::lock_guard guard(mutex_);
        ++figures_.run;
        figures_.nextIndex = request.firstPage;
        figures_.pageClaimed = false;
        figures_.lastRow = -1;
        figures_.skippedRecords = 0;
        figures_.duplicateShares = 0;
        figures_.lostPages = 0;
        figures_.lostWhy.clear();
        intervalMs_ = effective.intervalMs;
        lastDelivered_ = request.firstPage;
        emptyPages_.clear();
        runOut_ = false;
        again_.clear();
        lost_.clear();
    }
    if (events_.started) events_.started(effective);
    startWorkers(effective.workers);
    return true;
}

void FetchJob::startWorkers(int workers) {
    {
        std::lock_guard guard(mutex_);
        workerCount_ = workers;
        pacer_ = std::make_shared<net::Pacer>(platform::pacingOf(settings_), clock_, events_.changed);
    }
    workers_.start(workers, [this](std::stop_token stop) { work(stop); });
}

bool FetchJob::refetchLost() {
    if (workers_.state() != jobs::JobState::Idle || (transferActive_ && transferActive_())) return false;
    int workers;
    {
        std::lock_guard guard(mutex_);
        if (figures_.probing || lost_.empty()) return false;
        ++figures_.run;
        again_.assign(lost_.begin(), lost_.end());
        lost_.clear();
        figures_.lostPages = 0;
        figures_.lostWhy.clear();
        // Only the lost pages: the run's own order is over.
        figures_.nextIndex = std::max(figures_.nextIndex, figures_.pageTotal);
        figures_.pageClaimed = false;
        runOut_ = false;
        workers = std::min<int>(workerCount_, static_cast<int>(again_.size()));
    }
    startWorkers(std::max(1, workers));
    return true;
}

std::optional<int> FetchJob::claim(std::stop_token stop, Text& uk, int& interval) {
    std::lock_guard guard(mutex_);
    if (stop.stop_requested()) return std::nullopt;
    uk = figures_.shareUk;
    interval = intervalMs_;
    if (!again_.empty()) {
        const int page = again_.front();
        again_.pop_front();
        return page;
    }
    if (runOut_ || figures_.nextIndex >= figures_.pageTotal) return std::nullopt;
    // After a negative first page, page 0 is read like any other.
    figures_.pageClaimed = true;
    return ++figures_.nextIndex;
}

void FetchJob::work(std::stop_token stop) {
    std::shared_ptr<net::Pacer> pacer;
    {
        std::lock_guard guard(mutex_);
        pacer = pacer_;
    }
    // Every page request of the run is paced. A stop lets the pages in hand finish what is
    // quick, but nothing of theirs waits on: a pause or a back-off ends, the request in flight
    // ends, a later one gets a second.
    const std::stop_token cancel = shutdown_.get_token();
    net::RequestScope scope = net::pacedScope(*pacer, cancel, drive::saysTooFast);
    scope.network = &network_;
    scope.hurry = stop;
    // A stop ends a wait for the pacer too (the job's end stops the workers as well).
    scope.beforeSend = [&pacer = *pacer, stop](std::stop_token) { return pacer.acquire(stop); };
    net::ScopedRequests scoped(scope);
    for (;;) {
        Text uk;
        int interval = 0;
        const std::optional<int> claimed = claim(stop, uk, interval);
        if (!claimed) return;
        const int page = *claimed;
        notify();
        std::optional<PageRead> read;
        // The pause before the page ends on the run's stop, not only on the job's end.
        const bool paused =
            interval <= 0 || clock_.waitUntil(clock_.now() + std::chrono::milliseconds(interval), stop);
        for (int attempt = 1; paused; ++attempt) {
            read = fetchSharePage(settings_, rows_, uk, valueToText(page), cancel, /*skipRepeated=*/true);
            if (read && read->failed && stop.stop_requested()) break;
            if (!read || !read->failed || attempt > settings_.transferRetries) break;
            double jitter;
            {
                std::lock_guard guard(mutex_);
                jitter = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
            }
            const auto wait = net::backoffDelay(attempt + 1, std::chrono::milliseconds(1000),
                                                std::chrono::seconds(30), jitter);
            if (!clock_.waitUntil(clock_.now() + wait, stop)) {
                read.reset();
                break;
            }
        }
        {
            std::lock_guard guard(mutex_);
            if (!read || read->failed) {
                // Counted, and kept for a fetch of just these pages.
                lost_.push_back(page);
                ++figures_.lostPages;
                figures_.lostWhy = read ? read->failure : TXT("已停止");
            } else {
                figures_.lastRow = std::max(figures_.lastRow, std::max(0, read->lastRow));
                figures_.skippedRecords += read->skipped;
                figures_.duplicateShares += read->duplicates;
                notePage(page, read->records > 0);
            }
        }
        notify();
        if (!read) return;
    }
}

// Under mutex_. Pages come back in any order: an empty page only counts while no later page
// has shown records.
void FetchJob::notePage(int page, bool hadRecords) {
    if (hadRecords) {
        lastDelivered_ = std::max(lastDelivered_, page);
        emptyPages_.erase(emptyPages_.begin(), emptyPages_.upper_bound(lastDelivered_));
    } else if (page > lastDelivered_) {
        emptyPages_.insert(page);
    }
    int inARow = 0;
    int previous = 0;
    for (const int empty : emptyPages_) {
        inARow = inARow > 0 && empty == previous + 1 ? inARow + 1 : 1;
        previous = empty;
        if (inARow >= kEmptyPagesToEnd) runOut_ = true;
    }
}

FetchJob::Progress FetchJob::progress() const {
    Progress copy = jobs::snapshot(mutex_, figures_, workers_);
    std::shared_ptr<net::Pacer> pacer;
    {
        std::lock_guard guard(mutex_);
        pacer = pacer_;
    }
    if (pacer) copy.pacing = pacer->state();
    return copy;
}

jobs::JobState stateWithCheck(jobs::JobState state, bool probing, bool probeStopping) {
    if (state != jobs::JobState::Idle || !probing) return state;
    return probeStopping ? jobs::JobState::Stopping : jobs::JobState::Running;
}

jobs::JobState FetchJob::stateWithCheck() const {
    const jobs::JobState state = workers_.state();
    if (state != jobs::JobState::Idle) return state;
    std::lock_guard guard(mutex_);
    return harvest::stateWithCheck(state, figures_.probing, figures_.probeStopping);
}

int FetchJob::intervalMs() const {
    std::lock_guard guard(mutex_);
    return intervalMs_;
}

void FetchJob::waitUntilIdle() {
    {
        std::lock_guard guard(clickMutex_);
        if (probe_.joinable()) probe_.join();
    }
    workers_.waitUntilIdle();
}

void FetchJob::notify() const {
    if (events_.changed) events_.changed();
}

}  // namespace tarv::harvest
