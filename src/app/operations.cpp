#include "app/operations.h"

#include <utility>

#include "app/donation.h"
#include "app/shell_operations.h"
#include "app/update_window_view.h"
#include "app/url_list_files.h"
#include "harvest/fetch_job.h"
#include "harvest/share_search.h"
#include "harvest/share_sort.h"
#include "platform/services.h"
#include "session/login.h"
#include "text/thread.h"
#include "transfer/transfer_runner.h"
#include "update/update_flow.h"

namespace tarv::app {

std::function<void()> onOwnThread(std::function<void()> work) {
    return [work = std::move(work)] { startThread(work); };
}

// One entry per event. Entries wrapped in onOwnThread run on a thread of their own; the
// others run on the GUI thread inside the event.
Operations makeOperations(platform::Services& s, update::UpdateFlow& updateFlow) {
    Operations ops;
    ops.onMainCreated = [&s] { onMainCreated(s); };
    ops.onMainDestroyed = [&s] { onMainDestroyed(s); };
    ops.openLoginWindow = [&s] { openLoginWindow(s); };
    ops.checkAllRows = [&s] { checkAllRows(s); };
    ops.openRowLink = [&s] { openRowLink(s); };
    ops.clearRows = [&s] { clearRows(s); };
    ops.askDonation = [&s] { askDonation(s); };
    ops.openAuthorDrive = [&s] { openAuthorDrive(s); };
    ops.openProductSite = [&s] { openProductSite(s); };
    ops.openForumPage = [&s] { openForumPage(s); };

    ops.openUserShareHome = [&s] { session::openUserShareHome(s); };
    ops.openOwnDrive = [&s] { session::openOwnDrive(s); };
    ops.confirmLogin = [&s] { session::confirmLogin(s); };

    // Share harvesting: the fetch job's start/stop click runs its probe here on the GUI thread.
    ops.startOrStopFetch = [&s] { harvest::startOrStopFetch(s); };
    ops.searchShares = onOwnThread([&s] { harvest::searchShares(s); });
    ops.onShareListHeaderClick = [&s](int column) { harvest::onShareListHeaderClick(s, column); };

    // Transfer: the run's start/stop click; the ticked transfer and the URL import check
    // the sign-in on the GUI thread and then start their own threads; the export starts its own.
    ops.startTransferRun = [&s] { transfer::startTransferRun(s); };
    ops.filterFinishedRows = onOwnThread([&s] { transfer::filterFinishedRows(s); });
    ops.startTickedTransfer = [&s] { transfer::startTickedTransfer(s); };
    ops.importUrls = [&s] { importUrls(s); };  // checks the sign-in here, then its own thread
    ops.exportUrls = [&s] { exportUrls(s); };  // its own thread

    // Online update: the check opens the update window (modal) from its thread; the
    // window's created event starts runUpdate on another. Each step gets a view of its
    // own, which holds nothing.
    auto updateStep = [&s, &updateFlow](void (update::UpdateFlow::*step)(update::UpdateView&)) {
        return [&s, &updateFlow, step] {
            UpdateWindowView view(s.ui);
            (updateFlow.*step)(view);
        };
    };
    ops.startUpdateCheck = onOwnThread(updateStep(&update::UpdateFlow::checkForUpdate));
    ops.runUpdate = onOwnThread(updateStep(&update::UpdateFlow::run));
    ops.finishUpdate = updateStep(&update::UpdateFlow::finish);
    ops.closeUpdateWindow = updateStep(&update::UpdateFlow::close);
    return ops;
}

}  // namespace tarv::app
