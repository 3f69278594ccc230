#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui.h"

namespace tarv::testing {

// A screen that hands every call to another one: a test derives from it and takes over only
// what leaves the process (the browser, a started program, the process's end).
class ForwardingUi : public platform::Ui {
  public:
    explicit ForwardingUi(platform::Ui& screen) : screen_(screen) {}

    using Window = platform::Window;
    Text text(Window w, std::string_view c) override { return screen_.text(w, c); }
    void setText(Window w, std::string_view c, const Text& v) override { screen_.setText(w, c, v); }
    bool isChecked(Window w, std::string_view c) override { return screen_.isChecked(w, c); }
    void setEnabled(Window w, std::string_view c, bool on) override { screen_.setEnabled(w, c, on); }
    int value(Window w, std::string_view c) override { return screen_.value(w, c); }
    void setValue(Window w, std::string_view c, int v) override { screen_.setValue(w, c, v); }
    int messageBox(const Text& m, int flags, const Text& caption) override {
        return screen_.messageBox(m, flags, caption);
    }
    std::string openFileDialog(const platform::FileDialog& d) override { return screen_.openFileDialog(d); }
    std::string saveFileDialog(const platform::FileDialog& d) override { return screen_.saveFileDialog(d); }
    void runModal(Window w) override { screen_.runModal(w); }
    void closeWindow(Window w) override { screen_.closeWindow(w); }
    void makeRowVisible(int row) override { screen_.makeRowVisible(row); }
    void followNewestRow(int row) override { screen_.followNewestRow(row); }
    int currentRow() override { return screen_.currentRow(); }
    void selectRow(int row) override { screen_.selectRow(row); }
    bool openUrl(const Text& address) override { return screen_.openUrl(address); }
    Text clipboardText() override { return screen_.clipboardText(); }
    bool startProgram(const std::string& program, const std::vector<std::string>& arguments) override {
        return screen_.startProgram(program, arguments);
    }
    void post(std::function<void()> work, int delayMs) override { screen_.post(std::move(work), delayMs); }
    void releaseWaiters() override { screen_.releaseWaiters(); }

  private:
    platform::Ui& screen_;
};

}  // namespace tarv::testing
