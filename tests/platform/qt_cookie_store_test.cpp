#include "platform/qt_cookie_store.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QDateTime>
#include <QObject>
#include <QUrl>

#include "net/cookie_text.h"

namespace tarv::platform {
namespace {

QNetworkCookie browserCookie(const char* name, const char* value, const char* domain,
                             const char* path = "/") {
    QNetworkCookie cookie(name, value);
    cookie.setDomain(QString::fromLatin1(domain));
    cookie.setPath(QString::fromLatin1(path));
    return cookie;
}

class QtCookieStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QObject::connect(&store, &QtCookieStore::programCookieSet, &store,
                         [this](const QNetworkCookie& cookie) { set.push_back(cookie); });
        QObject::connect(&store, &QtCookieStore::programCookieRemoved, &store,
                         [this](const QNetworkCookie& cookie) { removed.push_back(cookie); });
    }

    QtCookieStore store;
    std::vector<QNetworkCookie> set;
    std::vector<QNetworkCookie> removed;
};

TEST_F(QtCookieStoreTest, HostOnlyAndDomainCookies) {
    store.setCookie("http://pan.example.com/", "host", "1; path=/");
    store.setCookie("http://pan.example.com/", "dom", "2; path=/; domain=example.com");
    EXPECT_EQ(store.allCookies("http://pan.example.com/"), "host=1; dom=2");
    EXPECT_EQ(store.allCookies("http://www.example.com/"), "dom=2");
    EXPECT_EQ(store.allCookies("http://example.com/"), "dom=2");
    EXPECT_EQ(store.allCookies("http://sub.pan.example.com/"), "dom=2");
    EXPECT_EQ(store.allCookies("http://other.org/"), "");
    // A domain the page does not belong to is refused, as a browser refuses it.
    store.setCookie("http://pan.example.com/", "evil", "3; domain=other.org");
    EXPECT_EQ(store.allCookies("http://other.org/"), "");
}

TEST_F(QtCookieStoreTest, HttpOnlySecureAndPath) {
    store.insertFromBrowser([] {
        QNetworkCookie c = browserCookie("BDUSS", "secret", "pan.example.com");
        c.setHttpOnly(true);
        return c;
    }());
    store.insertFromBrowser([] {
        QNetworkCookie c = browserCookie("S", "s", ".example.com");
        c.setSecure(true);
        return c;
    }());
    store.insertFromBrowser(browserCookie("plain", "p", "pan.example.com"));
    store.insertFromBrowser(browserCookie("deep", "d", "pan.example.com", "/disk"));

    EXPECT_EQ(store.scriptCookies("http://pan.example.com/"), "plain=p");
    EXPECT_EQ(store.allCookies("http://pan.example.com/"), "BDUSS=secret; plain=p");
    EXPECT_EQ(store.allCookies("https://pan.example.com/"), "BDUSS=secret; S=s; plain=p");
    EXPECT_EQ(store.allCookies("http://pan.example.com/disk/home"), "deep=d; BDUSS=secret; plain=p");
    EXPECT_EQ(net::readBrowserCookies(store, "pan.example.com/"), "BDUSS=secret; plain=p");
    EXPECT_EQ(net::readBrowserCookies(store, "https://pan.example.com"), "BDUSS=secret; S=s; plain=p");
    // The browser's own changes are not announced back to it.
    EXPECT_TRUE(set.empty());
}

TEST_F(QtCookieStoreTest, ExpiredWritesRemove) {
    store.setCookie("http://pan.example.com/", "a", "1; path=/");
    store.setCookie("http://pan.example.com/", "a", "2; path=/");  // replaces, same name, domain and path
    EXPECT_EQ(store.allCookies("http://pan.example.com/"), "a=2");
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.back().value(), "2");
    EXPECT_EQ(set.back().domain(), QStringLiteral("pan.example.com"));

    store.setCookie("http://pan.example.com/", "a", "deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/;");
    EXPECT_EQ(store.allCookies("http://pan.example.com/"), "");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].name(), "a");
    EXPECT_EQ(removed[0].domain(), QStringLiteral("pan.example.com"));

    // Removing what is not there announces nothing.
    store.setCookie("http://pan.example.com/", "a", "deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/;");
    EXPECT_EQ(removed.size(), 1u);
}

TEST_F(QtCookieStoreTest, ClearBrowserCookiesEmptiesHostAndParentDomain) {
    QNetworkCookie login = browserCookie("BDUSS", "x", ".example.com");
    login.setHttpOnly(true);
    login.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    store.insertFromBrowser(login);
    store.insertFromBrowser(browserCookie("PANPSC", "y", "pan.example.com"));
    store.insertFromBrowser(browserCookie("keep", "z", "other.org"));

    net::clearBrowserCookies(store, "pan.example.com/");
    EXPECT_EQ(net::readBrowserCookies(store, "pan.example.com/"), "");
    ASSERT_EQ(store.cookieList().size(), 1);
    EXPECT_EQ(store.cookieList().front().name(), "keep");
    EXPECT_EQ(removed.size(), 2u);
}

TEST_F(QtCookieStoreTest, BrowserRemovalAndThreads) {
    store.insertFromBrowser(browserCookie("a", "1", "pan.example.com"));
    store.removeFromBrowser(browserCookie("a", "ignored", "pan.example.com"));
    EXPECT_TRUE(store.cookieList().isEmpty());

    // Writers and readers from several threads at once; the store stays whole.
    QtCookieStore shared;
    std::vector<std::thread> threads;
    std::atomic<int> badReads{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string name = "c" + std::to_string(t);
                shared.setCookie("http://pan.example.com/", name, std::to_string(i) + "; path=/");
                const Text all = shared.allCookies("http://pan.example.com/");
                if (all.find(name + "=") == Text::npos) ++badReads;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(shared.cookieList().size(), 6);
}

}  // namespace
}  // namespace tarv::platform
