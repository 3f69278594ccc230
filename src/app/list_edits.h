#pragma once

#include <string>
#include <vector>

#include "platform/share_list.h"

namespace tarv::app {

class Context;

// The list's own keys and its undo, over the rows the view has selected (by id, so a sort
// or a catch-up in between cannot make them other rows). All are called on the GUI thread.

// Ctrl+Z and the row menu's 撤销: the list as it was before the newest fetch, import,
// 清空所有, filter or Delete. Refused with a message while a fetch (or its check) or a transfer
// run is going: it writes into the rows the undo would take away.
void undoRows(Context& context);
// Space: ticks the rows, or clears them when every one of them is ticked already.
void tickRows(Context& context, const std::vector<platform::RowId>& ids);
// Delete: removes the rows, undoably; refused like undoRows while a run is going.
void deleteRows(Context& context, const std::vector<platform::RowId>& ids);
// .txt files dropped on the list: after the sign-in, as 导入URL does, on a task.
void importDroppedFiles(Context& context, std::vector<std::string> paths);
// Enter in 编辑框_百度云ID: 开始获取 when no fetch is going (a stop takes the button).
void startFetchFromIdBox(Context& context);

// A fetch, its first-page check or a transfer run is going.
bool listRunIsGoing(Context& context);

}  // namespace tarv::app
