#include "app/login_browser.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "platform/qt_cookie_store.h"
#include "platform/settings.h"

namespace tarv::app {

void prepareWebEngine() {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void bridgeCookieStores(QWebEngineCookieStore& browser, platform::QtCookieStore& store) {
    for (const QNetworkCookie& cookie : store.cookieList()) browser.setCookie(cookie);

    QObject::connect(&browser, &QWebEngineCookieStore::cookieAdded, &store,
                     [&store](const QNetworkCookie& cookie) { store.insertFromBrowser(cookie); });
    QObject::connect(&browser, &QWebEngineCookieStore::cookieRemoved, &store,
                     [&store](const QNetworkCookie& cookie) { store.removeFromBrowser(cookie); });
    // The program writes from worker threads; these calls are queued to the thread of
    // the browser's store and arrive there in the order the writes were made.
    QObject::connect(&store, &platform::QtCookieStore::programCookieSet, &browser,
                     [&browser](const QNetworkCookie& cookie) { browser.setCookie(cookie); });
    QObject::connect(&store, &platform::QtCookieStore::programCookieRemoved, &browser,
                     [&browser](const QNetworkCookie& cookie) { browser.deleteCookie(cookie); });
}

QWebEngineProfile& loginProfile(platform::QtCookieStore& store) {
    // One profile for the process, kept in this static: the cookies of a sign-in live in the
    // profile, and they must outlive the login window, which is built anew each time it opens
    // and takes them up again. The application owns it, so it outlives every login window and
    // goes before WebEngine shuts down. Its bridge holds the store (QObject connections, which
    // end when the store goes); the program owns the store.
    static QWebEngineProfile* profile = [&store] {
        // A profile without a storage name is off the record.
        auto* made = new QWebEngineProfile(QCoreApplication::instance());
        bridgeCookieStores(*made->cookieStore(), store);
        return made;
    }();
    return *profile;
}

QWidget* createLoginBrowser(QWidget* parent, const platform::Settings& settings,
                            platform::QtCookieStore& store) {
    auto* view = new QWebEngineView(parent);
    view->setObjectName(QStringLiteral("超文本浏览框1"));
    auto* page = new QWebEnginePage(&loginProfile(store), view);
    view->setPage(page);
    // A link that asks for a new window opens here instead: the sign-in pages' pop-ups
    // stay inside the login window.
    QObject::connect(page, &QWebEnginePage::newWindowRequested, view,
                     [view](QWebEngineNewWindowRequest& request) { view->setUrl(request.requestedUrl()); });
    view->setUrl(QUrl(QString::fromStdString(settings.driveBase + "/")));
    return view;
}

}  // namespace tarv::app
