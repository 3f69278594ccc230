#include "transfer/transfer_runner.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/share_list.h"
#include "session/account.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::transfer {

namespace {
constexpr int kLinkColumn = 3;
constexpr int kStatusColumn = platform::kStatusColumn;
}  // namespace

bool transferRow(const TransferSession& session, platform::ShareList& rows, std::uint64_t id,
                 const Text& folder) {
    Text detail;
    const Text answer = transferShare(session, rows.cellById(id, kLinkColumn), folder, &detail);
    rows.setStatusById(id, transferStatusText(answer, session.settings), detail);
    return isTransferSuccess(answer);
}

TransferJob::TransferJob(TransferSession session, platform::ShareList& rows, std::function<void()> changed)
    : session_(session), rows_(rows), changed_(std::move(changed)), workers_(changed_) {}

TransferJob::~TransferJob() = default;

TransferJob::Click TransferJob::click(const TransferRequest& request) {
    if (!session_.account.signedIn()) return Click::NotSignedIn;
    const int rows = rows_.count();
    {
        std::lock_guard guard(mutex_);
        figures_.rowCount = rows;
    }
    if (rows <= 0) return Click::NoRows;
    if (workers_.state() != jobs::JobState::Idle) {
        workers_.requestStop();
        return Click::Stopping;
    }
    const int workers = std::max(1, request.workers);
    {
        std::lock_guard guard(mutex_);
        ++figures_.run;
        figures_.rowCount = rows;
        // A start row below the first one counts as the first, so no request goes out for a
        // row that does not exist.
        figures_.nextIndex = std::max(0, request.startRow);
        figures_.threadCount = workers;
        figures_.successCount = 0;
        figures_.failureCount = 0;
        folder_ = request.folder;
    }
    // Only the GUI thread clicks, so the job is still idle here.
    workers_.start(workers, [this](std::stop_token stop) { work(stop); });
    return Click::Started;
}

TransferJob::Progress TransferJob::progress() const {
    return jobs::snapshot(mutex_, figures_, workers_);
}

void TransferJob::work(std::stop_token stop) {
    for (;;) {
        int row;
        Text folder;
        {
            std::lock_guard guard(mutex_);
            if (stop.stop_requested() || figures_.nextIndex >= figures_.rowCount) return;
            row = figures_.nextIndex++;
            folder = folder_;
        }
        // A row that no longer exists (the list was cleared or filtered) is not sent.
        const platform::RowId id = rows_.idAt(row);
        if (id == 0) continue;
        const bool ok = transferRow(session_, rows_, id, folder);
        {
            std::lock_guard guard(mutex_);
            ++(ok ? figures_.successCount : figures_.failureCount);
        }
        if (changed_) changed_();
    }
}

void transferTickedRows(const TransferSession& session, platform::ShareList& rows, const Text& folder,
                        const std::function<void(int row)>& shown, std::stop_token stop) {
    const int count = rows.count();
    for (int row = 0; row < count && !stop.stop_requested(); ++row) {
        if (!rows.checked(row)) continue;
        const platform::RowId id = rows.idAt(row);
        if (id == 0) continue;
        transferRow(session, rows, id, folder);
        const int now = rows.indexOf(id);
        if (now >= 0 && shown) shown(now);
    }
}

void filterFinishedRows(platform::ShareList& rows) {
    const Text& succeeded = TXT("转存成功");
    const Text& present = TXT("已存在");
    rows.edit([&](std::vector<platform::ShareRow>& all) {
        std::erase_if(all, [&](const platform::ShareRow& row) {
            const Text& status = row.cells[kStatusColumn];
            return findText(status, succeeded) > 0 || findText(status, present) > 0;
        });
        for (size_t i = 0; i < all.size(); ++i) all[i].cells[0] = std::to_string(i + 1);
    });
}

}  // namespace tarv::transfer
