#include "transfer/transfer_runner.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/services.h"
#include "platform/share_list.h"
#include "platform/ui.h"
#include "session/login.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "text/thread.h"
#include "transfer/transfer_protocol.h"

namespace tarv::transfer {

namespace {

constexpr std::string_view kButton = "开始转存";
constexpr int kLinkColumn = 3;
constexpr int kStatusColumn = 4;

const Text& idleCaption() {
    return TXT("开始转存");
}
const Text& runningCaption() {
    return TXT("停止转存");
}
const Text& stoppingCaption() {
    return TXT("正在停止");
}

// One run's lock and counters, apart from the share fetch job's. Each run gets fresh ones;
// the workers of a run hold on to theirs, so nothing they use goes away under them.
struct Run {
    std::mutex lock;  // orders the end test and the taking of rows
    std::atomic<int> rowCount{0};
    std::atomic<int> nextIndex{0};
    int threadCount = 0;
    std::atomic<int> successCount{0};
    std::atomic<int> failureCount{0};
    int finishedWorkers = 0;  // under lock
    std::atomic<int> activeWorkers{0};
    // One worker at a time writes the caption, without the lock; the others mark it stale
    // and go on. The writer reads the counts after clearing the mark and writes again
    // while the mark is back, so the caption's last write holds every row's count.
    std::mutex captionLock;
    bool captionStale = false;    // under captionLock
    bool captionWriting = false;  // under captionLock
};

std::mutex currentMutex;
std::shared_ptr<Run> currentRun;

std::shared_ptr<Run> current() {
    std::lock_guard guard(currentMutex);
    return currentRun;
}

// Transfers the share of one row and writes its status to that share's row, wherever a
// sort or the filter has moved it by now; nowhere when it has been deleted.
bool transferRow(platform::Services& services, platform::RowId id) {
    platform::ShareList& list = services.ui.shareList();
    const Text answer = transferShare(services, list.cellById(id, kLinkColumn));
    list.setCellById(id, kStatusColumn, transferStatusText(answer));
    return isTransferSuccess(answer);
}

void showProgress(platform::Services& services, Run& run) {
    {
        std::lock_guard guard(run.captionLock);
        run.captionStale = true;
        if (run.captionWriting) return;
        run.captionWriting = true;
    }
    for (;;) {
        {
            std::lock_guard guard(run.captionLock);
            if (!run.captionStale) {
                run.captionWriting = false;
                return;
            }
            run.captionStale = false;
        }
        const Text caption = TXT("总转存数：") + std::to_string(run.rowCount.load()) + TXT(" 已转存到：") +
                             std::to_string(run.nextIndex.load()) + TXT(" 成功：") +
                             std::to_string(run.successCount.load()) + TXT(" 失败：") +
                             std::to_string(run.failureCount.load());
        services.ui.setText(platform::Window::Main, platform::kCaption, caption);
    }
}

// Returns true for the worker that was the run's last one. Called under run.lock.
bool finishWorkerLocked(Run& run) {
    if (++run.finishedWorkers < run.threadCount) return false;
    run.finishedWorkers = 0;
    return true;
}

bool finishWorker(Run& run) {
    std::lock_guard guard(run.lock);
    return finishWorkerLocked(run);
}

void transferWorker(platform::Services& services, const std::shared_ptr<Run>& run) {
    platform::ShareList& list = services.ui.shareList();
    for (;;) {
        // The caption is read before the lock: no lock is held while the screen is asked.
        const bool stopping = services.ui.text(platform::Window::Main, kButton) == stoppingCaption();
        int row = -1;
        bool last = false;
        {
            std::lock_guard guard(run->lock);
            if (stopping || run->nextIndex >= run->rowCount) {
                last = finishWorkerLocked(*run);
            } else {
                row = run->nextIndex++;
            }
        }
        if (row < 0) {
            // Only after the lock is left, so a new run cannot start while a worker of this
            // one is still inside it.
            if (last) services.ui.setText(platform::Window::Main, kButton, idleCaption());
            return;
        }
        // A row that no longer exists (the list was cleared or filtered) is not sent.
        const platform::RowId id = list.idAt(row);
        if (id == 0) continue;
        if (transferRow(services, id))
            ++run->successCount;
        else
            ++run->failureCount;
        showProgress(services, *run);
    }
}

}  // namespace

void startTransferRun(platform::Services& services) {
    if (!session::requireLogin(services)) return;
    const int rows = services.ui.shareList().count();
    // Every click that gets this far refreshes the row count of a run in progress, so a
    // stop click lets the workers' end test see the list as it is now.
    if (auto run = current()) run->rowCount = rows;
    if (rows <= 0) return;
    if (services.ui.text(platform::Window::Main, kButton) != idleCaption()) {
        services.ui.setText(platform::Window::Main, kButton, stoppingCaption());
        return;
    }

    auto run = std::make_shared<Run>();
    run->rowCount = rows;
    // A start row below the first one counts as the first, so no request goes out for a
    // row that does not exist.
    run->nextIndex = std::max(0, textToInteger(services.ui.text(platform::Window::Main, "编辑框_转存开始")));
    int workers = textToInteger(services.ui.text(platform::Window::Main, "编辑框_线程"));
    // Without a worker nothing would ever return the button to idle.
    if (workers < 1) {
        workers = 1;
        services.ui.setText(platform::Window::Main, "编辑框_线程", "1");
    }
    run->threadCount = workers;
    {
        std::lock_guard guard(currentMutex);
        currentRun = run;
    }
    services.ui.setText(platform::Window::Main, kButton, runningCaption());

    for (int i = 0; i < workers; ++i) {
        ++run->activeWorkers;
        const bool started = startThread([&services, run] {
            transferWorker(services, run);
            --run->activeWorkers;
        });
        // A worker that could not start counts as finished at once, so the run still ends.
        if (!started) {
            --run->activeWorkers;
            if (finishWorker(*run)) services.ui.setText(platform::Window::Main, kButton, idleCaption());
        }
    }
}

void startTickedTransfer(platform::Services& services) {
    if (!session::requireLogin(services)) return;
    startThread([&services] { transferTickedRows(services); });
}

void transferTickedRows(platform::Services& services) {
    platform::ShareList& list = services.ui.shareList();
    const int rows = list.count();
    for (int row = 0; row < rows; ++row) {
        if (!list.checked(row)) continue;
        const platform::RowId id = list.idAt(row);
        if (id == 0) continue;
        transferRow(services, id);
        const int now = list.indexOf(id);
        if (now >= 0) services.ui.makeRowVisible(now);
    }
}

void filterFinishedRows(platform::Services& services) {
    const Text& succeeded = TXT("转存成功");
    const Text& present = TXT("已存在");
    services.ui.shareList().edit([&](std::vector<platform::ShareRow>& rows) {
        std::erase_if(rows, [&](const platform::ShareRow& row) {
            const Text& status = row.cells[kStatusColumn];
            return findText(status, succeeded) > 0 || findText(status, present) > 0;
        });
        for (size_t i = 0; i < rows.size(); ++i) rows[i].cells[0] = std::to_string(i + 1);
    });
    services.ui.messageBox(TXT("如果只有个别错误，请试试1线程转存"), platform::mb::Ok);
}

TransferRunState transferRunState() {
    const auto run = current();
    if (!run) return {};
    std::lock_guard guard(run->lock);
    return {run->rowCount,     run->nextIndex,       run->threadCount,  run->successCount,
            run->failureCount, run->finishedWorkers, run->activeWorkers};
}

}  // namespace tarv::transfer
