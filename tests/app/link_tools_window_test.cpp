// The row menu's tools beside the transfer, in the real main window (offscreen) against the
// emulated drive: 检测链接 and 检测选中链接 read the links and transfer nothing; 分享保存路径中的文件
// asks for the expiry and the code in its dialog and lists one new link per file.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "support/emulator_sign_in.h"
#include "support/main_window_harness.h"
#include "text/encoding.h"

using nlohmann::json;
using namespace tarv;

namespace {

constexpr int kWaitMs = 60000;
constexpr const char* kUk = "6001";

json scenario() {
    return {{"accounts",
             {{{"name", "demo"},
               {"password", "demo123"},
               {"drive",
                {"/rorav_0102",
                 {{"path", "/rorav_0102/one.txt"}, {"size", 3}},
                 {{"path", "/rorav_0102/two.txt"}}}}}}},
            {"users",
             {{{"uk", kUk},
               {"name", "a"},
               {"shares",
                {{{"shareid", "61"}, {"path", "/a.txt"}},
                 {{"shareid", "62"}, {"path", "/b.txt"}},
                 {{"shareid", "63"}, {"path", "/c.txt"}, {"deleted", true}}}}}}}};
}

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class LinkToolsWindowTest final : public QObject, private testing::MainWindowHarness {
    Q_OBJECT

  private:
    std::unique_ptr<emulator::DriveEmulator> emu;
    std::vector<std::string> messages;
    std::string profile;

    void menu(const char* entry) {
        QAction* found = nullptr;
        for (QAction* a : window->rowMenu()->actions())
            if (a->text() == q(entry)) found = a;
        QVERIFY2(found, entry);
        found->trigger();
    }
    std::string link(const char* shareid) const {
        return emu->baseUrl() + "/share/link?shareid=" + shareid + "&uk=" + kUk;
    }
    int requestsTo(const std::string& path) const {
        int n = 0;
        for (const auto& r : emu->log()) n += r.target.rfind(path, 0) == 0;
        return n;
    }
    QString caption() const { return window->windowTitle(); }
    // Answers the share dialog once it shows: the code and expiry given, then press.
    void answerShareDialog(const QString& code, int periodIndex, const char* button, QString* offered) {
        // The dialog runs its own loop inside the menu's trigger: the timer fires in it.
        QTimer::singleShot(0, window.get(), [=] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("编辑框_提取码"));
            auto* period = dialog->findChild<QComboBox*>(QStringLiteral("组合框_有效期"));
            if (!edit || !period) return;
            *offered = edit->text();
            edit->setText(code);
            period->setCurrentIndex(periodIndex);
            QTest::mouseClick(dialog->findChild<QAbstractButton*>(QString::fromUtf8(button)), Qt::LeftButton);
        });
    }
    bool idle() {
        return QTest::qWaitFor(
            [&] {
                return context->transfer.state() == jobs::JobState::Idle &&
                       buttonText("开始转存") == q("开始转存");
            },
            kWaitMs);
    }

  private slots:
    void initTestCase() {
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
        emulator::Options options;
        options.threads = 4;
        // CTest runs this once for each protocol.
        profile = qEnvironmentVariable("TARV_TEST_PROFILE", QStringLiteral("classic")).toStdString();
        options.profile = profile;
        emu = emulator::DriveEmulator::start(scenario(), options);
        settings.driveBase = emu->baseUrl();
        settings.driveProtocol = profile;
        ui = std::make_unique<platform::QtUi>();
        ui->answerWith(
            [this](const Text& message, int, const Text&) {
                messages.push_back(toUtf8(message));
                return platform::mb::IdOk;
            },
            [](const platform::FileDialog&, bool) { return std::string(); });
        QVERIFY(openWindow());
        bool signedIn = false;
        std::thread([&] {
            signedIn = tarv::testing::signInThroughForm(emu->baseUrl(), context->account);
        }).join();
        QVERIFY(signedIn);
        type("编辑框_线程", q("3"));
    }

    void cleanupTestCase() {
        closeWindow();
        QCOMPARE(net::forbiddenRequestCount(), 0);
    }

    void init() {
        messages.clear();
        context->rows.clear();
        for (const char* id : {"61", "62", "63"}) context->rows.append({"", "t", "", link(id), ""});
        emu->clearLog();
    }

    // The new entries come after the ones the menu had.
    void theEntriesFollowTheOldOnes() {
        const auto actions = window->rowMenu()->actions();
        QCOMPARE(actions.size(), 17);
        QCOMPARE(actions[13]->text(), q("关于"));
        QCOMPARE(actions[14]->text(), q("检测链接"));
        QCOMPARE(actions[15]->text(), q("检测选中链接"));
        QCOMPARE(actions[16]->text(), q("分享保存路径中的文件"));
    }

    void checkEveryRow() {
        menu("检测链接");
        QVERIFY(idle());
        QCOMPARE(cell(0, 4), q("√链接有效（1个文件）"));
        QCOMPARE(cell(1, 4), q("√链接有效（1个文件）"));
        // The deleted share reads as its transfer would in each protocol's words.
        QCOMPARE(cell(2, 4), profile == "current" ? q("×分享已失效") : q("×转存错误"));
        QTRY_COMPARE_WITH_TIMEOUT(caption(), q("总检测数：3 有效：2 无效：1"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            control<QLabel>("标签_状态")->text().startsWith(q("检测结束：3/3 行 · 有效 2 · 无效 1")),
            kWaitMs);
        QCOMPARE(requestsTo("/share/transfer"), 0);
        QVERIFY(messages.empty());
        // The filter keeps the invalid row, as after a transfer.
        click("开始筛选");
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 1, kWaitMs);
        QCOMPARE(cell(0, 3), QString::fromStdString(link("63")));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.empty(), kWaitMs);  // the filter's hint
    }

    void checkTheTickedRows() {
        menu("检测选中链接");
        QTRY_VERIFY_WITH_TIMEOUT(!messages.empty(), kWaitMs);
        QCOMPARE(QString::fromStdString(messages.back()), q("没有勾选的链接。"));
        context->rows.setChecked(1, true);
        menu("检测选中链接");
        QVERIFY(idle());
        QCOMPARE(cell(0, 4), QString());
        QCOMPARE(cell(1, 4), q("√链接有效（1个文件）"));
        QCOMPARE(cell(2, 4), QString());
        QTRY_COMPARE_WITH_TIMEOUT(caption(), q("总检测数：1 有效：1 无效：0"), kWaitMs);
        QCOMPARE(requestsTo("/share/transfer"), 0);
    }

    void shareTheSaveFoldersFiles() {
        context->rows.clear();
        type("编辑框_转存路径", q("rorav_0102"));
        QString offered;
        answerShareDialog(q("wx12"), 0, "取消", &offered);
        menu("分享保存路径中的文件");
        QCOMPARE(offered.size(), 4);  // a random code is offered
        QCOMPARE(requestsTo("/share/set"), 0);

        answerShareDialog(q("wx12"), 3, "确定", &offered);
        menu("分享保存路径中的文件");
        QTRY_COMPARE_WITH_TIMEOUT(caption(), q("总分享数：2 成功：2 失败：0"), kWaitMs);
        QCOMPARE(rows(), 2);
        QCOMPARE(requestsTo("/share/set"), 2);
        for (const auto& r : emu->log())
            if (r.target.rfind("/share/set", 0) == 0) QVERIFY(r.body.starts_with("period=30&pwd=wx12&"));
        QCOMPARE(cell(0, 1), q("one.txt"));
        QCOMPARE(cell(0, 4), q("√分享成功"));
        QVERIFY(cell(0, 3).endsWith(q("?pwd=wx12 one.txt")));
        QVERIFY(cell(1, 3).endsWith(q("?pwd=wx12 two.txt")));
        // The new links check valid at once.
        menu("检测链接");
        QVERIFY(idle());
        QCOMPARE(cell(1, 4), q("√链接有效（1个文件）"));
    }
};

QTEST_MAIN(LinkToolsWindowTest)
#include "link_tools_window_test.moc"
