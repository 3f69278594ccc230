// The Qt Ui from worker threads: controls by form name, message boxes and dialogs,
// windows opened modal, the list's view side, addresses.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <thread>

#include "platform/qt_ui.h"
#include "text/encoding.h"

using namespace tarv;
using platform::Window;
namespace mb = platform::mb;

namespace {

// Answers whatever the default handler is asked to open.
class UrlCatcher final : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

template <typename F>
void onWorker(F&& f) {
    std::atomic<bool> done = false;
    std::thread t([&] {
        f();
        done = true;
    });
    // The worker's calls need this thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    t.join();
}

class QtUiTest final : public QObject {
    Q_OBJECT

  private slots:
    void controlsFromAWorkerThread() {
        platform::QtUi ui;
        QWidget window;
        window.setWindowTitle(QStringLiteral("标题"));
        auto* edit = new QLineEdit(&window);
        edit->setObjectName(QStringLiteral("编辑框_线程"));
        edit->setText(QStringLiteral("10"));
        auto* notes = new QPlainTextEdit(&window);
        notes->setObjectName(QStringLiteral("编辑框1"));
        auto* button = new QPushButton(QStringLiteral("开始获取"), &window);
        button->setObjectName(QStringLiteral("开始获取"));
        auto* box = new QCheckBox(&window);
        box->setObjectName(QStringLiteral("选择框1"));
        box->setChecked(true);
        auto* bar = new QProgressBar(&window);
        bar->setObjectName(QStringLiteral("进度条1"));
        bar->setRange(0, 10000);
        ui.setWindow(Window::Main, &window);

        // Qt Test's checks belong on this thread: the worker only collects what it saw.
        std::vector<Text> read;
        bool checked = false;
        int value = 0;
        onWorker([&] {
            read.push_back(ui.text(Window::Main, "编辑框_线程"));
            read.push_back(ui.text(Window::Main, platform::kCaption));
            ui.setText(Window::Main, "开始获取", TXT("停止获取"));
            read.push_back(ui.text(Window::Main, "开始获取"));  // a write is visible when the call returns
            ui.setText(Window::Main, platform::kCaption, TXT("总数量：3"));
            ui.setText(Window::Main, "编辑框1", "a\r\nb");
            read.push_back(ui.text(Window::Main, "编辑框1"));
            checked = ui.isChecked(Window::Main, "选择框1");
            ui.setEnabled(Window::Main, "开始获取", false);
            ui.setValue(Window::Main, "进度条1", 9999);
            value = ui.value(Window::Main, "进度条1");
            // Unknown controls and windows that are not open read empty and ignore writes.
            read.push_back(ui.text(Window::Main, "没有这个"));
            ui.setText(Window::Login, "按钮1", "x");
            read.push_back(ui.text(Window::Login, "按钮1"));
        });
        QCOMPARE(read, (std::vector<Text>{"10", TXT("标题"), TXT("停止获取"), "a\r\nb", "", ""}));
        QVERIFY(checked);
        QCOMPARE(value, 9999);
        QCOMPARE(button->text(), QStringLiteral("停止获取"));
        QCOMPARE(window.windowTitle(), QStringLiteral("总数量：3"));
        QCOMPARE(notes->toPlainText(), QStringLiteral("a\nb"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(bar->value(), 9999);
    }

    void scriptedAnswersStandInForDialogs() {
        platform::QtUi ui;
        std::vector<std::pair<Text, Text>> asked;
        std::vector<bool> saves;
        ui.answerWith(
            [&](const Text& message, int, const Text& caption) {
                asked.emplace_back(message, caption);
                return mb::IdNo;
            },
            [&](const platform::FileDialog& d, bool save) {
                saves.push_back(save);
                return save ? std::string() : "/tmp/" + d.defaultExtension;
            });
        int answer = 0;
        std::string opened = "x", saved = "x";
        onWorker([&] {
            answer = ui.messageBox(TXT("确定？"), mb::YesNo | mb::IconQuestion, TXT("询问"));
            opened = ui.openFileDialog({{}, {}, "txt", {}});
            saved = ui.saveFileDialog({});
        });
        QCOMPARE(answer, mb::IdNo);
        QCOMPARE(opened, std::string("/tmp/txt"));
        QCOMPARE(saved, std::string());
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0].second, TXT("询问"));
        QCOMPARE(saves, (std::vector<bool>{false, true}));
    }

    // A real box: its caption, icon and buttons from the flags, the button pressed returned.
    void messageBoxesFromTheirFlags() {
        struct Case {
            int flags;
            Text caption;
            QMessageBox::StandardButtons buttons;
            QMessageBox::Icon icon;
            QMessageBox::StandardButton press;
            int answer;
        };
        const Case cases[] = {
            {mb::Ok, {}, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, mb::IdOk},
            {mb::YesNo, TXT("我要打赏"), QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon,
             QMessageBox::No, mb::IdNo},
            {mb::OkCancel | mb::IconQuestion, TXT("询问"), QMessageBox::Ok | QMessageBox::Cancel,
             QMessageBox::Question, QMessageBox::Cancel, mb::IdCancel},
            {mb::YesNo | mb::IconError,
             {},
             QMessageBox::Yes | QMessageBox::No,
             QMessageBox::Critical,
             QMessageBox::Yes,
             mb::IdYes},
        };
        platform::QtUi ui;
        for (const Case& c : cases) {
            QString title, text;
            QMessageBox::StandardButtons buttons;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            Qt::TextInteractionFlags interaction;
            QTimer poll;
            connect(&poll, &QTimer::timeout, this, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                poll.stop();
                title = box->windowTitle();
                text = box->text();
                buttons = box->standardButtons();
                icon = box->icon();
                interaction = box->textInteractionFlags();
                box->button(c.press)->click();
            });
            poll.start(5);
            int answer = 0;
            onWorker([&] { answer = ui.messageBox(TXT("文本"), c.flags, c.caption); });
            QCOMPARE(answer, c.answer);
            QCOMPARE(title, c.caption.empty() ? QStringLiteral("信息：")
                                              : QString::fromStdString(toUtf8(c.caption)));
            QCOMPARE(text, QStringLiteral("文本"));
            QCOMPARE(buttons, c.buttons);
            QCOMPARE(icon, c.icon);
            // What a box says can be copied (an address to open by hand).
            QVERIFY(interaction.testFlag(Qt::TextSelectableByMouse));
        }
    }

    // A display text that already ends with its patterns is shown once, not "(*.txt) (*.txt)".
    void fileFiltersInQtForm() {
        const struct {
            Text filter;
            QStringList qt;
        } cases[] = {
            {TXT("txt文本文档(*.txt)|*.txt"), {QStringLiteral("txt文本文档(*.txt)")}},
            {TXT("txt文本文档（url一行一个）(*.txt)|*.txt"),
             {QStringLiteral("txt文本文档（url一行一个）(*.txt)")}},
            {TXT("文本(*.txt;*.log)|*.txt;*.log"), {QStringLiteral("文本(*.txt *.log)")}},
            {"Text|*.txt;*.log|All|*.*", {QStringLiteral("Text (*.txt *.log)"), QStringLiteral("All (*.*)")}},
            {"Logs (*.log)|*.txt", {QStringLiteral("Logs (*.log) (*.txt)")}},
            {"", {}},
        };
        for (const auto& c : cases) QCOMPARE(platform::qtNameFilters(c.filter), c.qt);
    }

    void runModalWaitsForTheWindowAndCloseWindowEndsIt() {
        platform::QtUi ui;
        std::atomic<int> opened = 0;
        ui.setOpener(Window::Donation, [&] {
            QDialog dialog;
            ui.setWindow(Window::Donation, &dialog);
            ++opened;
            dialog.exec();
        });
        std::atomic<bool> returned = false;
        std::thread t([&] {
            ui.runModal(Window::Donation);
            returned = true;
        });
        bool returnedEarly = true;
        std::thread closer;
        QTimer::singleShot(50, this, [&] {
            returnedEarly = returned;
            closer = std::thread([&] { ui.closeWindow(Window::Donation); });
        });
        QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
        t.join();
        closer.join();
        QVERIFY(!returnedEarly);
        QCOMPARE(opened.load(), 1);
        QVERIFY(ui.window(Window::Donation) == nullptr);
        ui.runModal(Window::Update);  // nothing registered: nothing happens
    }

    void listHooksFromAWorker() {
        platform::QtUi ui;
        int selected = -2, visible = -2, followed = -2;
        ui.setListHooks({[] { return 4; }, [&](int r) { selected = r; }, [&](int r) { visible = r; },
                         [&](int r) { followed = r; }});
        int current = 0;
        onWorker([&] {
            current = ui.currentRow();
            ui.selectRow(2);
            ui.makeRowVisible(3);
            ui.followNewestRow(5);
        });
        QCOMPARE(current, 4);
        QCOMPARE(selected, 2);
        QCOMPARE(visible, 3);
        QCOMPARE(followed, 5);
        platform::QtUi bare;
        QCOMPARE(bare.currentRow(), -1);
    }

    // Only web addresses reach the default handler.
    void openUrlOpensWebAddressesOnly() {
        UrlCatcher catcher;
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        platform::QtUi ui;
        std::vector<bool> opened;
        onWorker([&] {
            for (const char* address : {"https://pan.example/s/1abc", "pan.example/share/home?uk=1",
                                        "file:///etc/passwd", "ftp://example/x", "mailto:a@example", ""})
                opened.push_back(ui.openUrl(address));
        });
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("https://pan.example/s/1abc")),
                                              QUrl(QStringLiteral("http://pan.example/share/home?uk=1"))}));
        QCOMPARE(opened, (std::vector<bool>{true, true, false, false, false, false}));
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // Without a browser the open says so, for the caller to tell the user: the offscreen
    // platform has no way to open an address, as a desktop without a browser has none.
    void openUrlSaysWhenNoBrowserOpened() {
        if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
            QSKIP("the offscreen platform stands in for a desktop without a browser");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not support.*openUrl")));
        platform::QtUi ui;
        bool opened = true;
        onWorker([&] { opened = ui.openUrl("https://pan.example/s/1abc"); });
        QVERIFY(!opened);
    }

    void startProgramReportsFailure() {
        platform::QtUi ui;
        QVERIFY(!ui.startProgram("/nonexistent/program", {}));
        QVERIFY(ui.startProgram("/bin/true", {"x"}));
    }
};

}  // namespace

QTEST_MAIN(QtUiTest)
#include "qt_ui_test.moc"
