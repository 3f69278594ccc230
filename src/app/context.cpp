#include "app/context.h"

#include <chrono>

#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::app {

namespace {

using jobs::JobState;
using platform::Window;

long long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The start/stop buttons name what a click does now; a job that is stopping takes no click.
Text buttonCaption(JobState state, const Text& idle, const Text& running) {
    switch (state) {
        case JobState::Idle:
            return idle;
        case JobState::Running:
            return running;
        case JobState::Stopping:
            return TXT("正在停止");
    }
    return {};
}

}  // namespace

Context::Context(platform::Ui& screen, net::CookieStore& cookieStore,
                 const platform::Settings& programSettings)
    : ui(screen),
      cookies(cookieStore),
      settings(programSettings),
      presenter(*this),
      transfer(transferSession(), rows, [this] { presenter.transferChanged(); }),
      fetch(settings, rows, [this] { return transfer.state() != JobState::Idle; },
            {.changed = [this] { presenter.fetchChanged(); },
             .refused = [this] { presenter.fetchRefused(); },
             .started = [this](const harvest::FetchRequest& effective) { presenter.fetchStarted(effective); },
             .nothingListed =
                 [this](harvest::FetchJob::NothingListed why) { presenter.fetchFoundNothing(why); },
             .implausibleCount = [this] { presenter.fetchCountImplausible(); }}),
      update(settings) {}

Context::~Context() {
    ui.releaseWaiters();
}

void JobPresenter::fetchChanged() {
    schedule(fetch_, &JobPresenter::drawFetch);
}

void JobPresenter::transferChanged() {
    schedule(transfer_, &JobPresenter::drawTransfer);
}

// Runs on the fetch's probe thread, which holds no lock: it may wait for the answer.
void JobPresenter::fetchRefused() {
    context_.ui.messageBox(TXT("转存正在进行，请先停止转存再获取分享。"), platform::mb::IconWarning);
}

// Both run on the probe thread, like fetchRefused. The page's own text is not shown: it comes
// from whoever answered.
void JobPresenter::fetchFoundNothing(harvest::FetchJob::NothingListed why) {
    const Text* message = &TXT("该用户的分享页中没有分享。");
    if (why == harvest::FetchJob::NothingListed::NoAnswer)
        message = &TXT("无法读取该用户的分享页，没有获取到分享。");
    if (why == harvest::FetchJob::NothingListed::DriveRefused)
        message = &TXT("网盘以错误回答了该用户的分享页，没有获取到分享（网盘可能已不再提供这个页面）。");
    context_.ui.messageBox(*message, platform::mb::IconInformation);
}

void JobPresenter::fetchCountImplausible() {
    context_.ui.messageBox(TXT("分享页给出的分享数量不可信，没有获取分享。"), platform::mb::IconWarning);
}

void JobPresenter::fetchStarted(const harvest::FetchRequest&) {
    // The box shows the one worker a count below one became.
    if (textToInteger(context_.ui.text(Window::Main, "编辑框_线程")) < 1)
        context_.ui.setText(Window::Main, "编辑框_线程", "1");
}

void JobPresenter::schedule(Drawn& drawn, void (JobPresenter::*draw)()) {
    long long delay;
    {
        std::lock_guard lock(drawn.mutex);
        if (drawn.pending) return;
        drawn.pending = true;
        delay = std::max(0LL, drawn.lastDrawnMs + kInterval - nowMs());
    }
    context_.ui.post(
        [this, &drawn, draw] {
            // One draw at a time, each from figures read inside it, so the last to run shows the newest.
            std::lock_guard drawing(drawn.drawing);
            {
                std::lock_guard lock(drawn.mutex);
                drawn.pending = false;
                drawn.lastDrawnMs = nowMs();
            }
            (this->*draw)();
        },
        static_cast<int>(delay));
}

void JobPresenter::drawFetch() {
    const harvest::FetchJob::Progress p = context_.fetch.progress();
    bool button, caption, scroll;
    {
        std::lock_guard lock(fetch_.mutex);
        const bool newRun = p.run != fetch_.run;
        button = p.state != fetch_.state;
        caption = p.pageClaimed && (newRun || !fetch_.pageShown || p.nextIndex != fetch_.page);
        scroll = p.lastRow >= 0 && (newRun || p.lastRow != fetch_.row);
        fetch_.state = p.state;
        fetch_.run = p.run;
        if (newRun) fetch_.pageShown = false;
        if (caption) {
            fetch_.page = p.nextIndex;
            fetch_.pageShown = true;
        }
        if (scroll || newRun) fetch_.row = p.lastRow;
    }
    platform::Ui& ui = context_.ui;
    if (caption)
        ui.setText(Window::Main, platform::kCaption,
                   TXT("总数量：") + p.shareCountText + TXT(" 总页数：") + valueToText(p.pageTotal) +
                       TXT(" 正在获取页：") + valueToText(p.nextIndex));
    if (scroll) ui.followNewestRow(p.lastRow);
    if (button)
        ui.setText(Window::Main, "开始获取", buttonCaption(p.state, TXT("开始获取"), TXT("停止获取")));
}

void JobPresenter::drawTransfer() {
    const transfer::TransferJob::Progress p = context_.transfer.progress();
    const int done = p.successCount + p.failureCount;
    bool button, caption;
    {
        std::lock_guard lock(transfer_.mutex);
        const bool newRun = p.run != transfer_.run;
        button = p.state != transfer_.state;
        caption = done > 0 && (newRun || done != transfer_.done);
        transfer_.state = p.state;
        transfer_.run = p.run;
        transfer_.done = done;
    }
    platform::Ui& ui = context_.ui;
    if (caption)
        ui.setText(Window::Main, platform::kCaption,
                   TXT("总转存数：") + std::to_string(p.rowCount) + TXT(" 已转存到：") +
                       std::to_string(p.nextIndex) + TXT(" 成功：") + std::to_string(p.successCount) +
                       TXT(" 失败：") + std::to_string(p.failureCount));
    if (button)
        ui.setText(Window::Main, "开始转存", buttonCaption(p.state, TXT("开始转存"), TXT("停止转存")));
}

}  // namespace tarv::app
