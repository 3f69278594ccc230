#include "harvest/fetch_job.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "harvest/share_page_reader.h"
#include "platform/share_list.h"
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
    return count ? (*count + kSharesPerPage - 1) / kSharesPerPage : 0;
}

FetchJob::FetchJob(const platform::Settings& settings, platform::ShareList& rows,
                   std::function<bool()> transferActive, Events events)
    : settings_(settings),
      rows_(rows),
      transferActive_(std::move(transferActive)),
      events_(std::move(events)),
      workers_(events_.changed) {}

FetchJob::~FetchJob() {
    shutdown_.request_stop();
    workers_.requestStop();
    std::lock_guard guard(clickMutex_);
    if (probe_.joinable()) probe_.join();
}

bool FetchJob::click(const FetchRequest& request) {
    if (request.uk.empty()) return false;
    std::lock_guard click(clickMutex_);
    {
        std::lock_guard guard(mutex_);
        if (figures_.probing) return false;
        figures_.probing = true;
    }
    // The previous probe has decided; only its thread's exit is left.
    if (probe_.joinable()) probe_.join();
    probe_ = std::jthread([this, request, cancel = shutdown_.get_token()] { probe(request, cancel); });
    return true;
}

namespace {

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
    const Text page = readShareHome(settings_, request.uk, "0", cancel);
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
    if (!cancel.stop_requested()) {
        const bool idle = workers_.state() == jobs::JobState::Idle;
        if (pages > 0) {
            if (idle)
                startRun(request);
            else
                workers_.requestStop();
        } else if (!countText.empty() && !count) {
            if (events_.implausibleCount) events_.implausibleCount();
        } else if (countText.empty()) {
            // A user without shares states a count of 0 and the list stays; a page that
            // states neither a count nor records is no user's share page, and the user is told.
            const SharePage shares = sharePageOf(page);
            const bool none = shares.shares.empty() && shares.skipped == 0;
            if (none && (!idle || clearList()) && events_.nothingListed)
                events_.nothingListed(nothingListedWhy(page));
        }
    }
    {
        std::lock_guard guard(mutex_);
        figures_.probing = false;
    }
    notify();
}

// A transfer run writes its statuses into the rows: clearing them under it is refused.
bool FetchJob::clearList() {
    if (transferActive_ && transferActive_()) {
        if (events_.refused) events_.refused();
        return false;
    }
    rows_.clear();
    return true;
}

void FetchJob::startRun(const FetchRequest& request) {
    if (!clearList()) return;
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
        intervalMs_ = effective.intervalMs;
        lastDelivered_ = request.firstPage;
        emptyPages_.clear();
        runOut_ = false;
    }
    if (events_.started) events_.started(effective);
    workers_.start(effective.workers, [this](std::stop_token stop) { work(stop); });
}

void FetchJob::work(std::stop_token stop) {
    const std::stop_token cancel = shutdown_.get_token();
    for (;;) {
        int page;
        int interval;
        Text uk;
        {
            std::lock_guard guard(mutex_);
            if (stop.stop_requested() || runOut_ || figures_.nextIndex >= figures_.pageTotal) return;
            // After a negative first page, page 0 is read like any other.
            page = ++figures_.nextIndex;
            figures_.pageClaimed = true;
            uk = figures_.shareUk;
            interval = intervalMs_;
        }
        notify();
        // A stop lets the pages in hand finish; only the job's end cuts them short.
        const std::optional<PageRead> read =
            readSharePage(settings_, rows_, uk, valueToText(page), interval, cancel);
        if (!read) return;
        {
            std::lock_guard guard(mutex_);
            figures_.lastRow = std::max(figures_.lastRow, std::max(0, read->lastRow));
            figures_.skippedRecords += read->skipped;
            notePage(page, read->records > 0);
        }
        notify();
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
    return jobs::snapshot(mutex_, figures_, workers_);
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
