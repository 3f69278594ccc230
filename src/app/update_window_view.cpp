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

bool UpdateWindowView::startProgram(const std::filesystem::path& program) {
    return ui_.startProgram(program.string(), {});
}

void UpdateWindowView::endProcess() {
    ui_.exitProcess(0);
}

}  // namespace tarv::app
