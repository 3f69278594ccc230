#include "net/cookie_text.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tarv::net {
namespace {

TEST(MergeCookieTexts, Table) {
    const Text failed(3000, ' ');  // what a failed read of the old store left behind
    const std::tuple<Text, Text, Text> cases[] = {
        {"a=1; b=2", "b=2; c=3; a=1", "b=2; c=3; a=1"},
        {"x=1", failed, "x=1"},
        {failed, failed, ""},
        {"", "", ""},
        {"", "sid=deleted; a=1", "a=1"},
        {"", "sid=deletedX; a=1", "sid=deletedX; a=1"},
        {"", "k=1; k=2", "k=1; k=2"},
        {"", "k=1; k=1", "k=1"},
        {"a=b c", "", "a=bc"},
        {"p=plain", "p=full", "p=full"},  // the HttpOnly-inclusive answer wins by name
        {"Name=1", "name=2", "name=2; Name=1"},
        {"a=1;b=2;", "", "a=1; b=2"},
        {"x=deleted; y=1", "", "y=1"},
    };
    for (const auto& [plain, full, merged] : cases)
        EXPECT_EQ(mergeCookieTexts(plain, full), merged) << "plain '" << plain << "' full '" << full << "'";
}

TEST(CookieNameOf, Table) {
    const std::pair<Text, Text> cases[] = {
        {"BDUSS=abc", "BDUSS"}, {" sid = 1", "sid"}, {"flag", "flag"}, {"a=b=c", "a"}, {"", ""}, {"=v", ""},
    };
    for (const auto& [pair, name] : cases) EXPECT_EQ(cookieNameOf(pair), name) << pair;
}

TEST(CookieDomainOf, Table) {
    const std::pair<Text, Text> cases[] = {
        {"pan.example.com/", "example.com"},
        {"example.com/", "example.com"},
        {"http://intranet:8080/x", "intranet"},
        {"PAN.Example.COM", "example.com"},
        {"https://pan.example.com:8443/disk/home", "example.com"},
        {"http://a.b.example.com", "example.com"},
        {"127.0.0.1:8080/", "0.1"},
        {"www.example.com:81/", "example.com"},
    };
    for (const auto& [address, domain] : cases) EXPECT_EQ(cookieDomainOf(address), domain) << address;
}

TEST(StoreUrlOf, BareAddressGetsHttpSchemedOneIsKept) {
    EXPECT_EQ(storeUrlOf("pan.example.com/"), "http://pan.example.com/");
    EXPECT_EQ(storeUrlOf("https://pan.example.com"), "https://pan.example.com");
    EXPECT_EQ(storeUrlOf("HTTP://127.0.0.1:8080"), "HTTP://127.0.0.1:8080");
}

// Answers from fixed texts and records every write.
class ScriptedStore final : public CookieStore {
  public:
    std::map<Text, Text> plain;
    std::map<Text, Text> full;
    std::vector<Text> asked;
    std::vector<std::tuple<Text, Text, Text>> writes;

    Text scriptCookies(const Text& url) override {
        asked.push_back(url);
        return plain[url];
    }
    Text allCookies(const Text& url) override {
        asked.push_back(url);
        return full[url];
    }
    void setCookie(const Text& url, const Text& name, const Text& data) override {
        writes.emplace_back(url, name, data);
    }
};

TEST(ReadBrowserCookies, MergesBothReadsOfTheStore) {
    ScriptedStore store;
    store.plain["http://pan.example.com/"] = "a=1; b=2";
    store.full["http://pan.example.com/"] = "BDUSS=x y; a=1";
    EXPECT_EQ(readBrowserCookies(store, "pan.example.com/"), "BDUSS=xy; a=1; b=2");
    EXPECT_EQ(store.asked, (std::vector<Text>{"http://pan.example.com/", "http://pan.example.com/"}));

    store.full["https://pan.example.com"] = "S=secure";
    EXPECT_EQ(readBrowserCookies(store, "https://pan.example.com"), "S=secure");
}

TEST(ClearBrowserCookies, WritesTwoExpiriesPerCookie) {
    ScriptedStore store;
    store.full["http://pan.example.com/"] = "a=1; BDUSS=x";
    clearBrowserCookies(store, "pan.example.com/");
    const Text expired = "deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/;";
    const Text withDomain = expired + " domain=example.com";
    const std::vector<std::tuple<Text, Text, Text>> expected = {
        {"http://pan.example.com/", "a", expired},
        {"http://pan.example.com/", "a", withDomain},
        {"http://pan.example.com/", "BDUSS", expired},
        {"http://pan.example.com/", "BDUSS", withDomain},
    };
    EXPECT_EQ(store.writes, expected);
}

TEST(ClearBrowserCookies, NoCookiesMeansReadsButNoWrites) {
    ScriptedStore store;
    clearBrowserCookies(store, "pan.example.com/");
    EXPECT_EQ(store.asked.size(), 2u);
    EXPECT_TRUE(store.writes.empty());
}

TEST(OneCookieEach, EachNameOnceAndTheHostsOwnValueBeforeTheDomains) {
    struct Case {
        const char* cookies;
        const char* domain;
        const char* kept;
    };
    const Case cases[] = {
        {"A=1; B=2", "", "A=1; B=2"},
        {"A=1; STOKEN=x; B=2; STOKEN=y", "", "A=1; STOKEN=x; B=2"},
        // The value the parent domain holds is not the host's: the other one is kept, in place.
        {"A=1; STOKEN=domain; B=2; STOKEN=host", "STOKEN=domain", "A=1; STOKEN=host; B=2"},
        {"STOKEN=host; STOKEN=domain", "STOKEN=domain", "STOKEN=host"},
        {"STOKEN=a; STOKEN=b", "STOKEN=a; STOKEN=b", "STOKEN=a"},
        {" A=1 ;; A=1", "", "A=1"},
        {"", "STOKEN=x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(oneCookieEach(c.cookies, c.domain), Text(c.kept)) << c.cookies;
}

}  // namespace
}  // namespace tarv::net
