#pragma once

#include <map>
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;

namespace tarv::app {

// 设置: every key of the settings file with the value the file gives it (the built-in default
// shown greyed where it gives none), the program's version, and 保存, which writes the keys
// changed here into the file in one step, comments and other lines kept, after the reader's
// own check of the whole file; a value the reader would refuse is refused with its message
// and nothing is written. The program reads the file at start only, so changes take effect
// at the next start, as the window says.
class SettingsWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindow)

  public:
    // path: the file the program read at start (or would have); empty when there is none.
    explicit SettingsWindow(std::string path, QWidget* parent = nullptr);

    // 保存; true when the file was written.
    bool save();

  private:
    void say(const QString& message, bool problem);

    std::string path_;
    std::map<std::string, std::string> loaded_;  // what the file said when read or last saved
    std::map<std::string, QLineEdit*> edits_;
    QLabel* message_ = nullptr;
};

// The settings window of parent, made when it has none, shown and raised; not modal.
void openSettingsWindow(QWidget* parent, const std::string& path);

// At start-up, after the reader refused the settings file: its message in a box with the
// question whether to start with the defaults. True for 是.
bool askToStartWithDefaults(const std::string& error, QWidget* parent = nullptr);

}  // namespace tarv::app
