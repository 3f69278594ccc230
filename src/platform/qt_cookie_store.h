#pragma once

#include <mutex>

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include "net/cookie_store.h"

namespace tarv::platform {

// The program's cookie store: a cookie jar with the browser's matching rules
// (host-only and domain cookies, path, Secure only for https, expiry), shared by
// the login browser and the program's requests. Safe to use from any thread.
//
// Two sides write to it. The login browser feeds its changes in through
// insertFromBrowser/removeFromBrowser (and the QNetworkCookieJar operations);
// those are not announced, so mirroring them back cannot loop. The program's own
// writes (setCookie) are announced by programCookieSet/programCookieRemoved, so
// the browser side can mirror them; the signals may come from worker threads.
class QtCookieStore final : public QNetworkCookieJar, public net::CookieStore {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtCookieStore)

  public:
    explicit QtCookieStore(QObject* parent = nullptr);
    ~QtCookieStore() override;

    Text scriptCookies(const Text& url) override;
    Text allCookies(const Text& url) override;
    void setCookie(const Text& url, const Text& name, const Text& data) override;

    // Every cookie held, in the order stored.
    QList<QNetworkCookie> cookieList() const;

    // A cookie the browser stored or changed, with the domain as the browser
    // keeps it (".example.com" for a domain cookie, the bare host for a host-only one).
    void insertFromBrowser(const QNetworkCookie& cookie);
    // A cookie the browser removed; name, domain and path identify it.
    void removeFromBrowser(const QNetworkCookie& cookie);

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

  Q_SIGNALS:
    // setCookie stored this cookie, or replaced the one with its name, domain and path.
    void programCookieSet(const QNetworkCookie& cookie);
    // setCookie removed this cookie with an expired write.
    void programCookieRemoved(const QNetworkCookie& cookie);

  private:
    Text cookieText(const Text& url, bool withHttpOnly) const;

    // Recursive: the jar's own operations call each other through the virtuals.
    // A standard mutex rather than Qt's, so thread checkers see the ordering.
    mutable std::recursive_mutex mutex_;
};

}  // namespace tarv::platform
