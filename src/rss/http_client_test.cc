#include "rss/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rss/feed.h"
#include "support/support.h"

namespace rss {
namespace {

using testsupport::LocalServer;
using testsupport::Request;

TEST(ShouldBypassProxyTest, Rules) {
  struct Case {
    std::string host, no_proxy;
    bool want;
  };
  const Case cases[] = {
      // pieces are trimmed, empty ones skipped, ports on entries ignored
      {"alpha.test", " alpha.test , , beta.test:8080 ", true},
      {"beta.test", " alpha.test , , beta.test:8080 ", true},
      {"gamma.test", " alpha.test , , beta.test:8080 ", false},
      {"alpha.test", "\talpha.test\n", true},
      {"alpha.test", "alpha.test\u00a0", true},  // Unicode white space too
      // wildcard: a suffix, no dot required before it
      {"example.org", "*.example.org", true},
      {"a.b.example.org", "*.example.org", true},
      {"myexample.org", "*.example.org", true},
      {"example.org.test", "*.example.org", false},
      {"example.com", "*.example.org", false},
      {"anything.test", "*.", true},
      {"anything.test", "*.:3128", true},
      // nothing else is special
      {"anything.test", "*", false},
      {"*", "*", true},
      {"sub.example.org", ".example.org", false},
      {".example.org", ".example.org", true},
      // exact, case matters
      {"example.org", "Example.org", false},
      {"Example.org", "Example.org", true},
      // loopback
      {"localhost", "localhost", true},
      {"127.0.0.1", "localhost", true},
      {"::1", "localhost", true},
      {"127.0.0.2", "localhost", false},
      {"127.0.0.1", "LOCALHOST", false},
      {"LOCALHOST", "LOCALHOST", true},
      // an IPv6 entry is cut at its first colon and matches nothing
      {"::1", "::1", false},
      {"fe80::1", "[fe80::1]", false},
      // order: the first match wins, any match is enough
      {"beta.test", "alpha.test,beta.test", true},
      {"", "alpha.test", false},
      {"alpha.test", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shouldBypassProxy(c.host, c.no_proxy), c.want)
        << "host " << c.host << " no_proxy " << c.no_proxy;
  }
}

TEST(ConfigProxyRuleTest, ChoosesByEnabledSchemeAndBypass) {
  const std::string kHTTP = "http://plain.proxy:3128";
  const std::string kHTTPS = "http://secure.proxy:3129";
  struct Case {
    config::ProxyConfig proxy;
    std::string url;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{false, kHTTP, kHTTPS, ""}, "http://feeds.test/", std::nullopt},
      {{false, kHTTP, kHTTPS, ""}, "https://feeds.test/", std::nullopt},
      {{true, kHTTP, "", ""}, "http://feeds.test/", kHTTP},
      {{true, kHTTP, "", ""}, "https://feeds.test/", kHTTP},
      {{true, "", kHTTPS, ""}, "https://feeds.test/", kHTTPS},
      {{true, "", kHTTPS, ""}, "http://feeds.test/", std::nullopt},
      {{true, kHTTP, kHTTPS, ""}, "https://feeds.test/", kHTTPS},
      {{true, kHTTP, kHTTPS, ""}, "http://feeds.test/", kHTTP},
      {{true, "", "", ""}, "http://feeds.test/", std::nullopt},
      {{true, kHTTP, kHTTPS, "alpha.test, , beta.test:8080"},
       "http://beta.test:9000/",
       std::nullopt},
      {{true, kHTTP, kHTTPS, "localhost"}, "http://[::1]:8080/", std::nullopt},
      {{true, kHTTP, kHTTPS, "localhost"},
       "https://127.0.0.1:8443/",
       std::nullopt},
      {{true, kHTTP, kHTTPS, "localhost"}, "http://127.0.0.2/", kHTTP},
      // a value is handed on as written, even one that is not a URL
      {{true, "not a url", "", ""}, "http://feeds.test/", "not a url"},
  };
  for (const Case& c : cases) {
    auto rule = ConfigProxyRule(c.proxy);
    auto url = http::ParseUrl(c.url);
    ASSERT_THAT(url, IsOk());
    auto chosen = rule(*url);
    ASSERT_THAT(chosen, IsOk());
    EXPECT_EQ(*chosen, c.want)
        << c.url << " enabled=" << c.proxy.enabled << " http=" << c.proxy.http
        << " https=" << c.proxy.https << " no_proxy=" << c.proxy.no_proxy;
  }
}

// The recording proxy: a LocalServer that answers absolute-form requests.
class NewHTTPClientTest : public ::testing::Test {
 protected:
  NewHTTPClientTest() {
    proxy_.HandlePrefix("http://", [](const Request& r) {
      return testsupport::Response{
          200, feed("via proxy " + r.target), "application/xml", {}};
    });
    origin_.Serve("/feed", {200, feed("direct"), "application/xml", {}});
  }

  static std::string feed(const std::string& title) {
    return "<rss version=\"2.0\"><channel><item><title>" + title +
           "</title></item></channel></rss>";
  }

  void WriteConfig(const std::string& text) {
    home_.Write(".config/tidewell/config.yaml", text);
  }

  // The title of the one item fetched from `url` with a fresh client made
  // the way a program makes it: settings loaded, else none.
  std::string FetchTitle(const std::string& url) {
    auto settings = config::Load(config::ResolveFolders().ConfigPath());
    auto client = NewHTTPClient(settings ? &settings->proxy : nullptr);
    auto fetched = FetchFeed(*client, url);
    if (!fetched) return "error: " + fetched.error().message();
    return fetched->items.empty() ? "" : fetched->items[0].title;
  }

  testsupport::TempHome home_;
  LocalServer proxy_;
  LocalServer origin_;
};

TEST_F(NewHTTPClientTest, MissingConfigIsCreatedAndRequestsGoDirect) {
  ::setenv("HTTP_PROXY", proxy_.url().c_str(), 1);  // plays no part
  EXPECT_EQ(FetchTitle(origin_.url("/feed")), "direct");
  EXPECT_TRUE(home_.Exists(".config/tidewell/config.yaml"));
  EXPECT_TRUE(proxy_.requests().empty());
}

TEST_F(NewHTTPClientTest, ProxySectionApplies) {
  WriteConfig("proxy:\n    enabled: true\n    http: " + proxy_.url() +
              "\n    no_proxy: 127.0.0.1\n");
  EXPECT_EQ(FetchTitle("http://feeds.example.test/a"),
            "via proxy http://feeds.example.test/a");
  EXPECT_EQ(FetchTitle(origin_.url("/feed")), "direct");
  ASSERT_EQ(proxy_.requests().size(), 1u);
  EXPECT_EQ(proxy_.requests()[0].headers["user-agent"], "Tidewell/1.0");

  WriteConfig("proxy:\n    enabled: false\n    http: " + proxy_.url() + "\n");
  EXPECT_EQ(FetchTitle(origin_.url("/feed")), "direct");
  EXPECT_EQ(proxy_.requests().size(), 1u);
}

TEST_F(NewHTTPClientTest, RedirectHopsAskTheRuleAgain) {
  // The origin (bypassed) sends the fetch to a host that goes through the
  // proxy.
  origin_.Serve(
      "/moved",
      {301, "", "text/plain", {{"Location", "http://feeds.example.test/new"}}});
  WriteConfig("proxy:\n    enabled: true\n    http: " + proxy_.url() +
              "\n    no_proxy: 127.0.0.1\n");
  EXPECT_EQ(FetchTitle(origin_.url("/moved")),
            "via proxy http://feeds.example.test/new");
}

TEST_F(NewHTTPClientTest, BadProxyValueFailsOnlyRequestsThatUseIt) {
  WriteConfig(
      "proxy:\n    enabled: true\n    http: http://user:secret@proxy.test:bad\n"
      "    no_proxy: 127.0.0.1\n");
  EXPECT_EQ(
      FetchTitle("http://feeds.example.test/a"),
      "error: get \"http://feeds.example.test/a\": proxy: parse "
      "\"http://user:***@proxy.test:bad\": invalid port \":bad\" after host");
  EXPECT_EQ(FetchTitle(origin_.url("/feed")), "direct");
}

TEST_F(NewHTTPClientTest, UnreadableConfigFallsBackToEnvironment) {
  WriteConfig("proxy: [unclosed\n");
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {{"HTTP_PROXY", "http://feeds.example.test/upper"},
                        {"http_proxy", "http://feeds.example.test/lower"}};
  for (const Case& c : cases) {
    ::setenv(c.name, proxy_.url().c_str(), 1);
    EXPECT_EQ(FetchTitle(c.url), "via proxy " + c.url) << c.name;
    ::unsetenv(c.name);
  }
  ::setenv("HTTP_PROXY", "http://user:secret@proxy.test:bad", 1);
  EXPECT_EQ(
      FetchTitle("http://feeds.example.test/y"),
      "error: get \"http://feeds.example.test/y\": proxy: parse "
      "\"http://user:***@proxy.test:bad\": invalid port \":bad\" after host");
  // The malformed file is left as it was.
  EXPECT_EQ(home_.Read(".config/tidewell/config.yaml"), "proxy: [unclosed\n");
}

}  // namespace
}  // namespace rss
