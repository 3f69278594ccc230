// The login window's browser against the emulated drive: a real sign-in inside
// WebEngine, its cookies in the program's store and back.
#include <QApplication>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

#include "app/login_browser.h"
#include "emulator.h"
#include "net/cookie_text.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/settings.h"
#include "session/login.h"
#include "support/web_script.h"

using namespace tarv;

namespace {

// Signs in to the emulated drive through page scripts in the view made by createLoginBrowser, and
// checks that cookies pass both ways between the program's store and the browser profile tied to
// it. Qt Test runs the functions in the order of their declaration on one object, so the store and
// the profile carry over from one to the next. Loads, cookies and scripts finish through the event
// loop, so the tests wait with the loop running, up to 20000 ms at a time.
constexpr int kWaitMs = 20000;

// The spy is created here, so only a load that finishes after this call counts. Call it before the
// event loop has run since the load began; after a finished load it would wait the full time and
// return false. The signal's argument tells whether the load succeeded.
bool waitForLoad(QWebEngineView* view) {
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    return loaded.wait(kWaitMs) && loaded.last().at(0).toBool();
}

QString runScript(QWebEngineView* view, const QString& script) {
    return tarv::testing::runScript(view, script, kWaitMs);
}

// Waits until the store's text for address satisfies pred (cookies reach it as signals).
template <typename Pred>
bool waitForCookies(platform::QtCookieStore& store, const Text& address, Pred pred) {
    // 20000 / 50 gives 400 rounds of reading the store and then letting events run for 50 ms.
    for (int i = 0; i < kWaitMs / 50; ++i) {
        if (pred(net::readBrowserCookies(store, address))) return true;
        QTest::qWait(50);
    }
    // Reads once more, because the last wait may have brought the cookie in.
    return pred(net::readBrowserCookies(store, address));
}

}  // namespace

class SigninBrowserTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        net::initCurlLibrary();
        drive_ = emulator::DriveEmulator::start(emulator::demoScenario());
        // The address comes from the running emulator, so it is copied into the settings here,
        // before a test creates a browser from them.
        settings_.driveBase = drive_->baseUrl();
    }

    void cleanupTestCase() { drive_.reset(); }

    void startsAtTheDriveStartPageOffTheRecord() {
        std::unique_ptr<QWidget> window(new QWidget);
        auto* view = qobject_cast<QWebEngineView*>(app::createLoginBrowser(window.get(), settings_, store_));
        QVERIFY(view);
        QCOMPARE(view->objectName(), QStringLiteral("超文本浏览框1"));
        QVERIFY(view->page()->profile()->isOffTheRecord());
        // Compares the addresses of the profiles. The cookie tests spy on loginProfile(store_),
        // which tells them something only if the view uses that very object.
        QCOMPARE(view->page()->profile(), &app::loginProfile(store_));
        QVERIFY(waitForLoad(view));
        QCOMPARE(view->url().toString(), QString::fromStdString(drive_->baseUrl() + "/"));
    }

    void signInReachesTheStoreAndClearingReachesTheBrowser() {
        std::unique_ptr<QWidget> window(new QWidget);
        auto* view = qobject_cast<QWebEngineView*>(app::createLoginBrowser(window.get(), settings_, store_));
        window->show();
        QVERIFY(waitForLoad(view));

        // Set up before the click, so the load that the form starts cannot be missed.
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        runScript(view, QStringLiteral("document.getElementById('username').value = 'demo';"
                                       "document.getElementById('password').value = 'demo123';"
                                       "document.getElementById('submit').click(); true"));
        QVERIFY(loaded.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == QStringLiteral("/disk/home"), kWaitMs);

        const Text address = session::driveStoreAddress(settings_);
        // Takes the value the emulator holds for the account, so the wait below proves that this
        // session arrived and not just some cookie named BDUSS.
        const std::string bduss = drive_->state()["accounts"]["demo"]["BDUSS"].get<std::string>();
        QVERIFY(waitForCookies(store_, address, [&](const Text& c) {
            return c.find("BDUSS=" + bduss) != Text::npos && c.find("STOKEN=") != Text::npos;
        }));
        // HttpOnly cookies are in the full answer only.
        QVERIFY(store_.scriptCookies(net::storeUrlOf(address)).find("BDUSS") == Text::npos);

        // What the transfer does before each share: the browser loses the cookies as well,
        // so its drive page no longer knows the account.
        QSignalSpy removed(app::loginProfile(store_).cookieStore(), &QWebEngineCookieStore::cookieRemoved);
        net::clearBrowserCookies(store_, address);
        // The store must be empty at once, while the browser drops its cookies later and reports
        // each one by a signal. Hence a plain check here and a timed wait for the removals.
        QVERIFY(net::readBrowserCookies(store_, address).empty());
        QTRY_VERIFY_WITH_TIMEOUT(removed.count() >= 5, kWaitMs);
        view->setUrl(QUrl(QString::fromStdString(drive_->baseUrl() + "/disk/home")));
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == QStringLiteral("/"), kWaitMs);
        // Read again after the page has loaded, since a cookie still held or newly received by the
        // browser would have come back into the store.
        QVERIFY(net::readBrowserCookies(store_, address).empty());
    }

    void theProgramsCookiesReachTheBrowser() {
        QSignalSpy added(app::loginProfile(store_).cookieStore(), &QWebEngineCookieStore::cookieAdded);
        // The value carries its attributes along. The browser must split them off, so that the
        // page sees FROMPROGRAM=v1 without the path.
        store_.setCookie(drive_->baseUrl() + "/", "FROMPROGRAM", "v1; path=/");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Looks through all the signals, because cookies other than this one may be
                // reported as well.
                for (const QList<QVariant>& args : added)
                    if (args.at(0).value<QNetworkCookie>().name() == "FROMPROGRAM") return true;
                return false;
            }(),
            kWaitMs);
        std::unique_ptr<QWidget> window(new QWidget);
        auto* view = qobject_cast<QWebEngineView*>(app::createLoginBrowser(window.get(), settings_, store_));
        QVERIFY(waitForLoad(view));
        // An exact match, so the earlier functions must leave no other cookie that scripts can
        // read. The sign-in test meets this by clearing the store.
        QCOMPARE(runScript(view, QStringLiteral("document.cookie")), QStringLiteral("FROMPROGRAM=v1"));
        // An expiry date in the past is how a cookie is deleted. The page must then see no cookie
        // at all.
        store_.setCookie(drive_->baseUrl() + "/", "FROMPROGRAM",
                         "deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/;");
        QTRY_COMPARE_WITH_TIMEOUT(runScript(view, QStringLiteral("document.cookie")), QString(), kWaitMs);
    }

    void aNewWindowOpensInTheSameView() {
        std::unique_ptr<QWidget> window(new QWidget);
        auto* view = qobject_cast<QWebEngineView*>(app::createLoginBrowser(window.get(), settings_, store_));
        window->show();
        QVERIFY(waitForLoad(view));
        const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
        // The trailing true makes the script's result a plain value instead of the window object
        // that window.open returns.
        runScript(view, QStringLiteral("window.open('/share/home?uk=1', '_blank'); true"));
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path() == QStringLiteral("/share/home"), kWaitMs);
        QCOMPARE(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
    }

  private:
    std::unique_ptr<emulator::DriveEmulator> drive_;
    platform::Settings settings_;
    platform::QtCookieStore store_;
};

int main(int argc, char** argv) {
    // Qt WebEngine has to be set up before the application object exists, so this call stays
    // first.
    app::prepareWebEngine();
    QApplication application(argc, argv);
    // Declared after the application and so destroyed before it, together with the cookie store it
    // holds.
    SigninBrowserTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "signin_browser_test.moc"
