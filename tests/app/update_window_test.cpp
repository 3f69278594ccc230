// The online update as the user meets it: the real main window and update window over the
// program's own wiring, against the drive emulator's update site, with the program installed
// in a scratch prefix (bin/tarvororav) and the user's cache in a scratch XDG_CACHE_HOME.
//
// An install ends the process, as it does in the program. The cases that install run in a
// child process (this executable again, told which case): it checks what it saw as the
// process ends and exits with the verdict; the parent then looks at the prefix and the cache.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/windows.h"
#include "emulator.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "support/forwarding_ui.h"
#include "support/no_cookies.h"
#include "text/encoding.h"
#include "update/update_flow.h"

using namespace tarv;
using nlohmann::json;
using platform::Window;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 60000;
const std::string kOldBuild = "#!/bin/sh\necho old build\n";
// Started, it leaves the name it was started by beside itself.
const std::string kNewBuild =
    "#!/bin/sh\necho \"started $(basename \"$0\")\" > \"$(dirname \"$0\")/marker.txt\"\n";

QString u(const char* s) {
    return QString::fromUtf8(s);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> listTree(const fs::path& root) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
        names.insert(fs::relative(entry.path(), root).string());
    return names;
}

// The build of the emulator's update site: named otherwise than the installed program.
// slow: padded to a mebibyte and sent four kibibytes every 20 ms, so that the download
// takes seconds.
json updateBuild(const std::string& signature, bool slow) {
    json files = {{{"name", "Tarvororav-0.2.0"}, {"text", kNewBuild}, {"mode", "755"}},
                  {{"name", "README.txt"}, {"text", "Tarvororav 0.2.0\n"}}};
    json build = {{"number", "3"},
                  {"name", "Tarvororav-0.2.0"},
                  {"notes", "转存更快了。"},
                  {"signature", signature},
                  {"files", files}};
    if (slow) {
        build["files"].push_back({{"name", "padding.bin"}, {"text", std::string(1 << 20, 'p')}});
        build["pieceSize"] = 4096;
        build["pieceDelayMs"] = 20;
    }
    return build;
}

// A user whose shares the fetch reads, for a fetch that runs while the update installs.
json scenario() {
    return {{"users",
             {{{"uk", "1001"},
               {"name", "a"},
               {"shares", {{{"shareid", "1"}, {"title", "x"}, {"path", "/x.txt"}}}}}}},
            {"update", updateBuild("valid", false)}};
}

// The screen of the program with what leaves the process in the test's hands: a started
// program runs to its end, and the end of the process hands over to the test first.
class ProcessUi final : public testing::ForwardingUi {
  public:
    explicit ProcessUi(platform::QtUi& screen) : ForwardingUi(screen) {}

    std::function<void(int code)> onExit;
    std::vector<std::string> started;

    bool openUrl(const Text&) override { return true; }
    bool startProgram(const std::string& program, const std::vector<std::string>&) override {
        started.push_back(program);
        QProcess process;
        process.start(QString::fromStdString(program), {});
        return process.waitForFinished(kWaitMs) && process.exitCode() == 0;
    }
    [[noreturn]] void exitProcess(int code) override {
        if (onExit) onExit(code);
        std::fprintf(stderr, "FAIL! the program ended (exit code %d) where it should have run on\n", code);
        std::fflush(nullptr);
        std::_Exit(3);
    }
};

// The running program: the emulator, the settings pointed at it, the wiring, the main window.
// The program is installed in root/bin, the cache is root/cache (XDG_CACHE_HOME).
class Program {
  public:
    explicit Program(const fs::path& root) : root_(root) {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((root / "cache").string()));
        emulator = emulator::DriveEmulator::start(scenario());
        settings.driveBase = emulator->baseUrl();
        settings.updateBase = emulator->baseUrl();
        settings.publisherKey = emulator->publisherPublicKey();
        screen.answerWith(
            [this](const Text& message, int flags, const Text&) {
                messages.push_back(QString::fromStdString(toUtf8(message)));
                if ((flags & 0xF) != platform::mb::YesNo) return platform::mb::IdOk;
                ++questions;
                return answerYes ? platform::mb::IdYes : platform::mb::IdNo;
            },
            [](const platform::FileDialog&, bool) { return std::string(); });
        context = std::make_unique<app::Context>(ui, cookies, settings);
        context->update.setProgramPath(program());
        ops = app::makeOperations(*context);
        app::installWindows(screen, ops, settings, loginCookies);
        window = std::make_unique<app::MainWindow>(ops, context->rows, u("Tarvororav"), QString());
        screen.setWindow(Window::Main, window.get());
        screen.setListHooks(window->listHooks());
        window->show();
    }
    ~Program() {
        window.reset();
        context.reset();
    }

    fs::path program() const { return root_ / "bin" / "tarvororav"; }
    fs::path cache() const { return root_ / "cache" / "tarvororav"; }

    void click(const char* name) {
        QTest::mouseClick(window->findChild<QAbstractButton*>(u(name)), Qt::LeftButton);
    }
    int bar() { return screen.value(Window::Update, "进度条1"); }
    QString notes() { return QString::fromStdString(toUtf8(screen.text(Window::Update, "编辑框1"))); }
    bool requested(const std::string& target) const {
        for (const auto& r : emulator->log())
            if (r.target == target) return true;
        return false;
    }

    // Clicks 检测最新 and, once the update window is open, hands it to use, from inside the
    // window's own event loop. True when the window came and has closed again.
    bool throughTheUpdateWindow(const std::function<void(QWidget*)>& use) {
        bool opened = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
            QWidget* updateWindow = screen.window(Window::Update);
            if (!updateWindow || opened) return;
            opened = true;
            poll.stop();
            use(updateWindow);
        });
        poll.start(10);
        click("按钮6");
        return QTest::qWaitFor([&] { return opened && !screen.window(Window::Update); }, kWaitMs);
    }

    std::unique_ptr<emulator::DriveEmulator> emulator;
    platform::Settings settings;
    platform::QtUi screen;
    ProcessUi ui{screen};
    tarv::testing::NoCookies cookies;
    platform::QtCookieStore loginCookies;  // the login window's, which no case opens
    std::unique_ptr<app::Context> context;
    app::Operations ops;
    std::unique_ptr<app::MainWindow> window;
    std::vector<QString> messages;
    int questions = 0;
    bool answerYes = true;

  private:
    fs::path root_;
};

// A prefix with the old build in bin/.
void installOldBuild(const fs::path& root) {
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin" / "tarvororav", std::ios::binary) << kOldBuild;
    fs::permissions(root / "bin" / "tarvororav", fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec | fs::perms::others_read |
                                                     fs::perms::others_exec);
}

// The child's side: an install while a fetch runs, answered yes or no. Ends the process.
int installWhileAFetchRuns(bool yes, const fs::path& root) {
    net::forbidRequestsOnThisThread();
    net::initCurlLibrary();
    Program p(root);
    p.answerYes = yes;
    QStringList faults;
    auto fault = [&](const QString& what) { faults << what; };
    auto verdict = [&] {
        for (const QString& m : p.messages) std::fprintf(stderr, "message: %s\n", qPrintable(m));
        for (const QString& f : faults) std::fprintf(stderr, "FAIL! %s\n", qPrintable(f));
        std::fflush(nullptr);
        return faults.isEmpty() ? 0 : 1;
    };
    auto installedAndGone = [&] {
        if (readAll(p.program()) != kNewBuild) fault(u("bin/tarvororav is not the new build"));
        if (!listTree(p.cache()).empty()) fault(u("the download is still in the cache"));
        if (p.questions != 1)
            fault(u("asked %1 questions, not one").arg(p.questions));
        else if (!p.messages.back().contains(u("正在进行的获取分享会中断")))
            fault(u("the question does not name the fetch: ") + p.messages.back());
    };

    // The fetch's first page never comes, so the fetch runs for as long as the test does.
    p.emulator->setFault("/wap/share/home", "stall");
    p.window->findChild<QLineEdit*>(u("编辑框_百度云ID"))->setText(u("1001"));
    p.click("开始获取");
    if (!QTest::qWaitFor([&] { return p.context->fetch.stateWithCheck() != jobs::JobState::Idle; }, kWaitMs))
        fault(u("the fetch did not start"));

    p.ui.onExit = [&](int code) {
        if (code != 0) fault(u("exit code %1").arg(code));
        installedAndGone();
        if (yes) {
            if (p.ui.started != std::vector<std::string>{p.program().string()})
                fault(u("the new build was not started as bin/tarvororav"));
            if (readAll(p.program().parent_path() / "marker.txt") != "started tarvororav\n")
                fault(u("the new build did not run under its old name"));
        } else {
            if (!p.ui.started.empty()) fault(u("the program was started again after its window closed"));
            if (listTree(p.program().parent_path()) != std::set<std::string>{"tarvororav"})
                fault(u("bin/ holds more than the program"));
        }
        std::_Exit(verdict());
    };
    const bool closed = p.throughTheUpdateWindow([&](QWidget* window) {
        if (!QTest::qWaitFor([&] { return p.bar() == 10000; }, kWaitMs))
            fault(u("the download did not complete"));
        QTest::mouseClick(window->findChild<QAbstractButton*>(u("按钮2")), Qt::LeftButton);
    });
    if (!closed) fault(u("the update window did not close"));
    // The window may close while the signature is still checked; the thread checking it asks.
    const bool waiting = QTest::qWaitFor([&] { return p.context->update.installWaiting(); }, kWaitMs);
    if (yes) {
        fault(u("the install did not end the program"));
        return verdict();
    }
    // Not now: the program runs on, the fetch too, the old build in place, the new one waiting.
    if (!waiting) fault(u("no install waits for the main window"));
    if (p.questions != 1) fault(u("asked %1 questions, not one").arg(p.questions));
    if (p.context->fetch.stateWithCheck() == jobs::JobState::Idle) fault(u("the fetch stopped"));
    if (readAll(p.program()) != kOldBuild)
        fault(u("the old build was replaced before the main window closed"));
    if (listTree(p.cache()).empty()) fault(u("the download is gone before the install"));
    if (!p.ui.started.empty()) fault(u("a program was started"));
    p.window->close();
    fault(u("closing the main window did not end the program"));
    return verdict();
}

}  // namespace

class UpdateWindowTest final : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> scratch;
    fs::path root;

  private Q_SLOTS:
    void initTestCase() {
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
    }
    void init() {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        root = scratch->path().toStdString();
        installOldBuild(root);
    }
    void cleanup() { scratch.reset(); }
    void cleanupTestCase() { QCOMPARE(net::forbiddenRequestCount(), 0); }

    // The window closed before its build is ready: the download stops, its files go, nothing
    // is installed and the program runs on, also when the window before it closed after a
    // complete download of a build that was refused.
    void closingBeforeTheBuildIsReadyCancels_data() {
        QTest::addColumn<bool>("escape");  // else the close box
        QTest::addColumn<bool>("refusedFirst");
        QTest::addColumn<bool>("midDownload");  // else while the signature is on its way
        QTest::newRow("Escape mid-download after a refused build") << true << true << true;
        QTest::newRow("the close box mid-download") << false << false << true;
        QTest::newRow("Escape while the signature comes") << true << false << false;
        QTest::newRow("the close box while the signature comes, after a refused build")
            << false << true << false;
    }
    void closingBeforeTheBuildIsReadyCancels() {
        QFETCH(bool, escape);
        QFETCH(bool, refusedFirst);
        QFETCH(bool, midDownload);
        Program p(root);
        if (refusedFirst) {
            p.emulator->setUpdate(updateBuild("wrong", false));
            QVERIFY(p.throughTheUpdateWindow([&](QWidget* window) {
                QVERIFY(QTest::qWaitFor([&] { return p.notes().contains(u("签名不正确")); }, kWaitMs));
                QCOMPARE(p.bar(), 10000);
                QTest::mouseClick(window->findChild<QAbstractButton*>(u("按钮2")), Qt::LeftButton);
            }));
            QVERIFY(p.context->update.closedComplete());
            QVERIFY(QTest::qWaitFor([&] { return !p.context->update.downloading(); }, kWaitMs));
        }
        p.emulator->setUpdate(updateBuild("valid", midDownload));
        if (!midDownload) p.emulator->setFault("/download/Tarvororav-0.2.0.rar.sig", "stall");
        p.emulator->clearLog();
        int barWhenClosed = -1;
        QVERIFY(p.throughTheUpdateWindow([&](QWidget* window) {
            if (midDownload)
                QVERIFY(QTest::qWaitFor([&] { return p.bar() > 0; }, kWaitMs));
            else
                QVERIFY(QTest::qWaitFor([&] { return p.requested("/download/Tarvororav-0.2.0.rar.sig"); },
                                        kWaitMs));
            barWhenClosed = p.bar();
            if (escape)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                window->close();
        }));
        QVERIFY(!p.context->update.closedComplete());
        QVERIFY(QTest::qWaitFor([&] { return !p.context->update.downloading(); }, kWaitMs));
        if (midDownload) {
            QVERIFY(barWhenClosed < 10000);
            QVERIFY(!p.requested("/download/Tarvororav-0.2.0.rar.sig"));
        }
        QVERIFY(p.messages.empty());
        QVERIFY(p.ui.started.empty());
        QCOMPARE(readAll(p.program()), kOldBuild);
        QCOMPARE(listTree(root / "bin"), std::set<std::string>{"tarvororav"});
        QCOMPARE(listTree(p.cache()), std::set<std::string>{});
        QVERIFY(!p.context->update.installWaiting());
    }

    // An install would end the program while a fetch runs: it asks first. 是 installs and
    // starts the new build; 否 leaves the program running until its main window closes, then
    // installs without starting it again. Either way bin/tarvororav is the new build.
    void anInstallWhileAFetchRunsAsksFirst_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("是 installs and restarts") << u("yes");
        QTest::newRow("否 waits for the main window to close") << u("no");
    }
    void anInstallWhileAFetchRunsAsksFirst() {
        QFETCH(QString, answer);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {u("--install-child"), answer, QString::fromStdString(root.string())});
        QVERIFY(child.waitForFinished(2 * kWaitMs));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        const bool yes = answer == u("yes");
        QCOMPARE(readAll(root / "bin" / "tarvororav"), kNewBuild);
        QCOMPARE(listTree(root / "bin"), yes ? (std::set<std::string>{"marker.txt", "tarvororav"})
                                             : std::set<std::string>{"tarvororav"});
        QCOMPARE(fs::status(root / "bin" / "tarvororav").permissions(),
                 fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec);
        QCOMPARE(listTree(root / "cache" / "tarvororav"), std::set<std::string>{});
    }
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--install-child")
        return installWhileAFetchRuns(std::string(argv[2]) == "yes", argv[3]);
    UpdateWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "update_window_test.moc"
