#include "app/settings_window.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings_edit.h"
#include "app/settings_file.h"
#include "platform/settings.h"

namespace tarv::app {

namespace {

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The file's bytes: empty for a file that is not there yet (saving makes it); nothing, with
// why, for one that cannot be read.
std::optional<std::string> readSettingsText(const std::string& path, std::string& why) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ec)) {
        why = path + ": cannot read the settings file";
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

SettingsWindow::SettingsWindow(std::string path, QWidget* parent) : QDialog(parent), path_(std::move(path)) {
    setObjectName(QStringLiteral("设置"));
    setWindowTitle(QStringLiteral("设置"));

    auto* layout = new QVBoxLayout(this);
    auto* file = new QLabel(path_.empty() ? QStringLiteral("没有可以保存设置的位置（HOME 没有设置）")
                                          : QStringLiteral("设置文件：") + q(path_),
                            this);
    file->setObjectName(QStringLiteral("标签_文件"));
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(file);
    auto* note = new QLabel(QStringLiteral("改动在下次启动时生效。空着的一项用默认值（灰字）。"), this);
    note->setObjectName(QStringLiteral("标签_说明"));
    layout->addWidget(note);

    auto* form = new QFormLayout;
    const platform::Settings defaults;
    for (const SettingKeyName& k : settingKeyNames()) {
        const std::string key = std::string(k.section) + "." + std::string(k.name);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(q(key));
        edit->setMinimumWidth(360);
        edit->setPlaceholderText(q(settingText(defaults, k.section, k.name)));
        form->addRow(q(key), edit);
        edits_.emplace(key, edit);
    }
    layout->addLayout(form);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("提示"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    auto* version = new QLabel(QStringLiteral("Tarvororav 版本 ") + QStringLiteral(TARV_VERSION), this);
    version->setObjectName(QStringLiteral("标签_版本"));
    buttons->addWidget(version);
    buttons->addStretch();
    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("保存"));
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("关闭"));
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    if (path_.empty()) {
        saveButton->setEnabled(false);
        return;
    }
    std::string why;
    const std::optional<std::string> content = readSettingsText(path_, why);
    if (!content) {
        saveButton->setEnabled(false);
        say(q(why), true);
        return;
    }
    loaded_ = settingValuesOf(*content);
    for (const auto& [key, value] : loaded_) edits_.at(key)->setText(q(value));
    platform::Settings read;
    std::string error;
    if (!parseSettings(*content, path_, read, error))
        say(QStringLiteral("这个文件现在有误，程序启动时不会读它：") + q(error), true);
}

void SettingsWindow::say(const QString& message, bool problem) {
    message_->setText(message);
    message_->setProperty("problem", problem);
    message_->setStyleSheet(problem ? QStringLiteral("color: #b00020") : QString());
}

bool SettingsWindow::save() {
    // Only what was changed here is written: the file may have been edited meanwhile.
    std::map<std::string, std::string> changed;
    for (const auto& [key, edit] : edits_) {
        const std::string value = edit->text().trimmed().toStdString();
        const auto was = loaded_.find(key);
        if (value != (was == loaded_.end() ? std::string() : was->second)) changed.emplace(key, value);
    }
    if (changed.empty()) {
        say(QStringLiteral("没有改动。"), false);
        return false;
    }
    std::string problem;
    const std::optional<std::string> content = readSettingsText(path_, problem);
    std::optional<std::string> next;
    if (content) next = rewriteSettings(*content, changed, problem);
    platform::Settings read;
    // The file is held to the very check the program makes at start.
    if (!next || !parseSettings(*next, path_, read, problem) || !writeFileAtomically(path_, *next, problem)) {
        say(QStringLiteral("没有保存：") + q(problem), true);
        return false;
    }
    loaded_ = settingValuesOf(*next);
    for (const auto& [key, edit] : edits_) {
        const auto value = loaded_.find(key);
        edit->setText(value == loaded_.end() ? QString() : q(value->second));
    }
    say(QStringLiteral("已保存。改动在下次启动时生效。"), false);
    return true;
}

void openSettingsWindow(QWidget* parent, const std::string& path) {
    auto* window = parent ? parent->findChild<SettingsWindow*>() : nullptr;
    if (!window) {
        window = new SettingsWindow(path, parent);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

bool askToStartWithDefaults(const std::string& error, QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarvororav"),
                    QStringLiteral("设置文件有误，程序没有读它：\n\n") + q(error) +
                        QStringLiteral("\n\n用默认设置启动吗？选“否”就退出。"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("设置文件有误"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace tarv::app
