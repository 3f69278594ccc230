#pragma once

namespace tarv::platform {
struct Services;
}

namespace tarv::transfer {

// The button 开始转存: on an idle run, transfers the list's rows from 编辑框_转存开始 on
// with 编辑框_线程 workers; while a run is going, asks it to stop after the rows in hand.
// The button's caption is the run's state ("开始转存", "停止转存", "正在停止"); the main
// window's caption shows the counts. Returns at once; the workers run on their own threads.
void startTransferRun(platform::Services& services);

// The row menu's "转存选中文件到我的网盘": after the sign-in test, one thread transfers the
// ticked rows one after the other.
void startTickedTransfer(platform::Services& services);
void transferTickedRows(platform::Services& services);

// 开始筛选: removes the rows whose share is now in the drive (transferred, or already
// there), renumbers the rest and suggests a retry with one worker. Runs on the caller's
// thread; the button starts it on a thread of its own.
void filterFinishedRows(platform::Services& services);

// The figures of the current or last transfer run.
struct TransferRunState {
    int rowCount = 0;
    int nextIndex = 0;
    int threadCount = 0;
    int successCount = 0;
    int failureCount = 0;
    int finishedWorkers = 0;
    int activeWorkers = 0;  // worker threads that have not yet returned
};
TransferRunState transferRunState();

}  // namespace tarv::transfer
