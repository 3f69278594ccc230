#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QStringList>

#include "platform/ui.h"

class QObject;
class QWidget;

namespace tarv::platform {

// platform::Ui over Qt Widgets. Construct it on the GUI thread; every call may then
// come from any thread. Off the GUI thread a call is carried over with a blocking
// queued invocation and returns the result; on the GUI thread it runs directly.
// Windows are found by the Window they were registered as, controls by objectName.
class QtUi final : public Ui {
  public:
    QtUi();
    ~QtUi() override;
    QtUi(const QtUi&) = delete;
    QtUi& operator=(const QtUi&) = delete;

    // The window that answers for w while it exists (forgotten when destroyed).
    void setWindow(Window w, QWidget* window);
    QWidget* window(Window w) const;  // GUI thread only
    // What runModal(w) runs on the GUI thread: build the window, register it, exec.
    void setOpener(Window w, std::function<void()> open);

    // The view side of the share list, given by the main window; all run on the GUI thread.
    struct ListHooks {
        std::function<int()> currentRow;
        std::function<void(int)> selectRow;
        std::function<void(int)> makeRowVisible;
        std::function<void(int)> followNewestRow;  // makeRowVisible when not given
    };
    void setListHooks(ListHooks hooks);

    // Scripted answers instead of real dialogs (tests, and anything else that must
    // never block on the user). Called on the GUI thread.
    using MessageAnswer = std::function<int(const Text& message, int flags, const Text& caption)>;
    using FileAnswer = std::function<std::string(const FileDialog& dialog, bool save)>;
    void answerWith(MessageAnswer messages, FileAnswer files);

    Text text(Window window, std::string_view control) override;
    void setText(Window window, std::string_view control, const Text& value) override;
    bool isChecked(Window window, std::string_view control) override;
    void setEnabled(Window window, std::string_view control, bool enabled) override;
    int value(Window window, std::string_view control) override;
    void setValue(Window window, std::string_view control, int value) override;

    int messageBox(const Text& message, int flags = mb::Ok, const Text& caption = {}) override;
    std::string openFileDialog(const FileDialog& dialog) override;
    std::string saveFileDialog(const FileDialog& dialog) override;
    std::optional<ShareChoice> askShareChoice(const Text& offeredCode) override;

    void runModal(Window window) override;
    void closeWindow(Window window) override;

    void makeRowVisible(int row) override;
    void followNewestRow(int row) override;
    int currentRow() override;
    void selectRow(int row) override;

    bool openUrl(const Text& address) override;
    Text clipboardText() override;
    bool startProgram(const std::string& program, const std::vector<std::string>& arguments) override;
    [[noreturn]] void exitProcess(int code) override;
    void post(std::function<void()> work, int delayMs = 0) override;
    void releaseWaiters() override;

  private:
    template <typename F>
    auto onGui(F&& f) -> decltype(f());
    QWidget* control(Window window, std::string_view name) const;
    std::string fileDialog(const FileDialog& dialog, bool save);

    static constexpr int kWindows = 4;
    std::unique_ptr<QObject> context_;  // lives on the GUI thread; the target of carried calls
    std::mutex handoffMutex_;           // the state of every carried call, and released_
    std::condition_variable handoffDone_;
    bool released_ = false;
    std::array<QPointer<QWidget>, kWindows> windows_;
    std::array<std::function<void()>, kWindows> openers_;
    ListHooks hooks_;
    MessageAnswer messageAnswer_;
    FileAnswer fileAnswer_;
};

// The Win32-style filter "显示文本(*.txt)|*.txt|…" as Qt name filters.
QStringList qtNameFilters(std::string_view filter);

}  // namespace tarv::platform
