// The list's keys, its undo, a drop of text files and the settings window through the real
// main window (offscreen) against the emulated drive: what the user presses and what the list
// and the settings file then hold.
#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "app/settings_file.h"
#include "app/settings_window.h"
#include "emulator.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "support/main_window_harness.h"
#include "text/encoding.h"

using nlohmann::json;
using namespace tarv;

namespace {

constexpr const char* kUk = "5001";
constexpr int kShares = 45;

json scenario() {
    return testing::userWithShares(kUk, kShares);
}

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

class ListWindowTest final : public QObject, private testing::MainWindowHarness {
    Q_OBJECT

  private:
    std::unique_ptr<emulator::DriveEmulator> emu;
    std::vector<std::string> messages;  // every message box's text, as it showed
    int answer = platform::mb::IdYes;   // to a Yes/No box
    std::filesystem::path dir;

    QTableView* list() { return window->list(); }
    void press(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        to->setFocus();
        QTest::keyClick(to, key, modifiers);
    }
    void pressInList(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { press(list(), key, modifiers); }
    void selectRows(std::initializer_list<int> which) {
        window->model()->catchUp();
        list()->clearSelection();
        for (const int row : which)
            list()->selectionModel()->select(window->model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    bool ticked(int row) {
        window->model()->catchUp();
        return window->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    }
    QString tooltip(int row, int column) {
        window->model()->catchUp();
        return window->model()->index(row, column).data(Qt::ToolTipRole).toString();
    }
    void menu(const char* entry) {
        for (QAction* a : window->rowMenu()->actions())
            if (a->text() == q(entry)) a->trigger();
    }
    std::string lastMessage() { return messages.empty() ? std::string() : messages.back(); }
    // Two rows as a user's work leaves them: one ticked, one with a status and its reason.
    void fillTwoRows() {
        context->rows.clear();
        context->rows.append({"", "mine", "2020", "https://pan.baidu.com/s/1mine", ""});
        context->rows.append({"", "failed", "2021", "https://pan.baidu.com/s/1fail", ""});
        context->rows.setChecked(0, true);
        context->rows.setStatusById(context->rows.idAt(1), fromUtf8("×转存错误：HTTP 500"),
                                    "HTTP 500 (the server's words)");
    }
    void expectTwoRows() {
        QCOMPARE(rows(), 2);
        QCOMPARE(cell(0, 1), q("mine"));
        QCOMPARE(cell(1, 3), q("https://pan.baidu.com/s/1fail"));
        QCOMPARE(cell(1, 4), q("×转存错误：HTTP 500"));
        QCOMPARE(tooltip(1, 4), q("HTTP 500 (the server's words)"));
        QVERIFY(ticked(0));
        QVERIFY(!ticked(1));
    }
    bool fetchIdle() {
        return QTest::qWaitFor(
            [&] {
                return context->fetch.stateWithCheck() == jobs::JobState::Idle &&
                       buttonText("开始获取") == q("开始获取");
            },
            20000);
    }
    // A drop of files on the list as a file manager makes it.
    void drop(const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
        data.setUrls(urls);
        const QPoint at = list()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &dropped);
    }

  private slots:
    void initTestCase() {
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
        emulator::Options options;
        options.threads = 4;
        emu = emulator::DriveEmulator::start(scenario(), options);
        settings.driveBase = emu->baseUrl();
        ui = std::make_unique<platform::QtUi>();
        ui->answerWith(
            [this](const Text& message, int flags, const Text&) {
                messages.push_back(toUtf8(message));
                return (flags & 0xF) == platform::mb::YesNo ? answer : platform::mb::IdOk;
            },
            [](const platform::FileDialog&, bool) { return std::string(); });
        QVERIFY(openWindow());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        type("编辑框_线程", q("4"));
        dir = std::filesystem::temp_directory_path() / ("tarv-list-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }

    void cleanupTestCase() {
        closeWindow();
        std::filesystem::remove_all(dir);
        QCOMPARE(net::forbiddenRequestCount(), 0);
    }

    void init() {
        emu->setFault("*", "");
        emu->setFault("/wap/share/home", "");
        messages.clear();
        answer = platform::mb::IdYes;
        context->account.setCookies({});
    }

    // Enter in 百度云ID starts the fetch, which replaces the list; Ctrl+Z gives the rows back
    // as they were, ticks, statuses and their reasons with them, and a second Ctrl+Z has
    // nothing older than what this test made.
    void enterFetchesAndUndoBringsTheListBack() {
        fillTwoRows();
        type("编辑框_百度云ID", q(kUk));
        press(control<QLineEdit>("编辑框_百度云ID"), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return context->fetch.progress().run == 1; }, 20000));
        QVERIFY(fetchIdle());
        QCOMPARE(rows(), kShares);
        pressInList(Qt::Key_Z, Qt::ControlModifier);
        expectTwoRows();
        QVERIFY(messages.empty());
    }

    // While the check (then a run) is going, Enter does not stop it, and undo and Delete are
    // refused with a message: the rows stay as they are. After the stop both work again.
    void undoAndDeleteWaitWhileAFetchRuns() {
        fillTwoRows();
        emu->setFault("/wap/share/home", "stall");
        type("编辑框_百度云ID", q(kUk));
        press(control<QLineEdit>("编辑框_百度云ID"), Qt::Key_Return);
        QTRY_COMPARE(buttonText("开始获取"), q("停止获取"));
        press(control<QLineEdit>("编辑框_百度云ID"), Qt::Key_Return);
        QCOMPARE(context->fetch.stateWithCheck(), jobs::JobState::Running);

        pressInList(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(lastMessage(), std::string("正在获取或转存，停止后才能撤销。"));
        selectRows({0});
        pressInList(Qt::Key_Delete);
        QCOMPARE(lastMessage(), std::string("正在获取或转存，停止后才能删除。"));
        menu("撤销");
        QCOMPARE(messages.size(), std::size_t(3));
        expectTwoRows();

        click("开始获取");
        QVERIFY(fetchIdle());
        expectTwoRows();  // a stopped check leaves the list as it was
        selectRows({0});
        pressInList(Qt::Key_Delete);
        QCOMPARE(rows(), 1);
        QCOMPARE(window->windowTitle(), q("删除了1行，按Ctrl+Z撤销"));
        menu("撤销");
        expectTwoRows();
        QCOMPARE(messages.size(), std::size_t(3));
    }

    // Space ticks the selected rows, or clears them when all are ticked; Delete takes them out
    // and numbers the rest again; Ctrl+Z puts them back.
    void spaceTicksAndDeleteRemovesTheSelectedRows() {
        context->rows.clear();
        for (int i = 0; i < 5; ++i)
            context->rows.append(
                {"", "r" + std::to_string(i), "", "https://pan.baidu.com/s/1r" + std::to_string(i), ""});
        context->rows.setChecked(0, true);
        selectRows({0, 2, 3});
        pressInList(Qt::Key_Space);
        QVERIFY(ticked(0) && ticked(2) && ticked(3));
        QVERIFY(!ticked(1) && !ticked(4));
        pressInList(Qt::Key_Space);
        QVERIFY(!ticked(0) && !ticked(2) && !ticked(3));

        selectRows({1, 3});
        pressInList(Qt::Key_Space);
        pressInList(Qt::Key_Delete);
        QCOMPARE(rows(), 3);
        for (int r = 0; r < 3; ++r) QCOMPARE(cell(r, 0), QString::number(r + 1));
        QCOMPARE(cell(1, 1), q("r2"));
        QCOMPARE(cell(2, 1), q("r4"));
        pressInList(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rows(), 5);
        QCOMPARE(cell(3, 0), q("4"));
        QCOMPARE(cell(3, 1), q("r3"));
        QVERIFY(ticked(1) && ticked(3));
        QVERIFY(messages.empty());
    }

    // 清空所有 asks above a hundred rows: 否 keeps them, 是 clears, and undo brings them back.
    void clearingALongListAsksFirst() {
        context->rows.clear();
        for (int i = 0; i < 101; ++i) context->rows.append({"", "r", "", "https://pan.baidu.com/s/1x", ""});
        answer = platform::mb::IdNo;
        menu("清空所有");
        QCOMPARE(lastMessage(), std::string("确定清空所有101行吗？可以用撤销（Ctrl+Z）找回。"));
        QCOMPARE(rows(), 101);
        answer = platform::mb::IdYes;
        menu("清空所有");
        QCOMPARE(rows(), 0);
        pressInList(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rows(), 101);

        context->rows.remove(0);
        messages.clear();
        menu("清空所有");
        QCOMPARE(rows(), 0);
        QVERIFY(messages.empty());  // a hundred rows go without a question
    }

    // 筛选出转存错误 can be taken back like the rest.
    void theFilterCanBeUndone() {
        fillTwoRows();
        context->rows.setStateById(context->rows.idAt(0), {platform::RowEnd::Succeeded, 1, {}}, {});
        click("开始筛选");
        QTRY_COMPARE(rows(), 1);
        QTRY_COMPARE(lastMessage(), std::string("如果只有个别错误，请试试1线程转存"));
        context->tasks.waitAll();
        pressInList(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rows(), 2);
        QCOMPARE(cell(0, 4), q("√转存成功"));
        QCOMPARE(tooltip(1, 4), q("HTTP 500 (the server's words)"));
    }

    // Dropped .txt files import as 导入URL does, after the same sign-in; a file that cannot be
    // read leaves the list; undo gives back the list before the drop.
    void droppedTextFilesAreImported() {
        fillTwoRows();
        const std::string a = (dir / "a.txt").string(), b = (dir / "B.TXT").string();
        // Links of the drive the settings name: the emulator's.
        const std::string base = emu->baseUrl();
        writeAll(a, base + "/s/1aaa\r\nnot a link\r\n");
        writeAll(b, base + "/s/1bbb 提取码: ab12\n" + base + "/s/1ccc\n");

        drop({a, b});
        QCOMPARE(lastMessage(), std::string("请先登录百度云"));
        expectTwoRows();

        context->account.setCookies("BDUSS=signed-in");
        drop({a, (dir / "missing.txt").string()});
        // The task's message waits for this thread: wait for it here, not for the task.
        QTRY_COMPARE(lastMessage(), "无法读取文件 " + (dir / "missing.txt").string() + "：文件不存在");
        expectTwoRows();

        drop({a, b});
        QTRY_COMPARE(window->windowTitle(), q("导入了3条链接，跳过1行"));
        context->tasks.waitAll();
        QCOMPARE(rows(), 3);
        QCOMPARE(cell(0, 3), QString::fromStdString(base + "/s/1aaa"));
        QCOMPARE(cell(1, 3), QString::fromStdString(base) + q("/s/1bbb 提取码: ab12"));
        QCOMPARE(cell(2, 0), q("3"));
        pressInList(Qt::Key_Z, Qt::ControlModifier);
        expectTwoRows();
    }

    // Ctrl+, opens the window on the file the program read: every key with the file's value,
    // the version; 保存 writes the changed key into the file, comments and spacing kept, and a
    // value the reader refuses is refused with the reader's message, the file untouched.
    void theSettingsWindowEditsTheFileItRead() {
        const std::string path = (dir / "settings.ini").string();
        const std::string original =
            "; my settings\n"
            "[drive]\n"
            "base = https://pan.example.com    ; the drive\n"
            "\n"
            "[transfer]\n"
            "# pacing\n"
            "retries = 3                       ; further tries\n";
        writeAll(path, original);
        ::chmod(path.c_str(), 0640);
        ops->openSettingsWindow = [this, path] { app::openSettingsWindow(window.get(), path); };

        press(list(), Qt::Key_Comma, Qt::ControlModifier);
        auto* settingsWindow = window->findChild<app::SettingsWindow*>();
        QVERIFY(settingsWindow);
        QTRY_VERIFY(settingsWindow->isVisible());
        const auto edit = [&](const char* key) {
            auto* e = settingsWindow->findChild<QLineEdit*>(q(key));
            if (!e) qFatal("no edit %s", key);
            return e;
        };
        const auto text = [&](const char* name) {
            return settingsWindow->findChild<QLabel*>(q(name))->text();
        };
        QCOMPARE(edit("drive.base")->text(), q("https://pan.example.com"));
        QCOMPARE(edit("transfer.retries")->text(), q("3"));
        QCOMPARE(edit("transfer.burst")->text(), QString());
        QCOMPARE(edit("transfer.burst")->placeholderText(), q("1"));
        QCOMPARE(edit("drive.protocol")->placeholderText(), q("classic"));
        QCOMPARE(settingsWindow->findChildren<QLineEdit*>().size(), qsizetype(app::settingKeyNames().size()));
        QCOMPARE(text("标签_版本"), q("Tarvororav 版本 ") + q(TARV_VERSION));
        QVERIFY(text("标签_说明").contains(q("下次启动")));
        QVERIFY(text("标签_文件").contains(QString::fromStdString(path)));

        edit("transfer.retries")->setText(q("5"));
        edit("author.uk")->setText(q("12345"));
        QTest::mouseClick(settingsWindow->findChild<QAbstractButton*>(q("保存")), Qt::LeftButton);
        QCOMPARE(text("提示"), q("已保存。改动在下次启动时生效。"));
        const std::string saved = readAll(path);
        QCOMPARE(saved,
                 "; my settings\n"
                 "[drive]\n"
                 "base = https://pan.example.com    ; the drive\n"
                 "\n"
                 "[transfer]\n"
                 "# pacing\n"
                 "retries = 5                       ; further tries\n"
                 "\n"
                 "[author]\n"
                 "uk = 12345\n");
        struct stat mode {};
        QCOMPARE(::stat(path.c_str(), &mode), 0);
        QCOMPARE(mode.st_mode & 0777, 0640u);

        edit("author.uk")->setText(q("12a"));
        edit("transfer.retries")->setText(q("7"));
        QTest::mouseClick(settingsWindow->findChild<QAbstractButton*>(q("保存")), Qt::LeftButton);
        QCOMPARE(text("提示"), q("没有保存：") + QString::fromStdString(path) +
                                   q(":10: author.uk: must be a number (digits only), not \"12a\""));
        QCOMPARE(readAll(path), saved);
        QCOMPARE(
            std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            std::ptrdiff_t(3));  // no temporary left beside it (a.txt, B.TXT, settings.ini)

        menu("设置");  // the one window, raised
        QCOMPARE(window->findChildren<app::SettingsWindow*>().size(), qsizetype(1));
        QTest::mouseClick(settingsWindow->findChild<QAbstractButton*>(q("关闭")), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<app::SettingsWindow*>());
    }

    // At start-up the reader's message shows in a box that offers the defaults.
    void aMalformedFileAtStartOffersTheDefaults() {
        for (const bool yes : {true, false}) {
            QString shown;
            QTimer::singleShot(0, this, [&] {
                QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                shown = box->text();
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            QCOMPARE(app::askToStartWithDefaults("/x/settings.ini:3: unknown key \"bse\" in [drive]"), yes);
            QVERIFY(shown.contains(q("/x/settings.ini:3: unknown key \"bse\" in [drive]")));
            QVERIFY(shown.contains(q("用默认设置启动吗")));
        }
    }
};

QTEST_MAIN(ListWindowTest)
#include "list_window_test.moc"
