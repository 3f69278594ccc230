#include "app/exchange_log_export.h"

#include <string>

#include "app/context.h"
#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::app {

namespace {

void writeExchangeLog(Context& context) {
    platform::Ui& ui = context.ui;
    const std::string path = ui.saveFileDialog({.title = {},
                                                .fileName = "tarvororav.log",
                                                .defaultExtension = "log",
                                                .filter = TXT("诊断日志(*.log)|*.log")});
    if (path.empty()) return;
    std::string error;
    const auto written = context.exchangeLog.save(path, error);
    if (!written) {
        ui.setText(platform::Window::Main, platform::kCaption, TXT("导出诊断日志失败：") + fromUtf8(error));
        return;
    }
    ui.setText(platform::Window::Main, platform::kCaption,
               TXT("导出了") + valueToText(static_cast<long long>(*written)) + TXT("行诊断日志"));
}

}  // namespace

void exportExchangeLog(Context& context) {
    context.tasks.run([&context](std::stop_token) { writeExchangeLog(context); });
}

}  // namespace tarv::app
