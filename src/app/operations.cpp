#include "app/operations.h"

#include "app/actions.h"
#include "app/context.h"
#include "app/donation.h"
#include "app/shell_operations.h"
#include "app/url_list_files.h"
#include "platform/services.h"
#include "update/update.h"

namespace tarv::app {

// One entry per event. Every entry runs on the GUI thread inside the event; those that
// wait for the network or a file hand their work to a job or a task and return.
Operations makeOperations(Context& c) {
    Operations ops;
    ops.onMainCreated = [&c] { onMainCreated(c); };
    ops.onMainDestroyed = [&c] { onMainDestroyed(c); };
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
    ops.importUrls = [&c] { importUrls(c); };
    ops.exportUrls = [&c] { exportUrls(c); };

    // Online update: the check opens the update window with c.ui.runModal(Window::Update)
    // from its task; the window's created event starts runUpdate on another.
    static platform::Services* services = new platform::Services{c.ui, c.cookies, c.settings};
    ops.startUpdateCheck = [&c] { c.tasks.run([](std::stop_token) { update::checkForUpdate(*services); }); };
    ops.runUpdate = [&c] { c.tasks.run([](std::stop_token) { update::runUpdate(*services); }); };
    ops.finishUpdate = [] { update::finishUpdate(*services); };
    ops.closeUpdateWindow = [] { update::closeUpdateWindow(*services); };
    return ops;
}

}  // namespace tarv::app
