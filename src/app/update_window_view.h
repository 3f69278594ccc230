#pragma once

#include <functional>
#include <utility>

#include "update/update_view.h"

namespace tarv::platform {
class Ui;
}

namespace tarv::app {

// What the program is doing that ending it would cut short.
struct RunningWork {
    bool fetch = false;
    bool transfer = false;
};

// The update flow's view on the update window's controls, its message boxes and the
// process, all through Ui; holds nothing of its own, so one may be made per call.
// running tells what an install that ends the program would stop (nothing when unset).
class UpdateWindowView final : public update::UpdateView {
  public:
    explicit UpdateWindowView(platform::Ui& ui, std::function<RunningWork()> running = {})
        : ui_(ui), running_(std::move(running)) {}

    void showNotes(const Text& notes) override;
    void showDownload(const update::DownloadFigures& figures) override;
    void tell(const Text& message) override;
    bool ask(const Text& question) override;
    void openWindow() override;
    void closeWindow() override;
    // Asks 是/否 while a fetch or a transfer runs.
    bool mayEndProgram() override;
    bool startProgram(const std::filesystem::path& program) override;
    void endProcess() override;

  private:
    platform::Ui& ui_;
    std::function<RunningWork()> running_;
};

}  // namespace tarv::app
