#include "harvest/fetch_job.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "harvest/share_page_reader.h"
#include "platform/share_list.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

int pageTotalOf(const Text& shareCountText) {
    const double count = textToNumber(shareCountText);
    if (!(count > 0)) return 0;
    const double pages = std::ceil(count / kSharesPerPage);
    return pages >= INT_MAX ? INT_MAX : static_cast<int>(pages);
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

void FetchJob::probe(FetchRequest request, std::stop_token cancel) {
    const Text page = readShareHome(settings_, request.uk, "0", cancel);
    const Text countText = textBetween(page, "pubshare_count\":", ",");
    const int pages = pageTotalOf(countText);
    {
        // Running workers read these; they see the old values or the new ones, whole.
        std::lock_guard guard(mutex_);
        figures_.shareUk = request.uk;
        figures_.shareCountText = countText;
        figures_.pageTotal = pages;
    }
    if (pages > 0 && !cancel.stop_requested()) {
        if (workers_.state() == jobs::JobState::Idle)
            startRun(request);
        else
            workers_.requestStop();
    }
    {
        std::lock_guard guard(mutex_);
        figures_.probing = false;
    }
    notify();
}

void FetchJob::startRun(const FetchRequest& request) {
    if (transferActive_ && transferActive_()) {
        if (events_.refused) events_.refused();
        return;
    }
    rows_.clear();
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
        intervalMs_ = effective.intervalMs;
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
            if (stop.stop_requested() || figures_.nextIndex >= figures_.pageTotal) return;
            // After a negative first page, page 0 is read like any other.
            page = ++figures_.nextIndex;
            figures_.pageClaimed = true;
            uk = figures_.shareUk;
            interval = intervalMs_;
        }
        notify();
        // A stop lets the pages in hand finish; only the job's end cuts them short.
        const std::optional<int> lastRow =
            readSharePageRows(settings_, rows_, uk, valueToText(page), interval, cancel);
        if (!lastRow) return;
        {
            std::lock_guard guard(mutex_);
            figures_.lastRow = std::max(figures_.lastRow, std::max(0, *lastRow));
        }
        notify();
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
