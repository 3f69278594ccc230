// The road of a user of --demo, in the real main window (under Xvfb: the login window's
// browser is a real one), against the demo's own drive emulator as startDemo sets it up:
// fetch a demo user's shares, sign in, transfer ticked rows and then all, filter, export
// and import the URL list, transfer the imported links, and install the demo's update.
//
// The install ends the process, as it does in the program: the last step checks what the
// install left behind from inside the process end and exits with the verdict of every step.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/demo.h"
#include "app/login_browser.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "app/start_up.h"
#include "app/windows.h"
#include "net/cookie_text.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "session/login.h"
#include "support/forwarding_ui.h"
#include "support/web_script.h"
#include "text/encoding.h"
#include "update/update_flow.h"

using namespace tarv;
using platform::Window;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 30000;
const char* const kDemoUk = "1000000001";
// The shares of the demo user that the share pages list: all but the one without a share id.
constexpr int kListedShares = 44;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The screen of the program, with what leaves the process recorded: the default browser
// is not started, a started program runs to its end so its output can be read, and the
// end of the process hands over to the test first.
class RoadUi final : public testing::ForwardingUi {
  public:
    explicit RoadUi(platform::QtUi& screen) : ForwardingUi(screen) {}

    std::function<void(int code)> onExit;
    std::vector<std::string> openedUrls;
    struct Started {
        std::string program;
        bool ran = false;
        QString output;
    };
    std::vector<Started> started;

    bool openUrl(const Text& address) override {
        openedUrls.push_back(toUtf8(address));
        return true;
    }
    bool startProgram(const std::string& program, const std::vector<std::string>& arguments) override {
        QStringList args;
        for (const auto& a : arguments) args << QString::fromStdString(a);
        QProcess process;
        process.start(QString::fromStdString(program), args);
        Started s{program, process.waitForFinished(kWaitMs) && process.exitCode() == 0, {}};
        s.output = QString::fromUtf8(process.readAllStandardOutput());
        started.push_back(s);
        return s.ran;
    }
    [[noreturn]] void exitProcess(int code) override {
        if (onExit) onExit(code);
        std::fflush(nullptr);
        std::_Exit(code);
    }
};

}  // namespace

class UserRoadTest final : public QObject {
    Q_OBJECT

  private:
    platform::Settings settings_;
    std::unique_ptr<app::Demo> demo_;
    platform::QtUi screen_;
    RoadUi ui_{screen_};
    platform::QtCookieStore cookies_;
    std::unique_ptr<app::Context> context_;  // made once the demo has filled the settings
    app::Operations ops_;
    std::unique_ptr<app::MainWindow> window_;
    std::vector<QString> messages_;
    std::string saveAs_, openFrom_;
    fs::path scratch_;  // the test's own files
    QString folder_;    // the day's transfer folder, once signed in
    int failedSteps_ = 0;

    template <typename T>
    T* control(const char* name) {
        auto* found = window_->findChild<T*>(u(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    void click(const char* name) { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }
    void pickFromRowMenu(const char* entry) {
        for (QAction* a : window_->rowMenu()->actions())
            if (a->text() == u(entry)) return a->trigger();
        qFatal("no row menu entry %s", entry);
    }
    int rows() {
        window_->model()->catchUp();
        return window_->model()->rowCount();
    }
    QString cell(int row, int column) {
        window_->model()->catchUp();
        return window_->model()->index(row, column).data().toString();
    }
    int rowTitled(const char* title) {
        for (int r = 0; r < rows(); ++r)
            if (cell(r, 1) == u(title)) return r;
        return -1;
    }
    void tick(int row) {
        window_->model()->setData(window_->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    QString caption() { return window_->windowTitle(); }
    nlohmann::json driveOfDemo() {
        // Off the window's thread, which the program keeps free of requests.
        const Bytes body = std::async(std::launch::async, [this] {
                               return net::webRequest(fromUtf8(demo_->baseUrl() + "/__emulator/state"));
                           }).get();
        const auto state = nlohmann::json::parse(body, nullptr, false);
        return state.is_discarded() ? nlohmann::json() : state["accounts"]["demo"]["drive"];
    }
    std::set<std::string> filesInFolder() {
        std::set<std::string> names;
        const std::string prefix = "/" + folder_.toStdString() + "/";
        const nlohmann::json drive = driveOfDemo();
        for (const auto& [path, entry] : drive.items())
            if (path.starts_with(prefix) && !entry.value("isdir", false))
                names.insert(path.substr(prefix.size()));
        return names;
    }
    // Clicks 开始转存 and waits for the run to come back to idle.
    bool transferAll() {
        click("开始转存");
        return QTest::qWaitFor(
            [this] {
                return context_->transfer.state() == jobs::JobState::Idle &&
                       control<QAbstractButton>("开始转存")->text() == u("开始转存");
            },
            kWaitMs);
    }

  private Q_SLOTS:
    void initTestCase() {
        // As in the program: the window's thread never waits on the network.
        net::forbidRequestsOnThisThread();
        std::string error;
        demo_ = app::startDemo(settings_, error);
        QVERIFY2(demo_, error.c_str());
        // As start-up makes it: after the demo, whose choices its network takes.
        context_ = std::make_unique<app::Context>(ui_, cookies_, settings_);
        context_->update.setProgramPath(demo_->updateProgramPath());
        context_->update.setCacheDirectory(demo_->updateCacheFolder());
        net::initCurlLibrary();
        scratch_ = fs::temp_directory_path() /
                   ("tarvororav-road-" + std::to_string(QCoreApplication::applicationPid()));
        fs::create_directories(scratch_);

        screen_.answerWith(
            [this](const Text& message, int, const Text&) {
                messages_.push_back(QString::fromStdString(toUtf8(message)));
                return platform::mb::IdOk;
            },
            [this](const platform::FileDialog&, bool save) { return save ? saveAs_ : openFrom_; });
        ops_ = app::makeOperations(*context_);
        app::installWindows(screen_, ops_, settings_, cookies_);
        window_ = std::make_unique<app::MainWindow>(ops_, context_->rows,
                                                    app::mainCaption(settings_, demo_->baseUrl()),
                                                    QString::fromStdString(settings_.forumCaption));
        screen_.setWindow(Window::Main, window_.get());
        screen_.setListHooks(window_->listHooks());
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        if (QTest::currentTestFailed()) ++failedSteps_;
    }

    void cleanupTestCase() {
        QCOMPARE(net::forbiddenRequestCount(), 0);
        window_.reset();
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    void theDemoSaysWhatItIsAndLeadsToItsOwnPages() {
        QVERIFY(caption().contains(u("演示")));
        QVERIFY(caption().contains(QString::fromStdString(demo_->baseUrl())));
        const QString forum = control<QAbstractButton>("按钮7")->text();
        QVERIFY(!forum.isEmpty());
        click("按钮7");
        QCOMPARE(ui_.openedUrls.size(), std::size_t{1});
        QVERIFY(ui_.openedUrls[0].starts_with(demo_->baseUrl() + "/"));
        // The update goes into a folder of the demo's own, not over the program that runs.
        const fs::path running = QCoreApplication::applicationFilePath().toStdString();
        QVERIFY(fs::is_directory(context_->update.programDirectory()));
        QVERIFY(!fs::equivalent(context_->update.programDirectory(), running.parent_path()));
        QVERIFY(fs::is_empty(context_->update.programDirectory()));
    }

    void fetchesTheSharesOfADemoUser() {
        control<QLineEdit>("编辑框_百度云ID")->setText(u(kDemoUk));
        QCOMPARE(control<QLineEdit>("编辑框_线程")->text(), u("10"));
        click("开始获取");
        QVERIFY(QTest::qWaitFor(
            [this] {
                const auto p = context_->fetch.progress();
                return !p.probing && p.state == jobs::JobState::Idle &&
                       control<QAbstractButton>("开始获取")->text() == u("开始获取");
            },
            kWaitMs));
        QVERIFY2(caption().startsWith(u("总数量：45 总页数：3 正在获取页：")), qPrintable(caption()));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), kListedShares, kWaitMs);
        const QString link = QString::fromStdString(demo_->baseUrl()) + u("/share/link?shareid=");
        for (int r = 0; r < rows(); ++r) {
            QCOMPARE(cell(r, 0), QString::number(r + 1));
            QVERIFY(!cell(r, 1).isEmpty());
            QVERIFY(cell(r, 3).startsWith(link) && cell(r, 3).endsWith(u("&uk=") + u(kDemoUk)));
            QVERIFY(cell(r, 4).isEmpty());
        }
        QVERIFY(rowTitled("已删除的分享.zip") >= 0);
        QCOMPARE(rowTitled("没有编号的记录"), -1);
    }

    void signsInInTheLoginWindow() {
        messages_.clear();
        const QString before = u("rorav_") + QString::fromStdString(toUtf8(session::formatMonthDay(3)));
        bool pressed = false;
        QTimer::singleShot(0, this, [this, &pressed] {
            QWidget* login = screen_.window(Window::Login);
            auto* browser = login ? login->findChild<QWebEngineView*>(u("超文本浏览框1")) : nullptr;
            if (browser) pressed = signIn(login, browser);
            screen_.closeWindow(Window::Login);
        });
        click("按钮_登录");
        QVERIFY2(pressed, "the sign-in page did not answer");
        const QString after = u("rorav_") + QString::fromStdString(toUtf8(session::formatMonthDay(3)));

        QVERIFY(screen_.window(Window::Login) == nullptr);
        QCOMPARE(caption(), u("duzozi - 账号已登录"));
        folder_ = control<QLineEdit>("编辑框_转存路径")->text();
        QVERIFY2(folder_ == before || folder_ == after, qPrintable(folder_));
        QVERIFY(driveOfDemo().contains("/" + folder_.toStdString()));
        QCOMPARE(messages_.size(), std::size_t{1});
        QCOMPARE(messages_[0], u("恭喜你，登陆成功！\r\n创建转存路径成功，文件将保存在") + folder_ + u("！"));
    }

    void transfersTheTickedRowsThenAll() {
        const int first = rowTitled("纪录片 第1集.mp4");
        const int second = rowTitled("达·芬奇密码.mp4");
        QVERIFY(first >= 0 && second >= 0);
        tick(first);
        tick(second);
        pickFromRowMenu("转存选中文件到我的网盘");
        QTRY_VERIFY_WITH_TIMEOUT(!cell(first, 4).isEmpty() && !cell(second, 4).isEmpty(), kWaitMs);
        QCOMPARE(cell(first, 4), u("√转存成功"));
        QCOMPARE(cell(second, 4), u("√转存成功"));
        QCOMPARE(filesInFolder(), (std::set<std::string>{"纪录片 第1集.mp4", "达·芬奇密码.mp4"}));
        for (int r = 0; r < rows(); ++r)
            if (r != first && r != second) QVERIFY(cell(r, 4).isEmpty());

        QVERIFY(transferAll());
        QTRY_COMPARE_WITH_TIMEOUT(caption(), u("总转存数：44 已转存到：44 成功：41 失败：3"), kWaitMs);
        const int deleted = rowTitled("已删除的分享.zip");
        for (int r = 0; r < rows(); ++r) {
            const QString expected = r == deleted                  ? u("×转存错误")
                                     : (r == first || r == second) ? u("×文件已存在")
                                                                   : u("√转存成功");
            QCOMPARE(cell(r, 4), expected);
        }
        QCOMPARE(filesInFolder().size(), std::size_t{kListedShares - 1});
        QVERIFY(filesInFolder().contains("导演剪辑版.mkv"));
    }

    void filtersDownToTheFailedRow() {
        messages_.clear();
        click("开始筛选");
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), std::size_t{1}, kWaitMs);
        QCOMPARE(messages_[0], u("如果只有个别错误，请试试1线程转存"));
        QCOMPARE(cell(0, 0), u("1"));
        QCOMPARE(cell(0, 1), u("已删除的分享.zip"));
        QCOMPARE(cell(0, 4), u("×转存错误"));
    }

    void exportsAndImportsTheUrlList() {
        const fs::path exported = scratch_ / "left.txt";
        saveAs_ = exported.string();
        const QString link = cell(0, 3);
        pickFromRowMenu("导出URL");
        const QByteArray expected = link.toUtf8() + "\r\n";
        QTRY_COMPARE_WITH_TIMEOUT(QByteArray::fromStdString(readAll(exported)), expected, kWaitMs);

        // A list from elsewhere: a password link in the form it is copied in, an open
        // short link already transferred, and the exported line.
        const fs::path list = scratch_ / "list.txt";
        {
            std::ofstream out(list, std::ios::binary);
            out << fromUtf8("链接: " + demo_->baseUrl() + "/s/1AbCdEf 密码: ab12") << "\r\n"
                << demo_->baseUrl() << "/s/1OpEnLk\r\n"
                << readAll(exported);
        }
        openFrom_ = list.string();
        pickFromRowMenu("导入URL");
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 3, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(cell(2, 3), link, kWaitMs);
        QCOMPARE(cell(0, 3),
                 u("链接: ") + QString::fromStdString(demo_->baseUrl()) + u("/s/1AbCdEf 密码: ab12"));
        QCOMPARE(control<QLineEdit>("编辑框_线程")->text(), u("1"));
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(cell(r, 0), QString::number(r + 1));
            QVERIFY(cell(r, 1).isEmpty() && cell(r, 4).isEmpty());
        }

        QVERIFY(transferAll());
        QTRY_COMPARE_WITH_TIMEOUT(caption(), u("总转存数：3 已转存到：3 成功：1 失败：2"), kWaitMs);
        QCOMPARE(cell(0, 4), u("√转存成功"));
        QCOMPARE(cell(1, 4), u("×文件已存在"));
        QCOMPARE(cell(2, 4), u("×转存错误"));
        QVERIFY(filesInFolder().contains("加密资源.rar"));
    }

    // Last: the install ends the process.
    void installsTheDemoUpdateBesideItselfNotOverTheRunningProgram() {
        const fs::path directory = context_->update.programDirectory();
        const fs::path running = QCoreApplication::applicationFilePath().toStdString();
        // The demo's stand-in for the build the update replaces, under the name it keeps.
        const fs::path installed = context_->update.programPath();
        { std::ofstream(installed) << "old build\n"; }
        fs::permissions(installed, fs::perms::owner_all);
        QStringList seen;
        ui_.onExit = [&, this](int code) {
            QStringList faults;
            if (code != 0) faults << QStringLiteral("exit code %1").arg(code);
            if (!fs::exists(running)) faults << u("the running test program was deleted");
            if (readAll(installed) == "old build\n") faults << u("the replaced build is still there");
            if (!fs::is_regular_file(installed)) faults << u("no new build in the demo's folder");
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(directory, error))
                if (entry.path() != installed)
                    faults << u("left in bin/: ") + QString::fromStdString(entry.path().string());
            if (ui_.started.size() != 1 || ui_.started[0].program != installed.string() ||
                !ui_.started[0].ran || !ui_.started[0].output.contains(u("demo update")))
                faults << u("the new build was not started");
            if (!fs::is_empty(context_->update.cacheDirectory(), error))
                faults << u("the download was left in the cache");
            for (const QString& s : seen) std::fprintf(stderr, "seen: %s\n", qPrintable(s));
            for (const QString& f : faults) std::fprintf(stderr, "FAIL! install: %s\n", qPrintable(f));
            std::fprintf(stderr, "%d earlier step(s) failed; the install %s\n", failedSteps_,
                         faults.isEmpty() ? "checks passed" : "checks failed");
            std::fflush(nullptr);
            // As the program's own end would: the demo's scratch folder goes with what the
            // install put there.
            demo_->removeScratchFolder();
            std::error_code ignored;
            fs::remove_all(scratch_, ignored);
            std::_Exit(faults.isEmpty() && failedSteps_ == 0 ? 0 : 1);
        };

        bool closed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&, this] {
            QWidget* updateWindow = screen_.window(Window::Update);
            if (!updateWindow || closed) return;
            closed = true;
            poll.stop();
            const bool complete = QTest::qWaitFor(
                [this] {
                    return screen_.value(Window::Update, "进度条1") == 10000 &&
                           toUtf8(screen_.text(Window::Update, "标签3")) == "已完成：100%";
                },
                kWaitMs);
            seen << u("notes: ") + QString::fromStdString(toUtf8(screen_.text(Window::Update, "编辑框1")))
                 << u("bar: ") + QString::number(screen_.value(Window::Update, "进度条1"))
                 << u("done: ") + QString::fromStdString(toUtf8(screen_.text(Window::Update, "标签3")));
            if (complete) {
                auto* close = updateWindow->findChild<QAbstractButton*>(u("按钮2"));
                if (close) QTest::mouseClick(close, Qt::LeftButton);
            }
            screen_.closeWindow(Window::Update);
        });
        poll.start(20);
        click("按钮6");
        QVERIFY(QTest::qWaitFor([&] { return closed && !screen_.window(Window::Update); }, kWaitMs));
        // A close while the build is still being checked leaves the install to the thread that
        // checks it, which ends the process (through onExit) once the build is in place.
        QTest::qWait(kWaitMs);
        // Reaching here means the update window closed without the install ending the process.
        for (const QString& s : seen) qWarning("%s", qPrintable(s));
        QVERIFY(fs::exists(running));
        QFAIL("the update window closed without installing the new build");
    }

  private:
    // Signs in as the demo account inside the browser and presses 确定已登录.
    bool signIn(QWidget* login, QWebEngineView* browser) {
        auto run = [browser](const QString& script) {
            return tarv::testing::runScript(browser, script, kWaitMs);
        };
        // The page takes input once its form answers a script.
        if (!QTest::qWaitFor([&] { return run(u("!!document.getElementById('username')")) == u("true"); },
                             kWaitMs))
            return false;
        run(
            u("document.getElementById('username').value = 'demo';"
              "document.getElementById('password').value = 'demo123';"
              "document.getElementById('submit').click(); true"));
        if (!QTest::qWaitFor([&] { return browser->url().path() == u("/disk/home"); }, kWaitMs)) return false;
        // Only once the browser's sign-in cookie has reached the program's store.
        if (!QTest::qWaitFor(
                [&] {
                    return net::readBrowserCookies(cookies_, session::driveStoreAddress(settings_))
                               .find("BDUSS=") != Text::npos;
                },
                kWaitMs))
            return false;
        const std::size_t told = messages_.size();
        QTest::mouseClick(login->findChild<QAbstractButton*>(u("按钮1")), Qt::LeftButton);
        // The check runs on a task; it ends with its message, then closes the window.
        return QTest::qWaitFor([&] { return messages_.size() > told && !login->isVisible(); }, kWaitMs);
    }
};

int main(int argc, char** argv) {
    app::prepareWebEngine();
    QApplication application(argc, argv);
    app::setUpApplication();
    UserRoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "user_road_test.moc"
