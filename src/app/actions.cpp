#include "app/actions.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "app/context.h"
#include "app/shell_operations.h"
#include "harvest/share_search.h"
#include "harvest/share_sort.h"
#include "net/request_scope.h"
#include "platform/ui.h"
#include "session/login.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "transfer/share_files.h"

namespace tarv::app {

namespace {

using platform::Window;

constexpr int kLoginMessageFlags = platform::mb::IconInformation | platform::mb::SystemModal;

Text field(Context& context, std::string_view control) {
    return context.ui.text(Window::Main, control);
}

int number(Context& context, std::string_view control) {
    return textToInteger(field(context, control));
}

int secondsToMs(long long seconds) {
    return static_cast<int>(std::clamp(seconds * 1000, 0LL, static_cast<long long>(INT_MAX)));
}

}  // namespace

void startOrStopFetch(Context& context) {
    context.fetch.click({.uk = field(context, "编辑框_百度云ID"),
                         .firstPage = number(context, "编辑框_获取开始"),
                         .workers = number(context, "编辑框_线程"),
                         .intervalMs = secondsToMs(number(context, "编辑框_间隔"))});
}

void searchShares(Context& context) {
    const harvest::SearchRequest request{.keyword = field(context, "编辑框_关键词"),
                                         .pages = number(context, "编辑框_获取页"),
                                         .intervalMs = context.fetch.intervalMs()};
    context.tasks.run([&context, request](std::stop_token stop) {
        // The search's requests go through the program's network.
        const net::ScopedNetwork onNetwork(context.network);
        platform::Ui& ui = context.ui;
        const harvest::SearchEvents events{
            .reading = [&ui](bool reading) { ui.setEnabled(Window::Main, "按钮5", !reading); },
            .shown = [&ui](int row) { ui.makeRowVisible(row); },
            .usersRead =
                [&ui, keyword = request.keyword](int read, int named) {
                    ui.setValue(Window::Main, "进度条_状态", named > 0 ? read * 100 / named : 0);
                    ui.setText(Window::Main, "标签_状态",
                               TXT("搜索“") + keyword + TXT("”：已读 ") + std::to_string(read) + TXT("/") +
                                   std::to_string(named) + TXT(" 个用户"));
                }};
        const harvest::SearchResult result =
            harvest::searchShares(context.settings, context.rows, request, events, stop);
        if (result.outcome == harvest::SearchOutcome::NoResults)
            ui.messageBox(TXT("没有搜索结果"));
        else if (result.outcome == harvest::SearchOutcome::Failed)
            ui.messageBox(TXT("搜索失败：") + result.reason);
    });
}

void onShareListHeaderClick(Context& context, int column) {
    platform::Ui& ui = context.ui;
    // The selected share stays selected and in view wherever the sort moves it.
    const int selected = ui.currentRow();
    const platform::RowId follow = selected >= 0 ? context.rows.idAt(selected) : 0;
    const int now =
        harvest::onShareListHeaderClick(context.rows, column, ui.isChecked(Window::Main, "选择框1"), follow);
    if (now < 0) return;
    ui.selectRow(now);
    ui.makeRowVisible(now);
}

bool requireLogin(Context& context) {
    if (context.account.signedIn()) return true;
    context.ui.messageBox(TXT("请先登录百度云"));
    return false;
}

void startTransferRun(Context& context) {
    if (!requireLogin(context)) return;
    const int workers = number(context, "编辑框_线程");
    const auto click = context.transfer.click({.startRow = number(context, "编辑框_转存开始"),
                                               .workers = workers,
                                               .folder = field(context, "编辑框_转存路径")});
    // The box shows the one worker a count below one became.
    if (click == transfer::TransferJob::Click::Started && workers < 1)
        context.ui.setText(Window::Main, "编辑框_线程", "1");
}

void startTickedTransfer(Context& context) {
    if (!requireLogin(context)) return;
    const Text folder = field(context, "编辑框_转存路径");
    context.tasks.run([&context, folder](std::stop_token stop) {
        int rows = 0;
        int succeeded = 0;
        int exists = 0;
        int stopped = 0;
        transfer::transferTickedRows(
            context.transferSession(), context.rows, folder,
            [&](int row) {
                context.ui.makeRowVisible(row);
                const std::optional<platform::ShareRow> shown =
                    context.rows.rowById(context.rows.idAt(row), row);
                if (!shown || !shown->state) return;
                ++rows;
                succeeded += shown->state->end == platform::RowEnd::Succeeded;
                exists += shown->state->end != platform::RowEnd::Succeeded &&
                          shown->state->last.what == drive::Happened::Exists;
                stopped += shown->state->end == platform::RowEnd::Stopped;
                context.ui.setText(Window::Main, "标签_状态",
                                   TXT("勾选转存：") + std::to_string(rows) + TXT(" 行 · 成功 ") +
                                       std::to_string(succeeded) + TXT(" · 已存在 ") +
                                       std::to_string(exists) + TXT(" · 失败 ") +
                                       std::to_string(rows - succeeded - exists - stopped) +
                                       TXT(" · 已停止 ") + std::to_string(stopped));
            },
            stop);
    });
}

namespace {

void startCheck(Context& context, std::vector<platform::RowId> only) {
    if (!requireLogin(context)) return;
    if (context.transfer.state() != jobs::JobState::Idle) {
        context.ui.messageBox(TXT("正在转存或检测，停止后才能检测链接。"));
        return;
    }
    const int workers = number(context, "编辑框_线程");
    const auto click = context.transfer.click(
        {.startRow = 0, .workers = workers, .folder = {}, .check = true, .only = std::move(only)});
    if (click == transfer::TransferJob::Click::Started && workers < 1)
        context.ui.setText(Window::Main, "编辑框_线程", "1");
}

}  // namespace

void startLinkCheck(Context& context) {
    startCheck(context, {});
}

void startTickedLinkCheck(Context& context) {
    std::vector<platform::RowId> ticked;
    for (const platform::ShareRow& row : context.rows.snapshot())
        if (row.checked) ticked.push_back(row.id);
    if (ticked.empty()) {
        context.ui.messageBox(TXT("没有勾选的链接。"));
        return;
    }
    startCheck(context, std::move(ticked));
}

void shareSavedFiles(Context& context) {
    if (!requireLogin(context)) return;
    if (context.shares.state() != jobs::JobState::Idle) {
        context.shares.stop();
        return;
    }
    const std::optional<platform::ShareChoice> choice =
        context.ui.askShareChoice(transfer::randomShareCode());
    if (!choice) return;
    const auto click = context.shares.click(
        {.folder = field(context, "编辑框_转存路径"), .period = choice->period, .code = choice->code});
    if (click == transfer::ShareJob::Click::BadRequest)
        context.ui.messageBox(TXT("提取码要四个字母或数字，有效期是永久、1、7、30或365天。"));
}

void resumeTransferRun(Context& context) {
    if (!requireLogin(context)) return;
    if (!context.transfer.resume()) context.ui.messageBox(TXT("没有可以继续的转存。"));
}

void refetchLostPages(Context& context) {
    if (!context.fetch.refetchLost()) context.ui.messageBox(TXT("没有未取到的页。"));
}

void filterFinishedRows(Context& context) {
    context.tasks.run([&context](std::stop_token) {
        context.rows.keepForUndo();
        transfer::filterFinishedRows(context.rows);
        context.ui.messageBox(TXT("如果只有个别错误，请试试1线程转存"), platform::mb::Ok);
    });
}

void confirmLogin(Context& context, std::optional<std::chrono::system_clock::time_point> now) {
    if (context.signingIn.exchange(true)) return;
    const bool started = context.tasks.run([&context, now](std::stop_token) {
        // The sign-in's requests go through the program's network.
        const net::ScopedNetwork onNetwork(context.network);
        platform::Ui& ui = context.ui;
        const session::LoginOutcome outcome = context.protocol->signIn(
            context.cookies, context.settings, context.account, now,
            [&ui] { ui.setText(Window::Main, platform::kCaption, TXT("duzozi - 账号已登录")); });
        if (session::signInDone(outcome)) ui.setText(Window::Main, "编辑框_转存路径", outcome.folder);
        // Free for the next press before the message waits for its answer: without the
        // sign-in cookie the window stays open for the user to finish and press again.
        context.signingIn = false;
        ui.messageBox(session::loginMessage(outcome), kLoginMessageFlags);
        if (session::signInDone(outcome)) ui.closeWindow(Window::Login);
    });
    if (!started) context.signingIn = false;
}

void openUserShareHome(Context& context) {
    const Text address = session::userShareHomeAddress(context.settings, field(context, "编辑框_百度云ID"));
    if (!address.empty()) openInBrowser(context, address);
}

void openOwnDrive(Context& context) {
    openInBrowser(context, session::ownDriveAddress(context.settings, field(context, "编辑框_转存路径")));
}

}  // namespace tarv::app
