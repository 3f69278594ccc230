#include "app/job_presenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/context.h"
#include "drive/classic_endpoints.h"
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

// " 限速中（等待1.5秒）" while the run's next request waits for its pacer.
Text pacingNote(jobs::JobState state, const net::Pacer::State& pacing) {
    if (state == JobState::Idle || !pacing.pacing || pacing.wait < net::Pacer::kNoticedWait) return {};
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(pacing.wait.count()) / 1000.0);
    return TXT(" 限速中（等待") + seconds + TXT("秒）");
}

// What the caption says when a check ends without a run; empty where it stays as it is.
Text checkEndCaption(const harvest::FetchJob::Progress& p) {
    using End = harvest::FetchJob::CheckEnd;
    switch (p.checkEnd) {
        case End::None:
        case End::Started:
            return {};
        case End::Stopped:
            return TXT("已停止检查用户 ") + p.checkedUk + TXT(" 的分享");
        case End::NoShares:
            return TXT("用户 ") + p.checkedUk + TXT(" 没有公开的分享");
        case End::Implausible:
            return TXT("获取失败：分享页给出的分享数量不可信");
        case End::Refused:
            return TXT("获取失败：转存正在进行");
        case End::NothingRead:
            if (!p.probeFailure.empty()) return TXT("获取失败：") + p.probeFailure;
            return TXT("获取失败：用户 ") + p.checkedUk + TXT(" 的分享页中没有分享");
    }
    return {};
}

// "12 秒", "3 分 5 秒", "2 小时 10 分".
Text durationText(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    if (s < 60) return std::to_string(s) + TXT(" 秒");
    if (s < 3600) return std::to_string(s / 60) + TXT(" 分 ") + std::to_string(s % 60) + TXT(" 秒");
    return std::to_string(s / 3600) + TXT(" 小时 ") + std::to_string(s % 3600 / 60) + TXT(" 分");
}

Text oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// " · 3.2 行/秒 · 剩余 15 秒" while a job runs at a rate; what its pacer holds it for, and whose
// pause that is: the user's interval or the drive's asking to slow down.
Text rateAndPause(JobState state, int done, int left, double elapsed, const char* unit,
                  const net::Pacer::State& pacing, const char* ownPause) {
    Text words;
    if (done > 0 && elapsed > 0.5) {
        const double rate = done / elapsed;
        words += TXT(" · ") + oneDecimal(rate) + TXT(" ") + fromUtf8(unit) + TXT("/秒");
        if (state == JobState::Running && left > 0) words += TXT(" · 剩余 ") + durationText(left / rate);
    }
    if (state != JobState::Idle && pacing.pacing && pacing.wait >= net::Pacer::kNoticedWait)
        words += (pacing.byDrive ? TXT(" · 网盘要求放慢，等待 ")
                                 : TXT(" · ") + fromUtf8(ownPause) + TXT("，等待 ")) +
                 oneDecimal(static_cast<double>(pacing.wait.count()) / 1000.0) + TXT(" 秒");
    return words;
}

int percentOf(int part, int whole) {
    return whole > 0 ? std::clamp(part * 100 / whole, 0, 100) : 0;
}

}  // namespace

void JobPresenter::fetchChanged() {
    schedule(fetch_, &JobPresenter::drawFetch, static_cast<int>(context_.fetch.stateWithCheck()));
}

void JobPresenter::transferChanged() {
    schedule(transfer_, &JobPresenter::drawTransfer, static_cast<int>(context_.transfer.state()));
}

// Runs on the fetch's probe thread, which holds no lock: it may wait for the answer.
void JobPresenter::fetchRefused() {
    context_.ui.messageBox(TXT("转存正在进行，请先停止转存再获取分享。"), platform::mb::IconWarning);
}

// Both run on the probe thread, like fetchRefused. The page's own text is not shown: it comes
// from whoever answered.
void JobPresenter::fetchFoundNothing(harvest::FetchJob::NothingListed why) {
    const Text failure = context_.fetch.progress().probeFailure;
    if (why == harvest::FetchJob::NothingListed::NoAnswer && !failure.empty())
        context_.ui.setText(Window::Main, platform::kCaption, TXT("获取失败：") + failure);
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

void JobPresenter::schedule(Drawn& drawn, void (JobPresenter::*draw)(), int shown) {
    long long delay;
    {
        std::lock_guard lock(drawn.mutex);
        // A start or an end is drawn at once, beside any draw already waiting for its turn:
        // the button shows what the job does now, not up to kInterval later.
        const bool turned = shown != drawn.scheduledState;
        drawn.scheduledState = shown;
        if (drawn.pending && !turned) return;
        drawn.pending = true;
        delay = turned ? 0 : std::max(0LL, drawn.lastDrawnMs + kInterval - nowMs());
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
    Text note = pacingNote(p.state, p.pacing);
    if (p.duplicateShares > 0) note += TXT(" 跳过重复的分享：") + std::to_string(p.duplicateShares);
    if (p.state == JobState::Idle && p.lostPages > 0)
        note += TXT(" 未取到：") + std::to_string(p.lostPages) + TXT("页（约") +
                std::to_string(p.lostPages * drive::classic::kSharesPerPage) + TXT("个分享，") + p.lostWhy +
                TXT("），可用右键菜单“重新获取未取到的页”再取");
    // A check under way counts as a run on the button: a click stops it.
    const JobState shown = harvest::stateWithCheck(p.state, p.probing, p.probeStopping);
    Text checkCaption;
    bool button, caption, scroll;
    {
        std::lock_guard lock(fetch_.mutex);
        const bool newRun = p.run != fetch_.run;
        button = shown != fetch_.state;
        caption = (p.pageClaimed || p.lostPages > 0) &&
                  (newRun || !fetch_.pageShown || p.nextIndex != fetch_.page || note != fetch_.note);
        fetch_.note = note;
        scroll = p.lastRow >= 0 && (newRun || p.lastRow != fetch_.row);
        fetch_.state = shown;
        fetch_.run = p.run;
        if (newRun) fetch_.pageShown = false;
        if (caption) {
            fetch_.page = p.nextIndex;
            fetch_.pageShown = true;
        }
        if (scroll || newRun) fetch_.row = p.lastRow;
        if (p.checks != fetch_.check) {
            // A check this draw has not shown yet, perhaps already over.
            fetch_.check = p.checks;
            fetch_.checkEnded = false;
            if (p.probing) checkCaption = TXT("正在检查用户 ") + p.checkedUk + TXT(" 的分享…");
        }
        if (!p.probing && !fetch_.checkEnded) {
            fetch_.checkEnded = true;
            // The run's own figures follow, even when it has no page to read.
            if (p.checkEnd == harvest::FetchJob::CheckEnd::Started && p.state == JobState::Idle)
                caption = true;
            if (!caption) checkCaption = checkEndCaption(p);
        }
    }
    platform::Ui& ui = context_.ui;
    if (caption)
        ui.setText(Window::Main, platform::kCaption,
                   TXT("总数量：") + p.shareCountText + TXT(" 总页数：") + valueToText(p.pageTotal) +
                       TXT(" 正在获取页：") + valueToText(p.nextIndex) + note);
    else if (!checkCaption.empty())
        ui.setText(Window::Main, platform::kCaption, checkCaption);
    if (scroll) ui.followNewestRow(p.lastRow);
    if (button) ui.setText(Window::Main, "开始获取", buttonCaption(shown, TXT("开始获取"), TXT("停止获取")));
    if (p.run > 0 && (caption || button)) drawStatus(fetchStatusLine(p), percentOf(p.nextIndex, p.pageTotal));
}

double JobPresenter::secondsOfRun(Drawn& drawn, std::uint64_t run) {
    std::lock_guard lock(drawn.mutex);
    if (run != drawn.statusRun) {
        drawn.statusRun = run;
        drawn.startedMs = nowMs();
    }
    return static_cast<double>(nowMs() - drawn.startedMs) / 1000.0;
}

Text JobPresenter::fetchStatusLine(const harvest::FetchJob::Progress& p) {
    const double elapsed = secondsOfRun(fetch_, p.run);
    const int read = std::max(0, std::min(p.nextIndex, p.pageTotal));
    Text line = (p.state == JobState::Idle ? TXT("获取结束：第 ") : TXT("获取：第 ")) + std::to_string(read) +
                TXT("/") + std::to_string(p.pageTotal) + TXT(" 页 · 分享 ") +
                std::to_string(context_.rows.count());
    if (p.lostPages > 0) line += TXT(" · 未取到 ") + std::to_string(p.lostPages) + TXT(" 页");
    return line + rateAndPause(p.state, read, p.pageTotal - read, elapsed, "页", p.pacing, "获取间隔");
}

Text JobPresenter::transferStatusLine(const transfer::TransferJob::Progress& p) {
    const double elapsed = secondsOfRun(transfer_, p.run);
    const int done = p.successCount + p.failureCount + p.stoppedCount;
    if (p.checking)
        return (p.state == JobState::Idle ? TXT("检测结束：") : TXT("检测：")) + std::to_string(p.nextIndex) +
               TXT("/") + std::to_string(p.rowCount) + TXT(" 行 · 有效 ") + std::to_string(p.successCount) +
               TXT(" · 无效 ") + std::to_string(p.failureCount) + TXT(" · 已停止 ") +
               std::to_string(p.stoppedCount) +
               rateAndPause(p.state, done, p.rowCount - p.nextIndex, elapsed, "行", p.pacing, "转存间隔");
    Text line = (p.state == JobState::Idle ? TXT("转存结束：") : TXT("转存：")) +
                std::to_string(p.nextIndex) + TXT("/") + std::to_string(p.rowCount) + TXT(" 行 · 成功 ") +
                std::to_string(p.successCount) + TXT(" · 已存在 ") + std::to_string(p.existsCount) +
                TXT(" · 失败 ") + std::to_string(p.failureCount - p.existsCount) + TXT(" · 已停止 ") +
                std::to_string(p.stoppedCount);
    return line + rateAndPause(p.state, done, p.rowCount - p.nextIndex, elapsed, "行", p.pacing, "转存间隔");
}

void JobPresenter::drawStatus(const Text& line, int percent) {
    context_.ui.setValue(Window::Main, "进度条_状态", percent);
    context_.ui.setText(Window::Main, "标签_状态", line);
}

void JobPresenter::drawTransfer() {
    const transfer::TransferJob::Progress p = context_.transfer.progress();
    const int done = p.successCount + p.failureCount + p.stoppedCount + p.repeatedCount;
    Text note = p.stoppedCount > 0 ? TXT(" 已停止：") + std::to_string(p.stoppedCount) : Text();
    if (p.repeatedCount > 0) note += TXT(" 重复：") + std::to_string(p.repeatedCount);
    if (p.paused && p.state == JobState::Running)
        note += TXT(" 已暂停：") + p.pauseReason + TXT("，请选择继续或停止");
    else
        note += pacingNote(p.state, p.pacing);
    bool button, caption, ask = false;
    {
        std::lock_guard lock(transfer_.mutex);
        const bool newRun = p.run != transfer_.run;
        button = p.state != transfer_.state;
        caption = (done > 0 || !note.empty()) && (newRun || done != transfer_.done || note != transfer_.note);
        transfer_.state = p.state;
        transfer_.run = p.run;
        transfer_.done = done;
        transfer_.note = note;
        if (p.paused && p.state == JobState::Running && p.pauses != transfer_.asked) {
            transfer_.asked = p.pauses;
            ask = true;
        }
    }
    platform::Ui& ui = context_.ui;
    if (caption && p.checking)
        ui.setText(Window::Main, platform::kCaption,
                   TXT("总检测数：") + std::to_string(p.rowCount) + TXT(" 有效：") +
                       std::to_string(p.successCount) + TXT(" 无效：") + std::to_string(p.failureCount) +
                       note);
    else if (caption)
        ui.setText(Window::Main, platform::kCaption,
                   TXT("总转存数：") + std::to_string(p.rowCount) + TXT(" 已转存到：") +
                       std::to_string(p.nextIndex) + TXT(" 成功：") + std::to_string(p.successCount) +
                       TXT(" 失败：") + std::to_string(p.failureCount) + note);
    if (ask) askAboutPause(p.pauseReason);
    if (button)
        ui.setText(Window::Main, "开始转存",
                   buttonCaption(p.state, TXT("开始转存"), p.checking ? TXT("停止检测") : TXT("停止转存")));
    if (p.run > 0 && (caption || button || !note.empty()))
        drawStatus(transferStatusLine(p), percentOf(p.nextIndex, p.rowCount));
}

void JobPresenter::shareChanged() {
    context_.ui.post([this] {
        const transfer::ShareJob::Progress p = context_.shares.progress();
        Text caption = p.listFailed ? TXT("分享失败：") + p.listWhy
                                    : TXT("总分享数：") + std::to_string(p.entries) + TXT(" 成功：") +
                                          std::to_string(p.made) + TXT(" 失败：") + std::to_string(p.failed);
        if (p.state != JobState::Idle) caption += TXT(" 正在分享…");
        context_.ui.setText(Window::Main, platform::kCaption, caption);
    });
}

// On a task: the question waits for its answer, and the run for the user.
void JobPresenter::askAboutPause(const Text& reason) {
    context_.tasks.run([this, reason](std::stop_token) {
        const int answer = context_.ui.messageBox(
            TXT("转存已暂停：") + reason +
                TXT("。\n网盘可能暂时限制了本机地址，继续只会得到更多失败。\n\n是：现在继续转存\n否：停止转存"
                    "（以后可用右键菜单“继续上次转存”接着做）"),
            platform::mb::YesNo | platform::mb::IconWarning);
        if (answer == platform::mb::IdYes)
            context_.transfer.unpause();
        else
            context_.transfer.stop();
    });
}

}  // namespace tarv::app
