#include "app/list_edits.h"

#include <algorithm>
#include <utility>

#include "app/actions.h"
#include "app/context.h"
#include "app/url_list_files.h"
#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::app {

bool listRunIsGoing(Context& context) {
    return context.fetch.stateWithCheck() != jobs::JobState::Idle ||
           context.transfer.state() != jobs::JobState::Idle;
}

void undoRows(Context& context) {
    if (listRunIsGoing(context)) {
        context.ui.messageBox(TXT("正在获取或转存，停止后才能撤销。"), platform::mb::IconWarning);
        return;
    }
    if (!context.rows.undo()) context.ui.messageBox(TXT("没有可以撤销的操作。"));
}

void tickRows(Context& context, const std::vector<platform::RowId>& ids) {
    platform::ShareList& rows = context.rows;
    const bool allTicked = std::all_of(ids.begin(), ids.end(), [&rows](platform::RowId id) {
        bool ticked = false;
        rows.readById(id, -1, [&ticked](const platform::ShareRow& row) { ticked = row.checked; });
        return ticked;
    });
    for (const platform::RowId id : ids) rows.setCheckedById(id, !allTicked);
}

void deleteRows(Context& context, const std::vector<platform::RowId>& ids) {
    if (ids.empty()) return;
    if (listRunIsGoing(context)) {
        context.ui.messageBox(TXT("正在获取或转存，停止后才能删除。"), platform::mb::IconWarning);
        return;
    }
    const int removed = context.rows.removeKeepingUndo(ids);
    if (removed > 0)
        context.ui.setText(platform::Window::Main, platform::kCaption,
                           TXT("删除了") + valueToText(removed) + TXT("行，按Ctrl+Z撤销"));
}

void importDroppedFiles(Context& context, std::vector<std::string> paths) {
    if (paths.empty() || !requireLogin(context)) return;
    context.tasks.run(
        [&context, paths = std::move(paths)](std::stop_token) { readUrlListFiles(context, paths); });
}

void startFetchFromIdBox(Context& context) {
    if (context.fetch.stateWithCheck() == jobs::JobState::Idle) startOrStopFetch(context);
}

}  // namespace tarv::app
