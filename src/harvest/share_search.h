#pragma once

#include "text/text.h"

namespace tarv::platform {
struct Services;
}

namespace tarv::harvest {

// Sends the keyword of 编辑框_关键词 to the share-search site, works out the drive user
// behind each result link and reads that user's first 编辑框_获取页 share pages into
// the list (appending, never clearing). "没有搜索结果" when the site gives no link;
// 按钮5 is disabled while the pages are read. Blocks: the click on 按钮5 runs it on a thread of its own.
void searchShares(platform::Services& services);

// The drive user (uk) a result link names: its uk= query value, or for a short link
// (/s/…) the uk= the link's page names. Empty when there is none or it is not a number.
Text userOfLink(platform::Services& services, const Text& link);

}  // namespace tarv::harvest
