// The kept session through the real main window: a list with its statuses, a stopped run and
// the boxes survive the end of the program, without a cookie or a token in the file, and
// 继续上次转存 after the next sign-in sends only the rows the first run left undone.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/kept_session.h"
#include "emulator.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "support/emulator_sign_in.h"
#include "support/main_window_harness.h"
#include "text/encoding.h"
#include "text/text_ops.h"

using nlohmann::json;
using namespace tarv;

namespace {

constexpr int kWaitMs = 60000;
constexpr int kRows = 30;
constexpr const char* kUk = "5001";

json scenario() {
    json shares = json::array();
    for (int i = 0; i < kRows; ++i)
        shares.push_back(
            {{"shareid", std::to_string(910000 + i)}, {"path", "/k/" + std::to_string(i) + ".txt"}});
    return {{"accounts", {{{"name", "demo"}, {"password", "demo123"}, {"drive", {"/in"}}}}},
            {"users", {{{"uk", kUk}, {"name", "k"}, {"shares", shares}}}}};
}

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

class KeptSessionWindowTest final : public QObject, private testing::MainWindowHarness {
    Q_OBJECT

  private:
    std::unique_ptr<emulator::DriveEmulator> emu;
    std::filesystem::path dir;
    std::filesystem::path file;
    std::vector<std::string> messages;

    void signIn() {
        bool signedIn = false;
        std::thread([&] {
            signedIn = tarv::testing::signInThroughForm(emu->baseUrl(), context->account);
        }).join();
        QVERIFY(signedIn);
    }
    // The window as the program opens it: the kept session read back, then kept.
    Text openKept() {
        if (!openWindow()) return "the window did not open";
        Text said = app::restoreSession(file, *context);
        context->keeper = std::make_unique<app::SessionKeeper>(file, *context);
        app::keepBoxesOf(*window, *context->keeper);
        return said;
    }
    QString shown(int row, int column, int role = Qt::DisplayRole) {
        window->model()->catchUp();
        return window->model()->index(row, column).data(role).toString();
    }
    int transfers() const {
        int n = 0;
        for (const auto& r : emu->log()) n += r.target.rfind("/share/transfer", 0) == 0;
        return n;
    }
    bool transferIdle() {
        return QTest::qWaitFor([&] { return context->transfer.state() == jobs::JobState::Idle; }, kWaitMs);
    }
    void menu(const char* entry) {
        for (QAction* a : window->rowMenu()->actions())
            if (a->text() == q(entry)) a->trigger();
    }

  private slots:
    void initTestCase() {
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
        emulator::Options options;
        options.threads = 4;
        options.latencyMs = 40;
        emu = emulator::DriveEmulator::start(scenario(), options);
        settings.driveBase = emu->baseUrl();
        ui = std::make_unique<platform::QtUi>();
        ui->answerWith(
            [this](const Text& message, int, const Text&) {
                messages.push_back(toUtf8(message));
                return platform::mb::IdYes;
            },
            [](const platform::FileDialog&, bool) { return std::string(); });
        dir = std::filesystem::temp_directory_path() /
              ("tarv-kept-" + std::to_string(QCoreApplication::applicationPid()));
        std::filesystem::remove_all(dir);
        file = dir / "session.json";
    }
    void cleanup() { closeWindow(); }
    void cleanupTestCase() {
        closeWindow();
        std::filesystem::remove_all(dir);
    }

    // How the program ends: after a stop, closed or killed (the file as the keeper last wrote it
    // on its own); or closed while the run goes.
    void aStoppedRunItsListAndItsBoxesComeBack_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("stopped, closed") << q("closed");
        QTest::newRow("stopped, killed") << q("killed");
        QTest::newRow("closed mid-run") << q("mid-run");
    }
    void aStoppedRunItsListAndItsBoxesComeBack() {
        QFETCH(QString, end);
        std::filesystem::remove_all(dir);
        emu->resetDrive("demo");
        emu->clearLog();
        QCOMPARE(openKept(), Text());  // no file yet: an empty start, nothing to say
        signIn();
        for (int i = 0; i < kRows; ++i)
            context->rows.append(
                {"", "k" + std::to_string(i), "",
                 emu->baseUrl() + "/share/link?shareid=" + std::to_string(910000 + i) + "&uk=" + kUk, ""});
        context->rows.setChecked(2, true);
        type("编辑框_百度云ID", q(kUk));
        type("编辑框_线程", q("1"));
        type("编辑框_转存开始", q("0"));
        type("编辑框_转存路径", QString());  // the drive's root

        // The keeper writes on its own while the list changes: no flush, no close.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(file).find("k29") != std::string::npos, kWaitMs);

        click("开始转存");
        // The row under way says so, and the status line under the list counts the run.
        QTRY_VERIFY_WITH_TIMEOUT(shown(context->transfer.progress().nextIndex - 1, 4) == q("转存中…"),
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(context->transfer.progress().successCount >= 5, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>("标签_状态")->text().startsWith(q("转存：")), kWaitMs);
        if (end == q("mid-run")) {
            closeWindow();  // the run goes on until the window's close ends it
            return expectTheNextStartGoesOn(-1);
        }
        click("开始转存");  // stops the run
        QVERIFY(transferIdle());
        const auto p = context->transfer.progress();
        QTRY_VERIFY_WITH_TIMEOUT(control<QLabel>("标签_状态")->text().startsWith(q("转存结束：")), kWaitMs);
        const QString line = control<QLabel>("标签_状态")->text();
        const QString counts = q("转存结束：") + QString::number(p.nextIndex) + q("/30 行 · 成功 ") +
                               QString::number(p.successCount) + q(" · 已存在 0 · 失败 0 · 已停止 ") +
                               QString::number(p.stoppedCount);
        QVERIFY2(line.startsWith(counts), qPrintable(line + q(" / ") + counts));
        QVERIFY(p.resumable);
        const int done = p.successCount;
        QVERIFY(done < kRows);
        std::string killed;
        if (end == q("killed")) {
            // What a kill leaves: the file the keeper wrote on its own once the stop was in.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    app::KeptSession kept;
                    std::string error;
                    if (!app::decodeSession(readAll(file), kept, error) || !kept.resume) return false;
                    int succeeded = 0;
                    for (const auto& row : kept.rows)
                        succeeded += row.state && row.state->end == platform::RowEnd::Succeeded;
                    return succeeded == done && kept.resume->finished.size() >= std::size_t(done);
                }(),
                kWaitMs);
            killed = readAll(file);
        }
        std::vector<QString> statuses;
        std::vector<QString> reasons;
        for (int r = 0; r < kRows; ++r) {
            statuses.push_back(shown(r, 4));
            reasons.push_back(shown(r, 4, Qt::ToolTipRole));
        }
        QCOMPARE(statuses[0], q("√转存成功"));
        const Text cookies = context->account.cookies();
        const Text token = context->account.bdstoken();
        closeWindow();  // the keeper writes the last changes as it goes
        if (!killed.empty()) std::ofstream(file, std::ios::binary | std::ios::trunc) << killed;

        // Nothing of the sign-in is in the file.
        const std::string kept = readAll(file);
        QVERIFY(!token.empty());
        QVERIFY(kept.find(toUtf8(token)) == std::string::npos);
        for (const Text& pair : splitText(cookies, "; ")) {
            const std::string value = toUtf8(pair.substr(pair.find('=') + 1));
            if (value.size() >= 6) QVERIFY2(kept.find(value) == std::string::npos, pair.c_str());
        }

        // The next start shows the same list, the same boxes, and goes on with the run.
        expectTheNextStartGoesOn(done, statuses, reasons);
    }

    // done: the rows the first run finished (-1 when it was cut off mid-run); statuses and
    // reasons: the rows' as they showed.
    void expectTheNextStartGoesOn(int done, const std::vector<QString>& statuses = {},
                                  const std::vector<QString>& reasons = {}) {
        QCOMPARE(openKept(), Text());
        QCOMPARE(rows(), kRows);
        for (int r = 0; r < kRows && !statuses.empty(); ++r) {
            QCOMPARE(shown(r, 4), statuses[static_cast<std::size_t>(r)]);
            QCOMPARE(shown(r, 4, Qt::ToolTipRole), reasons[static_cast<std::size_t>(r)]);
        }
        // A row under way when the program ended was stopped there.
        for (int r = 0; r < kRows; ++r) QVERIFY(shown(r, 4) != q("转存中…"));
        QCOMPARE(shown(2, 0, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(control<QLineEdit>("编辑框_百度云ID")->text(), q(kUk));
        QCOMPARE(control<QLineEdit>("编辑框_线程")->text(), q("1"));
        QVERIFY(context->transfer.progress().resumable);
        std::vector<QString> statusesAtStart;
        for (int r = 0; r < kRows; ++r) statusesAtStart.push_back(shown(r, 4));
        signIn();
        const int before = transfers();
        menu("继续上次转存");
        QTRY_VERIFY_WITH_TIMEOUT(context->transfer.state() != jobs::JobState::Idle ||
                                     context->transfer.progress().successCount > 0,
                                 kWaitMs);
        QVERIFY(transferIdle());
        // Only the rows the first run left undone went out again, and every share is in the
        // drive now, once (the row the stop cut short may have landed: it reads 文件已存在).
        const int finishedBefore =
            done >= 0 ? done
                      : int(std::count_if(statusesAtStart.begin(), statusesAtStart.end(),
                                          [](const QString& s) { return s == q("√转存成功"); }));
        const int sent = transfers() - before;
        if (done >= 0) {
            QCOMPARE(sent, kRows - finishedBefore);
        } else {
            // Closed mid-run: a row the worker finished after the last write, before the run
            // ended, goes once more and finds its file there.
            QVERIFY2(sent >= kRows - finishedBefore && sent <= kRows - finishedBefore + 2,
                     qPrintable(QString::number(sent) + q(" of ") + QString::number(kRows - finishedBefore)));
        }
        int files = 0;
        const json state = emu->state();
        for (const auto& [path, entry] : state["accounts"]["demo"]["drive"].items())
            files += path.ends_with(".txt");
        QCOMPARE(files, kRows);
        for (const platform::ShareRow& row : context->rows.snapshot()) {
            QVERIFY(row.state);
            QVERIFY2(row.state->inDrive(), toUtf8(row.cells[4]).c_str());
        }
    }

    void anUnreadableFileIsSetAside() {
        std::filesystem::create_directories(dir);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"rows\": [";
        const Text said = openKept();
        QVERIFY2(findText(said, "session.bad") > 0, toUtf8(said).c_str());
        QCOMPARE(rows(), 0);
        QVERIFY(std::filesystem::exists(dir / "session.bad"));
        QVERIFY(!std::filesystem::exists(file) || readAll(file).find("{\"rows\": [") != 0);
    }
};

QTEST_MAIN(KeptSessionWindowTest)
#include "kept_session_window_test.moc"
