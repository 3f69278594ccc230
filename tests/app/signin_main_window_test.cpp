// The user's road to a signed-in account: the main window's 按钮_登录, a real sign-in in
// the login window's browser against the emulated drive, 确定已登录, and what the main
// window and the drive show afterwards.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <ctime>
#include <functional>
#include <memory>

#include "app/context.h"
#include "app/login_browser.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/windows.h"
#include "emulator.h"
#include "net/cookie_text.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "session/account.h"
#include "session/login.h"
#include "support/web_script.h"
#include "update/update_flow.h"

using namespace tarv;
using platform::Window;

namespace {

// Builds the program's main window, operations, Ui and cookie store around one Context, then
// clicks the real buttons while a timer answers the message boxes. The login window is modal, so
// the click that opens it returns only after it closes, and the steps inside it are queued
// beforehand by inLoginWindow. All of this is set up once and shared by the test functions, which
// run in the order of their declaration. The second relies on the sign-in and the folder left by
// the first, and the third on the sign-in alone.
constexpr int kWaitMs = 20000;

QString u(const char* s) {
    return QString::fromUtf8(s);
}

QString runScript(QWebEngineView* view, const QString& script) {
    return tarv::testing::runScript(view, script, kWaitMs);
}

// The page is ready for input once its form answers a script.
bool waitForSignInForm(QWebEngineView* view) {
    // Tries up to 400 times with 50 ms between tries. The script's result comes back as text, so
    // it is compared with the word true; a page without the field answers false.
    for (int i = 0; i < kWaitMs / 50; ++i) {
        if (runScript(view, QStringLiteral("!!document.getElementById('username')")) ==
            QStringLiteral("true"))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// A copy of what a message box showed, kept because the box is gone by the time a test looks at
// it.
struct Shown {
    QString title, text;
    QMessageBox::Icon icon;
    Qt::WindowModality modality;
};

}  // namespace

class SigninMainWindowTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        // As in the program: the window's thread never waits on the network.
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
        drive_ = emulator::DriveEmulator::start(emulator::demoScenario());
        // Puts the demo account's drive back to its starting state, so that the first sign-in has
        // to create its folder.
        drive_->resetDrive("demo");
        settings_.driveBase = drive_->baseUrl();
        // The order follows the dependencies: the operations work on the context, the windows are
        // made from the operations, and ui_ can be given the main window and its list hooks only
        // once that window exists.
        ops_ = app::makeOperations(context_);
        app::installWindows(ui_, ops_, settings_, cookies_);
        window_ = std::make_unique<app::MainWindow>(ops_, context_.rows, u("Tarvororav"), QString());
        ui_.setWindow(Window::Main, window_.get());
        ui_.setListHooks(window_->listHooks());
        window_->show();

        // Every message box is answered with OK once it shows, and remembered.
        connect(&answerer_, &QTimer::timeout, this, [this] {
            // The login window is modal too. The cast gives null for it, so only message boxes are
            // answered.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // Recorded before the click, while the box still holds its texts.
            shown_.push_back({box->windowTitle(), box->text(), box->icon(), box->windowModality()});
            box->button(QMessageBox::Ok)->click();
        });
        // The timer also fires inside the event loop that a modal box runs, so a box can be
        // answered while the code that opened it is still waiting.
        answerer_.start(20);
    }

    void cleanupTestCase() {
        // Looked at once at the end, so it covers the requests of all the tests above. One made on
        // the window's own thread would show up here.
        QCOMPARE(net::forbiddenRequestCount(), 0);
        answerer_.stop();
        window_.reset();
        drive_.reset();
    }

    void aPressBeforeSigningInKeepsTheWindowThenTheSignInSucceeds() {
        const QString folder = u("rorav_") + QString::fromStdString(session::formatMonthDay(3));
        inLoginWindow([&](QWidget* login, QWebEngineView* browser) {
            QVERIFY(waitForSignInForm(browser));
            QCOMPARE(browser->url().toString(), QString::fromStdString(drive_->baseUrl() + "/"));

            pressConfirm(login);
            QCOMPARE(shown_.size(), std::size_t{1});
            QCOMPARE(shown_[0].text, u("登陆失败，请重新登陆！"));
            // The same pointer as before the press shows that the window stayed open, and was not
            // closed and opened anew.
            QVERIFY(ui_.window(Window::Login) == login);
            QVERIFY(login->isVisible());

            runScript(browser, QStringLiteral("document.getElementById('username').value = 'demo';"
                                              "document.getElementById('password').value = 'demo123';"
                                              "document.getElementById('submit').click(); true"));
            // The drive's page shows that the site accepted the sign-in. The cookies may reach the
            // store later, so they get their own wait; a press before that could end like the
            // first one.
            QTRY_VERIFY_WITH_TIMEOUT(browser->url().path() == QStringLiteral("/disk/home"), kWaitMs);
            // The browser's cookies reach the store as it reports them.
            QTRY_VERIFY_WITH_TIMEOUT(
                net::readBrowserCookies(cookies_, session::driveStoreAddress(settings_)).find("BDUSS=") !=
                    Text::npos,
                kWaitMs);
            pressConfirm(login);
        });

        QVERIFY(ui_.window(Window::Login) == nullptr);
        QCOMPARE(window_->windowTitle(), u("duzozi - 账号已登录"));
        QCOMPARE(window_->findChild<QLineEdit*>(u("编辑框_转存路径"))->text(), folder);
        QVERIFY(drive_->state()["accounts"]["demo"]["drive"].contains("/" + folder.toStdString()));
        // Both presses count: entry 0 is the refusal from before the sign-in, entry 1 the success.
        QCOMPARE(shown_.size(), std::size_t{2});
        QCOMPARE(shown_[1].text,
                 u("恭喜你，登陆成功！\r\n创建转存路径成功，文件将保存在") + folder + u("！"));
        for (const Shown& s : shown_) {
            QCOMPARE(s.title, u("信息："));
            QCOMPARE(s.icon, QMessageBox::Information);
            // The refusal and the success must look alike: the same caption and icon, and both
            // blocking the whole application.
            QCOMPARE(s.modality, Qt::ApplicationModal);
        }
        QVERIFY(context_.account.signedIn());
    }

    void theSignInOutlivesItsWindowAndTheFolderIsFoundAgain() {
        // shown_ outlives the test functions, so it is emptied for the counts and indexes below to
        // start at 0.
        shown_.clear();
        const QString folder = u("rorav_") + QString::fromStdString(session::formatMonthDay(3));
        // Emptied so that the name found at the end must have been filled in by this sign-in and
        // is not left over from the last one.
        window_->findChild<QLineEdit*>(u("编辑框_转存路径"))->clear();
        inLoginWindow([&](QWidget* login, QWebEngineView* browser) {
            QVERIFY(waitForSignInForm(browser));  // back at the start page, still signed in
            pressConfirm(login);
        });
        QCOMPARE(shown_.size(), std::size_t{1});
        // The sentence about creating the folder is absent here: the drive was not reset, so the
        // folder from the first test is found.
        QCOMPARE(shown_[0].text, u("恭喜你，登陆成功！\r\n文件将保存在") + folder + u("！"));
        QCOMPARE(window_->findChild<QLineEdit*>(u("编辑框_转存路径"))->text(), folder);
    }

    void aFailedCreateLeavesApps() {
        shown_.clear();
        // The folder has to be gone first. If it were still there, the sign-in would find it as in
        // the test above, and the failing create request would never be made.
        drive_->resetDrive("demo");
        drive_->setFault("/api/create", "500");
        inLoginWindow([&](QWidget* login, QWebEngineView* browser) {
            QVERIFY(waitForSignInForm(browser));
            pressConfirm(login);
        });
        // An empty fault lifts the 500 set above, so that it does not outlast this test.
        drive_->setFault("/api/create", "");
        QCOMPARE(shown_.size(), std::size_t{1});
        QCOMPARE(shown_[0].text, u("恭喜你，登陆成功！\r\n创建转存路径失败，请自行创建文件夹！"));
        // The sign-in itself still counts as a success. Only the folder falls back, from the dated
        // rorav_ name to apps.
        QCOMPARE(window_->findChild<QLineEdit*>(u("编辑框_转存路径"))->text(), u("apps"));
        QVERIFY(ui_.window(Window::Login) == nullptr);
    }

  private:
    // Clicks 按钮_登录 and runs drive inside the modal login window; the window is closed
    // afterwards whatever drive did, so a failing step cannot leave the test waiting.
    void inLoginWindow(const std::function<void(QWidget*, QWebEngineView*)>& drive) {
        // Queued before the click at the end, because that click does not return while the login
        // window is open. The zero timer fires in the modal window's event loop, when the window
        // can be found. drive is captured by copy.
        QTimer::singleShot(0, this, [this, drive] {
            QWidget* login = ui_.window(Window::Login);
            auto* browser = login ? login->findChild<QWebEngineView*>(u("超文本浏览框1")) : nullptr;
            if (login && browser)
                drive(login, browser);
            else
                QFAIL("no login window with its browser");
            ui_.closeWindow(Window::Login);
        });
        QTest::mouseClick(window_->findChild<QAbstractButton*>(u("按钮_登录")), Qt::LeftButton);
    }

    void pressConfirm(QWidget* login) {
        // Taken before the click, so the wait below is for exactly one box more, however many came
        // before.
        const std::size_t before = shown_.size();
        QTest::mouseClick(login->findChild<QAbstractButton*>(u("按钮1")), Qt::LeftButton);
        // The check runs on a task; its message is answered once it shows.
        QTRY_VERIFY_WITH_TIMEOUT(shown_.size() == before + 1, kWaitMs);
    }

    std::unique_ptr<emulator::DriveEmulator> drive_;
    platform::Settings settings_;
    platform::QtUi ui_;
    platform::QtCookieStore cookies_;
    // Built from the three members above, so it must stay below them. ops_ and window_ follow and
    // are destroyed first, while the context they work on still exists.
    app::Context context_{ui_, cookies_, settings_};
    app::Operations ops_;
    std::unique_ptr<app::MainWindow> window_;
    QTimer answerer_;
    std::vector<Shown> shown_;
};

int main(int argc, char** argv) {
    // As WebEngine demands, this comes before the application object.
    app::prepareWebEngine();
    QApplication application(argc, argv);
    SigninMainWindowTest test;
    // qExec returns the number of failed tests, so the process ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "signin_main_window_test.moc"
