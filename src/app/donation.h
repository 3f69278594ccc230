#pragma once

#include "text/text.h"

namespace tarv::platform {
struct Settings;
}

namespace tarv::app {

class Context;

// 按钮4 and menu 打赏作者: asks whether the user would like to donate; on Yes the
// donation window opens, modal, and the call returns when it has closed.
void askDonation(Context& context);

// The author's pages in the default browser; nothing when the setting is empty.
void openForumPage(Context& context);    // 按钮7: author.forumUrl
void openProductSite(Context& context);  // menu 意见反馈: author.productUrl
void openAuthorDrive(Context& context);  // menu 作者网盘: the author's share home page

// drive.base + "/share/home?uk=" + author.uk; empty without an author uk.
Text authorShareHome(const platform::Settings& settings);

}  // namespace tarv::app
