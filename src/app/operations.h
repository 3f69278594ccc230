#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/share_list.h"

namespace tarv::app {

class Context;

// What each event of the four windows runs. The windows call these on the GUI thread
// as the event happens; an entry marked "own thread" starts its work on a task of the
// context or a job's threads and returns at once. An empty entry does nothing.
struct Operations {
    // Main window.
    std::function<void()> onMainCreated;                     // created
    std::function<void()> onMainDestroyed;                   // about to be destroyed: ends the process
    std::function<void()> openLoginWindow;                   // 按钮_登录
    std::function<void()> openUserShareHome;                 // 标签1 double-click, 按钮3
    std::function<void()> openOwnDrive;                      // 按钮2
    std::function<void()> startOrStopFetch;                  // 开始获取
    std::function<void()> searchShares;                      // 按钮5, own thread
    std::function<void()> startTransferRun;                  // 开始转存
    std::function<void()> filterFinishedRows;                // 开始筛选, own thread
    std::function<void()> checkAllRows;                      // 选择框2
    std::function<void()> openRowLink;                       // 超级列表框1 double-click
    std::function<void(int column)> onShareListHeaderClick;  // 超级列表框1 header
    std::function<void()> startTickedTransfer;               // menu 转存选中文件到我的网盘
    std::function<void()> importUrls;                        // menu 导入URL
    std::function<void()> exportUrls;                        // menu 导出URL
    std::function<void()> clearRows;                         // menu 清空所有
    std::function<void()> askDonation;                       // menu 打赏作者, 按钮4
    std::function<void()> openAuthorDrive;                   // menu 作者网盘
    std::function<void()> openProductSite;                   // menu 意见反馈
    std::function<void()> pasteLinks;                        // menu 粘贴链接, Ctrl+V in the list
    std::function<void()> resumeTransferRun;                 // menu 继续上次转存
    std::function<void()> refetchLostPages;                  // menu 重新获取未取到的页
    std::function<void()> undoRows;                          // menu 撤销, Ctrl+Z
    std::function<void()> openSettingsWindow;                // menu 设置, Ctrl+,
    std::function<void()> exportExchangeLog;                 // menu 导出诊断日志, own thread
    std::function<void()> showAbout;                         // menu 关于
    std::function<void()> startLinkCheck;                    // menu 检测链接
    std::function<void()> startTickedLinkCheck;              // menu 检测选中链接
    std::function<void()> shareSavedFiles;                   // menu 分享保存路径中的文件
    std::function<void()> startFetchFromIdBox;               // Enter in 编辑框_百度云ID
    std::function<void(const std::vector<platform::RowId>&)> tickRows;    // Space in the list
    std::function<void(const std::vector<platform::RowId>&)> deleteRows;  // Delete in the list
    std::function<void(std::vector<std::string>)> importDroppedFiles;     // .txt files dropped
    std::function<void()> openForumPage;                                  // 按钮7
    std::function<void()> startUpdateCheck;                               // 按钮6, own thread

    // Login window.
    std::function<void()> confirmLogin;  // 按钮1, own thread

    // Update window (opened from the update check's thread through Ui::runModal).
    std::function<void()> runUpdate;          // created, own thread
    std::function<void()> finishUpdate;       // about to be destroyed
    std::function<void()> closeUpdateWindow;  // 按钮2
};

// The wiring of the whole program over context, which must outlive the result.
Operations makeOperations(Context& context);

// Runs op when it is set.
inline void run(const std::function<void()>& op) {
    if (op) op();
}

}  // namespace tarv::app
