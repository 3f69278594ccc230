#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/share_list.h"
#include "platform/ui.h"

namespace tarv::testing {

// Thrown by FakeUi::exitProcess so a test can see that the process would end.
struct ProcessExit : std::runtime_error {
    explicit ProcessExit(int c) : std::runtime_error("exitProcess"), code(c) {}
    int code;
};

// A Ui without a screen for core tests: controls are a table of texts, message
// boxes and dialogs are answered from scripts and recorded. Thread-safe.
class FakeUi : public platform::Ui {
  public:
    struct Message {
        Text text;
        int flags;
        Text caption;
    };

    Text text(platform::Window w, std::string_view control) override {
        std::lock_guard lock(mutex_);
        return texts_[key(w, control)];
    }
    void setText(platform::Window w, std::string_view control, const Text& value) override {
        std::function<void(const std::string&, const Text&)> hook;
        {
            std::lock_guard lock(mutex_);
            texts_[key(w, control)] = value;
            textLog_.emplace_back(key(w, control), value);
            hook = onSetText;
        }
        if (hook) hook(key(w, control), value);
    }
    bool isChecked(platform::Window w, std::string_view control) override {
        std::lock_guard lock(mutex_);
        return checks_[key(w, control)];
    }
    void setChecked(platform::Window w, std::string_view control, bool on) {
        std::lock_guard lock(mutex_);
        checks_[key(w, control)] = on;
    }
    void setEnabled(platform::Window w, std::string_view control, bool enabled) override {
        std::lock_guard lock(mutex_);
        enabled_[key(w, control)] = enabled;
    }
    bool isEnabled(platform::Window w, std::string_view control) {
        std::lock_guard lock(mutex_);
        auto it = enabled_.find(key(w, control));
        return it == enabled_.end() || it->second;
    }
    int value(platform::Window w, std::string_view control) override {
        std::lock_guard lock(mutex_);
        return values_[key(w, control)];
    }
    void setValue(platform::Window w, std::string_view control, int v) override {
        std::lock_guard lock(mutex_);
        values_[key(w, control)] = v;
    }

    int messageBox(const Text& message, int flags, const Text& caption) override {
        std::function<int(const Message&)> answer;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({message, flags, caption});
            answer = answerMessage;
        }
        if (answer) return answer({message, flags, caption});
        return (flags & 0xF) == platform::mb::YesNo ? platform::mb::IdYes : platform::mb::IdOk;
    }
    std::string openFileDialog(const platform::FileDialog& d) override { return nextPath(d); }
    std::string saveFileDialog(const platform::FileDialog& d) override { return nextPath(d); }

    void runModal(platform::Window w) override {
        std::function<void(platform::Window)> handler;
        {
            std::lock_guard lock(mutex_);
            modals_.push_back(w);
            handler = onModal;
        }
        if (handler) handler(w);
    }
    void closeWindow(platform::Window w) override {
        std::lock_guard lock(mutex_);
        closed_.push_back(w);
    }

    // The rows a test hands to the code under test.
    platform::ShareList& shareList() { return list_; }
    void makeRowVisible(int row) override {
        std::lock_guard lock(mutex_);
        visibleRow_ = row;
    }
    int currentRow() override {
        std::lock_guard lock(mutex_);
        return currentRow_;
    }
    void selectRow(int row) override {
        std::lock_guard lock(mutex_);
        currentRow_ = row;
    }

    Text clipboardText() override {
        std::lock_guard lock(mutex_);
        return clipboard_;
    }
    void setClipboardText(const Text& text) {
        std::lock_guard lock(mutex_);
        clipboard_ = text;
    }

    bool openUrl(const Text& address) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(address);
        return openSucceeds;
    }
    bool startProgram(const std::string& program, const std::vector<std::string>& args) override {
        std::lock_guard lock(mutex_);
        started_.emplace_back(program, args);
        return startSucceeds;
    }
    [[noreturn]] void exitProcess(int code) override { throw ProcessExit(code); }
    // There is no GUI thread to wait for: posted work runs at once on the caller's thread.
    void post(std::function<void()> work, int) override {
        if (work) work();
    }

    // Scripts, set before the code under test runs.
    std::function<int(const Message&)> answerMessage;  // default: Ok, or Yes for Yes/No boxes
    std::function<void(platform::Window)> onModal;
    // After every setText, on the caller's thread, outside the fake's lock: a slow screen.
    std::function<void(const std::string& key, const Text& value)> onSetText;
    std::deque<std::string> dialogPaths;  // answers of file dialogs, in order; "" cancels
    bool startSucceeds = true;
    bool openSucceeds = true;  // whether a browser takes the addresses of openUrl

    // What the code did.
    std::vector<Message> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Text> openedUrls() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> startedPrograms() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<platform::Window> modals() {
        std::lock_guard lock(mutex_);
        return modals_;
    }
    std::vector<platform::Window> closedWindows() {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    std::vector<platform::FileDialog> dialogs() {
        std::lock_guard lock(mutex_);
        return dialogs_;
    }
    // Every setText in order, as "window/control" and value.
    std::vector<std::pair<std::string, Text>> textLog() {
        std::lock_guard lock(mutex_);
        return textLog_;
    }
    int visibleRow() {
        std::lock_guard lock(mutex_);
        return visibleRow_;
    }

    static std::string key(platform::Window w, std::string_view control) {
        return std::to_string(static_cast<int>(w)) + "/" + std::string(control);
    }

  private:
    std::string nextPath(const platform::FileDialog& d) {
        std::lock_guard lock(mutex_);
        dialogs_.push_back(d);
        if (dialogPaths.empty()) return {};
        std::string p = dialogPaths.front();
        dialogPaths.pop_front();
        return p;
    }

    std::mutex mutex_;
    Text clipboard_;
    std::map<std::string, Text> texts_;
    std::map<std::string, bool> checks_;
    std::map<std::string, bool> enabled_;
    std::map<std::string, int> values_;
    std::vector<Message> messages_;
    std::vector<Text> opened_;
    std::vector<std::pair<std::string, std::vector<std::string>>> started_;
    std::vector<platform::Window> modals_;
    std::vector<platform::Window> closed_;
    std::vector<platform::FileDialog> dialogs_;
    std::vector<std::pair<std::string, Text>> textLog_;
    platform::ShareList list_;
    int visibleRow_ = -1;
    int currentRow_ = -1;
};

}  // namespace tarv::testing
