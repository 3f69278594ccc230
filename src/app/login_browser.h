#pragma once

class QWidget;
class QWebEngineCookieStore;
class QWebEngineProfile;

namespace tarv::platform {
class QtCookieStore;
struct Settings;
}  // namespace tarv::platform

namespace tarv::app {

// Before the QApplication: WebEngine's sandbox cannot start for root, so it is switched
// off then, and only then. Also asks for the shared GL contexts WebEngine wants.
void prepareWebEngine();

// The browser profile of the login window: off the record (nothing written to disk),
// made on the first call and kept until the application goes, so a sign-in survives the
// window. Its cookie store is bridged to the program's cookie store, the store of that first
// call, whose cookies the login browser's then mirror in both directions.
QWebEngineProfile& loginProfile(platform::QtCookieStore& store);

// The login window's 超文本浏览框1: a browser on loginProfile(store) at the drive's start
// page; a page's request for a new window opens in the same view.
QWidget* createLoginBrowser(QWidget* parent, const platform::Settings& settings,
                            platform::QtCookieStore& store);

// Mirrors browser and store into each other from now on: the browser's additions and
// removals reach store (HttpOnly cookies too), the program's writes to store reach the
// browser. Cookies the store already holds are copied into the browser first.
void bridgeCookieStores(QWebEngineCookieStore& browser, platform::QtCookieStore& store);

}  // namespace tarv::app
