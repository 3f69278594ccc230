#include "app/url_list_files.h"

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "app/actions.h"
#include "app/context.h"
#include "platform/share_list.h"
#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::app {

namespace {

constexpr int kLinkColumn = 3;

Bytes readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void writeUrlList(Context& context) {
    platform::ShareList& list = context.rows;
    if (list.count() == 0) return;
    const std::string path = context.ui.saveFileDialog(
        {.title = {}, .fileName = {}, .defaultExtension = "txt", .filter = TXT("txt文本文档(*.txt)|*.txt")});
    if (path.empty()) return;

    Text lines;
    for (const platform::ShareRow& row : list.snapshot()) lines += row.cells[kLinkColumn] + "\r\n";
    // Nothing is reported either way: the user sees the file, or does not.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << textToBytes(lines);
}

void readUrlList(Context& context, const std::function<void()>& resetNextIndex) {
    platform::Ui& ui = context.ui;
    const std::string path = ui.openFileDialog({.title = {},
                                                .fileName = {},
                                                .defaultExtension = "txt",
                                                .filter = TXT("txt文本文档（url一行一个）(*.txt)|*.txt")});
    if (path.empty()) return;

    // The bytes as they are: no code-page conversion, a byte-order mark stays in the first link.
    const Text content = valueToText(readWholeFile(path));
    if (resetNextIndex) resetNextIndex();
    platform::ShareList& list = context.rows;
    list.clear();
    const TextList lines = splitText(content, "\r\n");
    for (const Text& line : lines) list.append({Text{}, Text{}, Text{}, line, Text{}}, /*numbered=*/true);

    if (static_cast<long long>(lines.size()) < textToInteger(ui.text(platform::Window::Main, "编辑框_线程")))
        ui.setText(platform::Window::Main, "编辑框_线程", "1");
}

void exportUrls(Context& context) {
    context.tasks.run([&context](std::stop_token) { writeUrlList(context); });
}

void importUrls(Context& context, std::function<void()> resetNextIndex) {
    if (!requireLogin(context)) return;
    context.tasks.run(
        [&context, reset = std::move(resetNextIndex)](std::stop_token) { readUrlList(context, reset); });
}

}  // namespace tarv::app
