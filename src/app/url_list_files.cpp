#include "app/url_list_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "app/actions.h"
#include "app/context.h"
#include "app/url_list_text.h"
#include "drive/share_link_reader.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::app {

namespace {

constexpr int kLinkColumn = 3;

// Why a file could not be read, in words for the user.
Text readFailure(int error) {
    switch (error) {
        case ENOENT:
            return TXT("文件不存在");
        case EACCES:
            return TXT("没有读取权限");
        case EISDIR:
            return TXT("这是一个文件夹");
        default:
            return fromUtf8(std::error_code(error, std::generic_category()).message());
    }
}

struct FileContent {
    Bytes bytes;
    Text failure;  // empty when the whole file was read
};

FileContent readWholeFile(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return {{}, readFailure(EISDIR)};
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return {{}, readFailure(errno)};
    Bytes bytes;
    char buffer[1 << 16];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) bytes.append(buffer, n);
    if (std::ferror(file.get())) return {{}, readFailure(errno)};
    return {std::move(bytes), {}};
}

// False when the link's share is in the list already: it is not added again.
bool appendRow(platform::ShareList& list, const Text& link) {
    return list.appendLinkNew(link) >= 0;
}

// ", and how many repeated links were left out", for a caption.
Text duplicatesNote(long long duplicates) {
    return duplicates > 0 ? TXT("，跳过重复的") + valueToText(duplicates) + TXT("条") : Text();
}

}  // namespace

void writeUrlList(Context& context) {
    platform::ShareList& list = context.rows;
    if (list.count() == 0) return;
    const std::string path = context.ui.saveFileDialog(
        {.title = {}, .fileName = {}, .defaultExtension = "txt", .filter = TXT("txt文本文档(*.txt)|*.txt")});
    if (path.empty()) return;

    Text lines;
    for (const platform::ShareRow& row : list.snapshot()) {
        lines += row.cells[kLinkColumn];
        lines += "\r\n";
    }
    // Nothing is reported either way: the user sees the file, or does not.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << textToBytes(lines);
}

void readUrlList(Context& context, const std::function<void()>& resetNextIndex) {
    const std::string path =
        context.ui.openFileDialog({.title = {},
                                   .fileName = {},
                                   .defaultExtension = "txt",
                                   .filter = TXT("txt文本文档（url一行一个）(*.txt)|*.txt")});
    if (path.empty()) return;
    readUrlListFiles(context, {path}, resetNextIndex);
}

void readUrlListFiles(Context& context, const std::vector<std::string>& paths,
                      const std::function<void()>& resetNextIndex) {
    platform::Ui& ui = context.ui;
    // A file that cannot be read leaves the list as it is: replacing it with nothing would
    // lose the rows for a typing slip. Every file is read before the list changes.
    std::vector<Bytes> contents;
    for (const std::string& path : paths) {
        FileContent file = readWholeFile(path);
        if (!file.failure.empty()) {
            ui.messageBox(TXT("无法读取文件 ") + fromUtf8(path) + TXT("：") + file.failure,
                          platform::mb::IconWarning);
            return;
        }
        contents.push_back(std::move(file.bytes));
    }
    if (resetNextIndex) resetNextIndex();
    platform::ShareList& list = context.rows;
    list.clearKeepingUndo();
    long long rows = 0;
    long long skipped = 0;
    long long duplicates = 0;
    for (const Bytes& content : contents) {
        const UrlListLines read = readUrlListText(content, context.settings.driveBase);
        for (const Text& line : read.links) {
            if (appendRow(list, line))
                ++rows;
            else
                ++duplicates;
        }
        skipped += read.skipped;
    }

    if (rows < textToInteger(ui.text(platform::Window::Main, "编辑框_线程")))
        ui.setText(platform::Window::Main, "编辑框_线程", "1");
    Text summary = TXT("导入了") + valueToText(rows) + TXT("条链接");
    if (skipped > 0) summary += TXT("，跳过") + valueToText(skipped) + TXT("行");
    summary += duplicatesNote(duplicates);
    ui.setText(platform::Window::Main, platform::kCaption, summary);
}

int appendPastedLinks(Context& context, const Text& text) {
    int appended = 0;
    long long duplicates = 0;
    for (const drive::FoundShareLink& share : drive::readShareLinks(text, context.settings.driveBase)) {
        // The code goes with its link in the form the transfer has always read, so that one
        // line of a pasted message holding two links gives two rows that each work.
        if (appendRow(context.rows, share.code.empty()
                                        ? share.link
                                        : TXT("链接: ") + share.link + TXT(" 密码: ") + share.code))
            ++appended;
        else
            ++duplicates;
    }
    context.ui.setText(platform::Window::Main, platform::kCaption,
                       TXT("粘贴了") + valueToText(appended) + TXT("条链接") + duplicatesNote(duplicates));
    return appended;
}

void exportUrls(Context& context) {
    context.tasks.run([&context](std::stop_token) { writeUrlList(context); });
}

void pasteLinks(Context& context) {
    if (!requireLogin(context)) return;
    const Text text = context.ui.clipboardText();
    context.tasks.run([&context, text](std::stop_token) { appendPastedLinks(context, text); });
}

void importUrls(Context& context, std::function<void()> resetNextIndex) {
    if (!requireLogin(context)) return;
    context.tasks.run(
        [&context, reset = std::move(resetNextIndex)](std::stop_token) { readUrlList(context, reset); });
}

}  // namespace tarv::app
