// Both jobs through the real main window (offscreen) while the emulated drive breaks a tenth
// of its answers in each way and then in all of them: the jobs come back to idle, the fetch
// delivers every share or says how many pages it lost, every transferred row has a status,
// the counts add up, and the drive holds exactly the files of the rows reported done.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "emulator.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "support/emulator_sign_in.h"
#include "support/main_window_harness.h"
#include "text/encoding.h"
#include "text/text_ops.h"

using nlohmann::json;
using namespace tarv;

namespace {

constexpr int kWaitMs = 120000;
constexpr int kShares = 200;    // ten pages
constexpr int kTransfers = 60;  // rows of a transfer run
constexpr const char* kFetchUk = "4001";
constexpr const char* kTransferUk = "4002";
constexpr const char* kTitlesUk = "4003";
constexpr const char* kEscapedUk = "4004";  // shares whose file names are not ASCII
constexpr int kEscaped = 5;
const char* const kKinds[] = {"500", "drop", "stall", "garbage", "lost", "mixed"};

json scenario() {
    json fetched = json::array();
    for (int i = 0; i < kShares; ++i)
        fetched.push_back({{"shareid", std::to_string(800000 + i)},
                           {"title", "f" + std::to_string(i)},
                           {"path", "/f/" + std::to_string(i) + ".txt"}});
    json transferred = json::array();
    for (int i = 0; i < kTransfers; ++i)
        transferred.push_back(
            {{"shareid", std::to_string(900000 + i)}, {"path", "/t/" + std::to_string(i) + ".txt"}});
    // Titles with quotes, the second in a record that writes every non-ASCII character as
    // \uXXXX.
    const json titled =
        json::array({{{"shareid", "850000"}, {"title", "电影 \"导演剪辑版\".mkv"}, {"path", "/m/1.mkv"}},
                     {{"shareid", "850001"},
                      {"title", "电影 \"导演剪辑版\"·2.mkv"},
                      {"path", "/m/2.mkv"},
                      {"asciiJson", true}}});
    // The classic share page writes the file names with \uXXXX escapes.
    json escaped = json::array();
    for (int i = 0; i < kEscaped; ++i)
        escaped.push_back({{"shareid", std::to_string(860000 + i)},
                           {"path", "/e/f0" + std::to_string(i) + " 文件·" + std::to_string(i) + ".mp4"}});
    return {{"accounts", {{{"name", "demo"}, {"password", "demo123"}, {"drive", {"/in"}}}}},
            {"users",
             {{{"uk", kFetchUk}, {"name", "a"}, {"shares", fetched}},
              {{"uk", kTransferUk}, {"name", "b"}, {"shares", transferred}},
              {{"uk", kTitlesUk}, {"name", "c"}, {"shares", titled}},
              {{"uk", kEscapedUk}, {"name", "d"}, {"shares", escaped}}}}};
}

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class FaultsWindowTest final : public QObject, private testing::MainWindowHarness {
    Q_OBJECT

  private:
    std::unique_ptr<emulator::DriveEmulator> emu;
    int questions = 0;  // pauses the user was asked about

    // The transfer user's shares, one row each.
    void listTransferRows() {
        for (int i = 0; i < kTransfers; ++i)
            context->rows.append(
                {"", "t", "",
                 emu->baseUrl() + "/share/link?shareid=" + std::to_string(900000 + i) + "&uk=" + kTransferUk,
                 ""});
    }

    Text shareLink(int shareid, const char* uk) const {
        return emu->baseUrl() + "/share/link?shareid=" + std::to_string(shareid) + "&uk=" + uk;
    }
    // What the user sees in a cell, and the tooltip of its status.
    QString shown(int row, int column, int role = Qt::DisplayRole) {
        window->model()->catchUp();
        return window->model()->index(row, column).data(role).toString();
    }
    // Transfers the rows once, from the first, into the drive's root.
    void transferAll() {
        type("编辑框_转存开始", q("0"));
        type("编辑框_转存路径", QString());
        click("开始转存");
        QVERIFY(idle("开始转存", "开始转存"));
    }

    // The window over a context whose network has these limits, signed in, its boxes filled.
    void openSignedIn(const net::NetworkLimits& networkLimits) {
        limits = networkLimits;
        QVERIFY(openWindow());
        // The window's thread makes no request: the sign-in goes on one of the test's own.
        bool signedIn = false;
        std::thread([&] {
            signedIn = tarv::testing::signInThroughForm(emu->baseUrl(), context->account);
        }).join();
        QVERIFY(signedIn);
        type("编辑框_线程", q("10"));
        type("编辑框_间隔", q("0"));
        type("编辑框_获取开始", q("0"));
    }

    bool idle(const char* button, const char* caption) {
        return QTest::qWaitFor(
            [&] {
                return !context->fetch.progress().probing && context->fetch.state() == jobs::JobState::Idle &&
                       context->transfer.state() == jobs::JobState::Idle &&
                       control<QAbstractButton>(button)->text() == q(caption);
            },
            kWaitMs);
    }

  private slots:
    void initTestCase() {
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
        emulator::Options options;
        options.threads = 8;
        options.seed = 14;
        emu = emulator::DriveEmulator::start(scenario(), options);
        settings.driveBase = emu->baseUrl();
        ui = std::make_unique<platform::QtUi>();
        // A pause asks to go on; the answer is yes.
        ui->answerWith(
            [this](const Text&, int flags, const Text&) {
                if ((flags & 0xF) != platform::mb::YesNo) return platform::mb::IdOk;
                ++questions;
                return platform::mb::IdYes;
            },
            [](const platform::FileDialog&, bool) { return std::string(); });
        // A stalled answer ends after a second without data rather than a minute.
        openSignedIn({2000, 1, 5000});
    }

    void cleanupTestCase() {
        closeWindow();
        QCOMPARE(net::forbiddenRequestCount(), 0);
    }

    void fetchLosesNothingSilently_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : kKinds) QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void fetchLosesNothingSilently() {
        QFETCH(QString, kind);
        emu->setFault("/wap/share/home", kind.toStdString() + "@10%");
        type("编辑框_百度云ID", q(kFetchUk));
        click("开始获取");
        QVERIFY(idle("开始获取", "开始获取"));
        const auto p = context->fetch.progress();
        if (p.pageTotal == 0) {
            // The first-page check itself failed; the caption or a message said why.
            emu->setFault("/wap/share/home", "");
            return;
        }
        // Every share is in the list, or its page is counted as lost and the caption says so.
        QCOMPARE(rows() + p.lostPages * 20, kShares);
        if (p.lostPages > 0) {
            QVERIFY2(window->windowTitle().contains(q("未取到：")), qPrintable(window->windowTitle()));
            emu->setFault("/wap/share/home", "");
            ops->refetchLostPages();
            QVERIFY(idle("开始获取", "开始获取"));
            QCOMPARE(rows(), kShares);
        }
        emu->setFault("/wap/share/home", "");
        std::set<QString> titles;
        window->model()->catchUp();
        for (int r = 0; r < rows(); ++r) titles.insert(window->model()->index(r, 1).data().toString());
        QCOMPARE(titles.size(), std::size_t(kShares));
    }

    void transferDoesEachRecoverableRowOnce_data() { fetchLosesNothingSilently_data(); }
    void transferDoesEachRecoverableRowOnce() {
        QFETCH(QString, kind);
        emu->resetDrive("demo");
        context->rows.clear();
        listTransferRows();
        // resetDrive left only the root: the run's folder is the root.
        type("编辑框_转存路径", QString());
        emu->setFault("*", kind.toStdString() + "@10%");
        click("开始转存");
        QVERIFY(idle("开始转存", "开始转存"));
        emu->setFault("*", "");
        const auto p = context->transfer.progress();
        QCOMPARE(p.successCount + p.failureCount, kTransfers);
        QVERIFY2(window->windowTitle().contains(q("成功：") + QString::number(p.successCount) + q(" 失败：") +
                                                QString::number(p.failureCount)),
                 qPrintable(window->windowTitle()));
        std::set<std::string> succeeded;
        for (const auto& row : context->rows.snapshot()) {
            QVERIFY2(!row.cells[4].empty(), Text(row.cells[3]).c_str());
            if (row.cells[4].rfind(TXT("√"), 0) == 0)
                succeeded.insert(std::string(row.cells[3].substr(row.cells[3].find("shareid=") + 8, 6)));
        }
        std::set<std::string> files;
        const json state = emu->state();
        for (const auto& [path, entry] : state["accounts"]["demo"]["drive"].items())
            if (path != "/" && path.find(".txt") != std::string::npos)
                files.insert(std::to_string(900000 + std::stoi(path.substr(1))));
        QCOMPARE(files, succeeded);
        // Nearly every row heals: a tenth failing, each row has three tries.
        QVERIFY2(p.successCount >= kTransfers - 3, qPrintable(QString::number(p.successCount)));
    }

    // A blocked address pauses the run and asks; answered yes, the run goes on and ends with
    // every row done once the block is over.
    void aBlockPausesTheRunAndAsks() {
        emu->resetDrive("demo");
        context->rows.clear();
        for (int i = 0; i < 20; ++i)
            context->rows.append(
                {"", "t", "",
                 emu->baseUrl() + "/share/link?shareid=" + std::to_string(900000 + i) + "&uk=" + kTransferUk,
                 ""});
        type("编辑框_转存路径", QString());
        questions = 0;
        emu->setAddressBlock({.afterTransfers = 5, .seconds = 2});
        click("开始转存");
        QVERIFY(QTest::qWaitFor([&] { return questions > 0; }, kWaitMs));
        QVERIFY(idle("开始转存", "开始转存"));
        emu->setAddressBlock({});
        const auto p = context->transfer.progress();
        QCOMPARE(p.successCount, 20);
        QCOMPARE(p.failureCount, 0);
        QVERIFY(p.pauses > 0);
    }

    // A transfer that failed says how, in Chinese, and never shows the drive's page: the kind in
    // the cell, what the server said (shortened, without its markup) in the tooltip.
    void aFailedTransferShowsItsKindNotThePage_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("500") << q("500") << q("×转存错误：HTTP 500（试了3次）")
                             << q("HTTP 500：500 Internal Server Error");
        QTest::newRow("drop") << q("drop") << q("×转存错误：服务器没有应答（试了3次）")
                              << q("服务器没有应答（");
    }
    void aFailedTransferShowsItsKindNotThePage() {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        QFETCH(QString, tooltip);
        emu->resetDrive("demo");
        context->rows.clear();
        context->rows.append({"", "t", "", shareLink(900000, kTransferUk), ""});
        emu->setFault("/share/transfer", fault.toStdString());
        transferAll();
        emu->setFault("/share/transfer", "");
        QCOMPARE(shown(0, 4), status);
        const QString tip = shown(0, 4, Qt::ToolTipRole);
        QVERIFY2(tip.contains(tooltip), qPrintable(tip));
        QVERIFY2(!tip.contains(u'<'), qPrintable(tip));
        QVERIFY2(!tip.contains(q("Failed")), qPrintable(tip));
        QCOMPARE(context->transfer.progress().failureCount, 1);
    }

    void aTitleWithQuotesShowsAsWritten() {
        context->rows.clear();
        type("编辑框_百度云ID", q(kTitlesUk));
        click("开始获取");
        QVERIFY(idle("开始获取", "开始获取"));
        QCOMPARE(rows(), 2);
        QCOMPARE(shown(0, 1), q("电影 \"导演剪辑版\".mkv"));
        QCOMPARE(shown(1, 1), q("电影 \"导演剪辑版\"·2.mkv"));
    }

    // The answer to each transfer is lost after the drive made it; the page wrote the file's
    // name with \uXXXX escapes, the folder listing writes it plain. The folder look finds every
    // file: each share is sent once and its row is a success.
    void aLostAnswerOfAnEscapedNameIsHealedByTheFolderLook() {
        emu->resetDrive("demo");
        context->rows.clear();
        for (int i = 0; i < kEscaped; ++i)
            context->rows.append({"", "t", "", shareLink(860000 + i, kEscapedUk), ""});
        emu->clearLog();
        emu->setFault("/share/transfer", "lost");
        transferAll();
        emu->setFault("/share/transfer", "");
        std::map<std::string, int> sent;
        for (const auto& r : emu->log())
            if (r.method == "POST" && r.target.rfind("/share/transfer", 0) == 0)
                ++sent[r.target.substr(r.target.find("shareid=") + 8, 6)];
        for (int i = 0; i < kEscaped; ++i) {
            QCOMPARE(sent[std::to_string(860000 + i)], 1);
            QCOMPARE(shown(i, 4), q("√转存成功"));
            const QString tip = shown(i, 4, Qt::ToolTipRole);
            QVERIFY2(tip.contains(q("文件已在网盘的文件夹里")), qPrintable(tip));
        }
        const json drive = emu->state()["accounts"]["demo"]["drive"];
        QVERIFY2(drive.contains("/f00 文件·0.mp4"), drive.dump().c_str());
        QCOMPARE(context->transfer.progress().successCount, kEscaped);
    }

    void aStopDuringStalledRequestsReturnsToIdle() {
        // Stalled answers wait for the stop, not for a limit.
        closeWindow();
        openSignedIn({2000, 60, 120000});
        type("编辑框_转存开始", q("0"));
        type("编辑框_转存路径", QString());
        listTransferRows();
        emu->clearLog();
        emu->setFault("*", "stall");
        click("开始转存");
        QVERIFY(QTest::qWaitFor([&] { return emu->log().size() >= 10; }, kWaitMs));
        click("开始转存");
        QVERIFY(idle("开始转存", "开始转存"));
        emu->setFault("*", "");
        int stopped = 0;
        for (const auto& row : context->rows.snapshot()) stopped += row.cells[4] == TXT("已停止");
        QCOMPARE(stopped, 10);
        QCOMPARE(context->transfer.progress().failureCount, 0);
    }
};

QTEST_MAIN(FaultsWindowTest)
#include "faults_window_test.moc"
