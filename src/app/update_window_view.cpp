#include "app/update_window_view.h"

#include "platform/ui.h"
#include "text/encoding.h"

namespace tarv::app {

using platform::Window;

void UpdateWindowView::showNotes(const Text& notes) {
    ui_.setText(Window::Update, "编辑框1", notes);
}

void UpdateWindowView::showDownload(const update::DownloadFigures& figures) {
    ui_.setText(Window::Update, "标签1", figures.size);
    ui_.setText(Window::Update, "标签2", figures.speed);
    ui_.setText(Window::Update, "标签3", figures.done);
    ui_.setValue(Window::Update, "进度条1", figures.position);
}

void UpdateWindowView::tell(const Text& message) {
    ui_.messageBox(message, platform::mb::Ok);
}

bool UpdateWindowView::ask(const Text& question) {
    return ui_.messageBox(question, platform::mb::OkCancel | platform::mb::IconQuestion, TXT("询问")) ==
           platform::mb::IdOk;
}

void UpdateWindowView::openWindow() {
    ui_.runModal(Window::Update);
}

void UpdateWindowView::closeWindow() {
    ui_.closeWindow(Window::Update);
}

bool UpdateWindowView::mayEndProgram() {
    const RunningWork work = running_ ? running_() : RunningWork{};
    if (!work.fetch && !work.transfer) return true;
    const Text& what = work.fetch && work.transfer ? TXT("获取分享和转存")
                       : work.fetch                ? TXT("获取分享")
                                                   : TXT("转存");
    const Text question = TXT("新版已下载并通过验证。安装会结束程序：正在进行的") + what +
                          TXT("会中断，列表中的分享也会丢失。\n\n是：现在安装并重新启动程序\n"
                              "否：先不安装，关闭主窗口时再安装（不重新启动）");
    return ui_.messageBox(question, platform::mb::YesNo | platform::mb::IconQuestion, TXT("询问")) ==
           platform::mb::IdYes;
}

bool UpdateWindowView::startProgram(const std::filesystem::path& program) {
    return ui_.startProgram(program.string(), {});
}

void UpdateWindowView::endProcess() {
    ui_.exitProcess(0);
}

}  // namespace tarv::app
