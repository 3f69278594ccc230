#include "harvest/fetch_job.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "harvest/interval_wait.h"
#include "harvest/share_page_reader.h"
#include "platform/services.h"
#include "platform/share_list.h"
#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "text/thread.h"

namespace tarv::harvest {

namespace {

constexpr const char* kButton = "开始获取";

const Text& idleCaption() {
    return TXT("开始获取");
}
const Text& runningCaption() {
    return TXT("停止获取");
}
const Text& stoppingCaption() {
    return TXT("正在停止");
}

// Finishing: the last worker has left and is putting the caption back to idle; a
// start now would have its "停止获取" overwritten, so clicks wait for Idle.
enum class Phase { Idle, Running, Stopping, Finishing };

struct FetchJob {
    std::mutex lock;
    Phase phase = Phase::Idle;
    Text shareUk;
    Text shareCountText;
    int pageTotal = 0;
    int nextIndex = 0;
    int threadCount = 0;
    int finishedWorkers = 0;
};

FetchJob& job() {
    // Never destroyed: detached workers use it until the process is gone.
    static FetchJob* const theJob = new FetchJob;
    return *theJob;
}

// The progress caption and the last row of a page, carried to the screen for the
// workers. A Ui call waits for the GUI thread, and every caption change or scroll makes
// it repaint the list; with fifty workers that is hundreds a second, more than anyone
// can see and enough to slow the workers down. So the newest state goes to the screen
// at most every kScreenInterval, by one thread at a time, while the others post theirs
// and go on reading pages. A state posted too soon is not left waiting for the next
// post, which may come only after a whole page interval: a short-lived thread carries it
// once the interval is up. The last worker of the job flushes what is left, so the
// caption and the list end on the last page's state.
class ScreenUpdates {
  public:
    void bind(platform::Services& services) {
        std::lock_guard guard(mutex_);
        services_ = &services;
        newestPage_ = INT_MIN;
        newestRow_ = -1;
    }
    // page orders the posts: a worker that was held up between claiming its page and
    // posting must not put an older page's caption over a newer one.
    void postCaption(Text caption, int page) {
        {
            std::lock_guard guard(mutex_);
            if (page < newestPage_) return;
            newestPage_ = page;
            caption_ = std::move(caption);
        }
        apply(false);
    }
    // Rows are only appended while a fetch runs, so the highest row posted is the last one
    // appended: a worker whose page was appended earlier but posts later must not scroll
    // the list back up.
    void postVisibleRow(int row) {
        {
            std::lock_guard guard(mutex_);
            if (row < newestRow_) return;
            newestRow_ = row;
            row_ = row;
        }
        apply(false);
    }
    // Waits for a carry in progress, then applies what is pending.
    void flush() { apply(true, true); }

  private:
    static constexpr std::chrono::milliseconds kScreenInterval{20};

    void apply(bool now, bool waitForCarry = false) {
        std::optional<Text> caption;
        std::optional<int> row;
        platform::Services* services;
        {
            std::unique_lock guard(mutex_);
            if (waitForCarry) idle_.wait(guard, [this] { return !applying_; });
            const auto time = std::chrono::steady_clock::now();
            if (applying_ || (!caption_ && !row_) || !services_) return;
            if (!now && time - lastApplied_ < kScreenInterval) {
                deferLocked();
                return;
            }
            applying_ = true;
            lastApplied_ = time;
            caption.swap(caption_);
            row.swap(row_);
            services = services_;
        }
        if (caption) services->ui.setText(platform::Window::Main, platform::kCaption, *caption);
        if (row) services->ui.makeRowVisible(*row);
        {
            std::lock_guard guard(mutex_);
            applying_ = false;
            // Posted while this one was on the screen.
            if (caption_ || row_) deferLocked();
        }
        idle_.notify_all();
    }

    void deferLocked() {
        if (deferred_) return;
        const auto due = lastApplied_ + kScreenInterval;
        deferred_ = startThread([this, due] {
            std::this_thread::sleep_until(due);
            {
                std::lock_guard guard(mutex_);
                deferred_ = false;
            }
            apply(true);
        });
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    platform::Services* services_ = nullptr;
    std::optional<Text> caption_;
    int newestPage_ = INT_MIN;
    int newestRow_ = -1;
    std::optional<int> row_;
    bool applying_ = false;
    bool deferred_ = false;
    std::chrono::steady_clock::time_point lastApplied_{};
};

ScreenUpdates& screen() {
    static ScreenUpdates* const updates = new ScreenUpdates;
    return *updates;
}

// A worker that found no more work. The last one puts the button back to idle, after
// leaving the lock: the GUI thread may be waiting for the lock inside a click.
void workerFinished(platform::Services& services) {
    FetchJob& j = job();
    {
        std::lock_guard guard(j.lock);
        if (++j.finishedWorkers < j.threadCount) return;
        j.finishedWorkers = 0;
        j.phase = Phase::Finishing;
    }
    // Every other worker has returned from its posts; a late carry is waited for.
    screen().flush();
    services.ui.setText(platform::Window::Main, kButton, idleCaption());
    std::lock_guard guard(j.lock);
    if (j.phase == Phase::Finishing) j.phase = Phase::Idle;
}

void fetchWorker(platform::Services& services) {
    FetchJob& j = job();
    for (;;) {
        int page = 0;
        Text uk;
        Text progress;
        bool done;
        {
            std::lock_guard guard(j.lock);
            done = j.phase == Phase::Stopping || j.nextIndex >= j.pageTotal || processWait().cancelled();
            if (!done) {
                // After a negative first page, page 0 is read like any other.
                page = ++j.nextIndex;
                uk = j.shareUk;
                progress = TXT("总数量：") + j.shareCountText + TXT(" 总页数：") + valueToText(j.pageTotal) +
                           TXT(" 正在获取页：") + valueToText(page);
            }
        }
        if (done) break;

        screen().postCaption(std::move(progress), page);
        const std::optional<int> lastRow = readSharePageRows(services, uk, valueToText(page));
        if (lastRow) screen().postVisibleRow(*lastRow < 0 ? 0 : *lastRow);
    }
    workerFinished(services);
}

bool transferRunning(platform::Ui& ui) {
    const Text caption = ui.text(platform::Window::Main, "开始转存");
    return caption == TXT("停止转存") || caption == TXT("正在停止");
}

void startJob(platform::Services& services) {
    platform::Ui& ui = services.ui;
    if (transferRunning(ui)) {
        ui.messageBox(TXT("转存正在进行，请先停止转存再获取分享。"), platform::mb::IconWarning);
        return;
    }
    ui.shareList().clear();

    const int firstPage = textToInteger(ui.text(platform::Window::Main, "编辑框_获取开始"));
    int threads = textToInteger(ui.text(platform::Window::Main, "编辑框_线程"));
    if (threads < 1) {
        // No worker would ever put the button back to idle.
        threads = 1;
        ui.setText(platform::Window::Main, "编辑框_线程", "1");
    }
    const long long seconds = textToInteger(ui.text(platform::Window::Main, "编辑框_间隔"));
    setFetchInterval(static_cast<int>(std::clamp(seconds * 1000, 0LL, static_cast<long long>(INT_MAX))));

    FetchJob& j = job();
    {
        std::lock_guard guard(j.lock);
        j.phase = Phase::Running;
        j.nextIndex = firstPage;
        j.threadCount = threads;
        j.finishedWorkers = 0;
    }
    ui.setText(platform::Window::Main, kButton, runningCaption());
    screen().bind(services);
    for (int i = 0; i < threads; ++i)
        if (!startThread([&services] { fetchWorker(services); })) workerFinished(services);
}

}  // namespace

int pageTotalOf(const Text& shareCountText) {
    const double count = textToNumber(shareCountText);
    if (!(count > 0)) return 0;
    const double pages = std::ceil(count / kSharesPerPage);
    return pages >= INT_MAX ? INT_MAX : static_cast<int>(pages);
}

void startOrStopFetch(platform::Services& services) {
    platform::Ui& ui = services.ui;
    const Text uk = ui.text(platform::Window::Main, "编辑框_百度云ID");
    if (uk.empty()) return;

    // The probe blocks the click for its two requests: the count decides whether there is
    // anything to start or stop.
    const Text page = readShareHome(services.settings, uk, "0");
    const Text countText = textBetween(page, "pubshare_count\":", ",");
    const int pages = pageTotalOf(countText);

    FetchJob& j = job();
    Phase phase;
    {
        // Running workers read these; they see the old values or the new ones, whole.
        std::lock_guard guard(j.lock);
        j.shareUk = uk;
        j.shareCountText = countText;
        j.pageTotal = pages;
        phase = j.phase;
    }
    if (pages <= 0) return;

    switch (phase) {
        case Phase::Idle:
            startJob(services);
            break;
        case Phase::Running:
        case Phase::Stopping: {
            {
                std::lock_guard guard(j.lock);
                if (j.phase == Phase::Running) j.phase = Phase::Stopping;
                if (j.phase != Phase::Stopping) break;
            }
            ui.setText(platform::Window::Main, kButton, stoppingCaption());
            // The last worker may have put the button back to idle meanwhile.
            bool ended;
            {
                std::lock_guard guard(j.lock);
                ended = j.phase == Phase::Idle || j.phase == Phase::Finishing;
            }
            if (ended) ui.setText(platform::Window::Main, kButton, idleCaption());
            break;
        }
        case Phase::Finishing:
            // Once the button shows idle, the last worker's caption write has landed and
            // only its phase change is left, which a new start supersedes.
            if (ui.text(platform::Window::Main, kButton) == idleCaption()) startJob(services);
            break;
    }
}

FetchProgress fetchProgress() {
    FetchJob& j = job();
    std::lock_guard guard(j.lock);
    return {j.shareUk, j.shareCountText, j.pageTotal, j.nextIndex, j.phase == Phase::Idle};
}

}  // namespace tarv::harvest
