#pragma once

#include "text/text.h"

namespace tarv::platform {
struct Services;
}

namespace tarv::harvest {

// Click on 开始获取, on the GUI thread. Probes the first share page of the user in
// 编辑框_百度云ID for the share count; when idle, clears the list and starts the
// workers (编辑框_获取开始 pages skipped, 编辑框_线程 workers, 编辑框_间隔 seconds
// before each page); when running, asks the workers to stop. The button's caption
// shows the job's state: "开始获取" idle, "停止获取" running, "正在停止" stopping.
// The fetch job has its own lock and counters, apart from the transfer run's; a start
// while a transfer run is active is refused, because it would clear the rows the run
// writes to.
void startOrStopFetch(platform::Services& services);

// What the last click found, for the caption and for tests.
struct FetchProgress {
    Text shareUk;
    Text shareCountText;
    int pageTotal = 0;
    int nextIndex = 0;  // pages handed out so far, counting the skipped ones
    bool idle = true;
};
FetchProgress fetchProgress();

// ceil(count ÷ 20) of the share count as the page states it; 0 for no share or no count.
int pageTotalOf(const Text& shareCountText);

}  // namespace tarv::harvest
