#include "platform/qt_cookie_store.h"

#include <mutex>
#include <vector>

#include <QDateTime>
#include <QUrl>

namespace tarv::platform {

namespace {

QUrl urlOf(const Text& url) {
    return QUrl(QString::fromLatin1(url.data(), static_cast<qsizetype>(url.size())));
}

bool isExpired(const QNetworkCookie& cookie) {
    return !cookie.isSessionCookie() && cookie.expirationDate() < QDateTime::currentDateTimeUtc();
}

}  // namespace

QtCookieStore::QtCookieStore(QObject* parent) : QNetworkCookieJar(parent) {}

QtCookieStore::~QtCookieStore() = default;

Text QtCookieStore::cookieText(const Text& url, bool withHttpOnly) const {
    Text text;
    // The text is built under the lock, so no cookie shared with the jar's list
    // outlives it on this thread.
    std::lock_guard lock(mutex_);
    // A transfer clears the drive's cookies before every share, so after the first one the
    // jar is mostly empty: no address to parse then.
    if (QNetworkCookieJar::allCookies().isEmpty()) return text;
    const QUrl target = urlOf(url);
    for (const QNetworkCookie& cookie : QNetworkCookieJar::cookiesForUrl(target)) {
        if (cookie.isHttpOnly() && !withHttpOnly) continue;
        if (!text.empty()) text += "; ";
        text += cookie.name().toStdString() + "=" + cookie.value().toStdString();
    }
    return text;
}

Text QtCookieStore::scriptCookies(const Text& url) {
    return cookieText(url, false);
}

Text QtCookieStore::allCookies(const Text& url) {
    return cookieText(url, true);
}

void QtCookieStore::setCookie(const Text& url, const Text& name, const Text& data) {
    const QUrl target = urlOf(url);
    const Text line = name + "=" + data;
    std::vector<QNetworkCookie> stored;
    std::vector<QNetworkCookie> removed;
    {
        std::lock_guard lock(mutex_);
        for (QNetworkCookie cookie :
             QNetworkCookie::parseCookies(QByteArray(line.data(), static_cast<qsizetype>(line.size())))) {
            cookie.normalize(target);
            if (!validateCookie(cookie, target)) continue;
            if (isExpired(cookie)) {
                if (QNetworkCookieJar::deleteCookie(cookie)) removed.push_back(cookie);
            } else {
                QNetworkCookieJar::insertCookie(cookie);
                stored.push_back(cookie);
            }
        }
    }
    // Announced after the lock is left: a receiver may call back into the store.
    for (const QNetworkCookie& cookie : stored) Q_EMIT programCookieSet(cookie);
    for (const QNetworkCookie& cookie : removed) Q_EMIT programCookieRemoved(cookie);
}

QList<QNetworkCookie> QtCookieStore::cookieList() const {
    std::lock_guard lock(mutex_);
    return QNetworkCookieJar::allCookies();
}

void QtCookieStore::insertFromBrowser(const QNetworkCookie& cookie) {
    insertCookie(cookie);
}

void QtCookieStore::removeFromBrowser(const QNetworkCookie& cookie) {
    deleteCookie(cookie);
}

QList<QNetworkCookie> QtCookieStore::cookiesForUrl(const QUrl& url) const {
    std::lock_guard lock(mutex_);
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool QtCookieStore::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) {
    std::lock_guard lock(mutex_);
    return QNetworkCookieJar::setCookiesFromUrl(cookies, url);
}

bool QtCookieStore::insertCookie(const QNetworkCookie& cookie) {
    std::lock_guard lock(mutex_);
    return QNetworkCookieJar::insertCookie(cookie);
}

bool QtCookieStore::updateCookie(const QNetworkCookie& cookie) {
    std::lock_guard lock(mutex_);
    return QNetworkCookieJar::updateCookie(cookie);
}

bool QtCookieStore::deleteCookie(const QNetworkCookie& cookie) {
    std::lock_guard lock(mutex_);
    return QNetworkCookieJar::deleteCookie(cookie);
}

}  // namespace tarv::platform
