#pragma once

#include <vector>

#include "text/text.h"
#include "transfer/transfer_protocol.h"

// The transfer of one share as the drive answers today: the share page's embedded data
// (unlocked first with the code where it asks for one), the share listing past the page's
// first hundred entries, the transfer by fs_id with the file-count split, and the polling of
// an asynchronous transfer.
namespace tarv::transfer {

// What transferShare does under the current protocol. Returns the drive's JSON answer (the
// last one, or the one that failed), a ProfileAnswer text, or empty when nothing answered.
// trace, when given, receives the names the share's entries take and whether a transfer went out.
Text transferCurrentShare(const TransferSession& session, const Text& link, const Text& folder, Text* detail,
                          TransferTrace* trace = nullptr);

// The 转存状态 of a current-protocol answer: "√转存成功", or "×" and what went wrong by the
// drive's errno, with its show_msg after "：" when it gives one.
Text currentStatusText(const Text& answer);

// The ids split into parts for a drive that takes at most limit files at once, when the
// ids stand for fileCount files in all: as many parts as the files need, of near-equal size
// in order; at least two parts when there are two ids or more.
std::vector<std::vector<Text>> splitForLimit(const std::vector<Text>& ids, long long fileCount,
                                             long long limit);

}  // namespace tarv::transfer
