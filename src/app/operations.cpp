#include "app/operations.h"

#include <utility>

#include "app/actions.h"
#include "app/context.h"
#include "app/donation.h"
#include "app/exchange_log_export.h"
#include "app/list_edits.h"
#include "app/shell_operations.h"
#include "app/update_window_view.h"
#include "app/url_list_files.h"
#include "update/update_flow.h"

namespace tarv::app {

// One entry per event. Every entry runs on the GUI thread inside the event; those that
// wait for the network or a file hand their work to a job or a task and return.
Operations makeOperations(Context& c) {
    Operations ops;
    ops.onMainCreated = [&c] { onMainCreated(c); };
    ops.openLoginWindow = [&c] { openLoginWindow(c); };
    ops.checkAllRows = [&c] { checkAllRows(c); };
    ops.openRowLink = [&c] { openRowLink(c); };
    ops.clearRows = [&c] { clearRows(c); };
    ops.askDonation = [&c] { askDonation(c); };
    ops.openAuthorDrive = [&c] { openAuthorDrive(c); };
    ops.openProductSite = [&c] { openProductSite(c); };
    ops.openForumPage = [&c] { openForumPage(c); };

    ops.openUserShareHome = [&c] { openUserShareHome(c); };
    ops.openOwnDrive = [&c] { openOwnDrive(c); };
    ops.confirmLogin = [&c] { confirmLogin(c); };

    ops.startOrStopFetch = [&c] { startOrStopFetch(c); };
    ops.searchShares = [&c] { searchShares(c); };
    ops.onShareListHeaderClick = [&c](int column) { onShareListHeaderClick(c, column); };

    ops.startTransferRun = [&c] { startTransferRun(c); };
    ops.filterFinishedRows = [&c] { filterFinishedRows(c); };
    ops.startTickedTransfer = [&c] { startTickedTransfer(c); };
    ops.resumeTransferRun = [&c] { resumeTransferRun(c); };
    ops.refetchLostPages = [&c] { refetchLostPages(c); };
    ops.startLinkCheck = [&c] { startLinkCheck(c); };
    ops.startTickedLinkCheck = [&c] { startTickedLinkCheck(c); };
    ops.shareSavedFiles = [&c] { shareSavedFiles(c); };
    ops.importUrls = [&c] { importUrls(c); };
    ops.exportUrls = [&c] { exportUrls(c); };
    ops.exportExchangeLog = [&c] { exportExchangeLog(c); };
    ops.showAbout = [&c] { showAbout(c, {}); };
    ops.pasteLinks = [&c] { pasteLinks(c); };
    ops.undoRows = [&c] { undoRows(c); };
    ops.startFetchFromIdBox = [&c] { startFetchFromIdBox(c); };
    ops.tickRows = [&c](const std::vector<platform::RowId>& ids) { tickRows(c, ids); };
    ops.deleteRows = [&c](const std::vector<platform::RowId>& ids) { deleteRows(c, ids); };
    ops.importDroppedFiles = [&c](std::vector<std::string> paths) {
        importDroppedFiles(c, std::move(paths));
    };
    // openSettingsWindow: the caller that knows the settings file (startUp) wires it.

    // Online update: the check opens the update window (modal) from its task; the window's
    // created event starts the download on another. Each step gets a view of its own,
    // which holds nothing.
    auto updateStep = [&c](void (update::UpdateFlow::*step)(update::UpdateView&)) {
        return [&c, step] {
            UpdateWindowView view(c.ui, [&c] {
                return RunningWork{c.fetch.stateWithCheck() != jobs::JobState::Idle,
                                   c.transfer.state() != jobs::JobState::Idle};
            });
            (c.update.*step)(view);
        };
    };
    auto onTask = [&c](std::function<void()> step) {
        return [&c, step = std::move(step)] { c.tasks.run([step](std::stop_token) { step(); }); };
    };
    ops.startUpdateCheck = onTask(updateStep(&update::UpdateFlow::checkForUpdate));
    ops.runUpdate = onTask(updateStep(&update::UpdateFlow::run));
    ops.finishUpdate = updateStep(&update::UpdateFlow::finish);
    ops.closeUpdateWindow = updateStep(&update::UpdateFlow::close);
    // An install the user put off until the program ends goes in before it does.
    ops.onMainDestroyed = [&c, installWaiting = updateStep(&update::UpdateFlow::installOnExit)] {
        installWaiting();
        onMainDestroyed(c);
    };
    return ops;
}

}  // namespace tarv::app
