#pragma once

#include "update/update_view.h"

namespace tarv::platform {
class Ui;
}

namespace tarv::app {

// The update flow's view on the update window's controls, its message boxes and the
// process, all through Ui; holds nothing of its own, so one may be made per call.
class UpdateWindowView final : public update::UpdateView {
  public:
    explicit UpdateWindowView(platform::Ui& ui) : ui_(ui) {}

    void showNotes(const Text& notes) override;
    void showDownload(const update::DownloadFigures& figures) override;
    void tell(const Text& message) override;
    bool ask(const Text& question) override;
    void openWindow() override;
    void closeWindow() override;
    bool startProgram(const std::filesystem::path& program) override;
    void endProcess() override;

  private:
    platform::Ui& ui_;
};

}  // namespace tarv::app
