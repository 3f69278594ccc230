#pragma once

#include <chrono>
#include <optional>

namespace tarv::app {

class Context;

// The main and login windows' clicks that start the core's work: each reads its controls,
// hands the core a request and returns at once; what waits for the network runs on a job's
// threads or on a task of the context. All are called on the GUI thread.

// 开始获取: 编辑框_百度云ID, 编辑框_获取开始 pages skipped, 编辑框_线程 workers, 编辑框_间隔 seconds.
void startOrStopFetch(Context& context);
// 按钮5: the shares of the users the keyword of 编辑框_关键词 finds, 编辑框_获取页 pages each;
// 按钮5 is disabled while the pages are read.
void searchShares(Context& context);
// A header of the list; 选择框1 ticked sorts ascending.
void onShareListHeaderClick(Context& context, int column);

// 开始转存: the rows from 编辑框_转存开始 on, 编辑框_线程 workers, into 编辑框_转存路径.
void startTransferRun(Context& context);
// Menu 转存选中文件到我的网盘: the ticked rows one after the other, on a task.
void startTickedTransfer(Context& context);
// Menu 检测链接: every row's link is read by the run's workers (编辑框_线程), nothing is
// transferred; 检测选中链接: the ticked rows alone. Refused while a run goes.
void startLinkCheck(Context& context);
void startTickedLinkCheck(Context& context);
// Menu 分享保存路径中的文件: asks for the expiry and the code, then shares every file and
// folder of 编辑框_转存路径 one by one, each share a new row; a second press stops it.
void shareSavedFiles(Context& context);
// Menu 继续上次转存: the last run goes on where it stopped, without the rows it finished;
// says so when there is nothing to continue.
void resumeTransferRun(Context& context);
// Menu 重新获取未取到的页: the pages the last fetch lost, read again into the list as it is.
void refetchLostPages(Context& context);
// 开始筛选: on a task, the rows whose share is in the drive go (undoably); then a hint to retry.
void filterFinishedRows(Context& context);
// True when signed in; otherwise tells the user to sign in first. Sends nothing.
bool requireLogin(Context& context);

// The login window's 按钮1: on a task, takes the browser's cookies, checks the account and
// prepares the day's folder, whose name goes into 编辑框_转存路径; closes the login window
// unless the sign-in cookie is missing. A press while one is under way is ignored.
// now fixes the day of the folder (tests).
void confirmLogin(Context& context, std::optional<std::chrono::system_clock::time_point> now = {});

// 标签1 double-click and 按钮3: the share home of 编辑框_百度云ID; 按钮2: the own drive at 编辑框_转存路径.
void openUserShareHome(Context& context);
void openOwnDrive(Context& context);

}  // namespace tarv::app
