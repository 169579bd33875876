#include "http/client.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace http {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testsupport::LocalServer;
using testsupport::Request;
using testsupport::TempHome;

TEST(ParseUrlTest, Accepts) {
  struct Case {
    std::string text, scheme, user, password, host, port, path, host_port;
  };
  const Case cases[] = {
      {"http://news.example.org/feed?x=1", "http", "", "", "news.example.org",
       "", "/feed?x=1", "news.example.org"},
      {"HTTPS://news.example.org:8443", "https", "", "", "news.example.org",
       "8443", "", "news.example.org:8443"},
      {"http://[::1]:8080/a", "http", "", "", "::1", "8080", "/a",
       "[::1]:8080"},
      {"http://[fe80::1]", "http", "", "", "fe80::1", "", "", "[fe80::1]"},
      {"http://al%40ice:p%3Ass@proxy.test:3128", "http", "al@ice", "p:ss",
       "proxy.test", "3128", "", "proxy.test:3128"},
      {"socks5h://127.0.0.1:1080", "socks5h", "", "", "127.0.0.1", "1080", "",
       "127.0.0.1:1080"},
      {"http://host:/x", "http", "", "", "host", "", "/x", "host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    ASSERT_THAT(url, IsOk());
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->HostPort(), c.host_port);
  }
}

TEST(ParseUrlTest, RejectsWithRedactedMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"proxy.example:3128",
       "parse \"proxy.example:3128\": missing \"//\" after the scheme"},
      {"://proxy", "parse \"://proxy\": missing protocol scheme"},
      {"no-colon-at-all", "parse \"no-colon-at-all\": missing protocol scheme"},
      {"http://proxy:port",
       "parse \"http://proxy:port\": invalid port \":port\" after host"},
      {"http://user:secret@proxy:99999",
       "parse \"http://user:***@proxy:99999\": invalid port \":99999\" after "
       "host"},
      {"http://a b/",
       "parse \"http://a b/\": invalid character \" \" in host name"},
      {"http://pro\nxy/",
       "parse \"http://pro\nxy/\": invalid control character in URL"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http:///feed", "parse \"http:///feed\": missing host"},
      {"http://u:%zz@h/",
       "parse \"http://u:***@h/\": invalid URL escape \"%zz\""},
      {"ht tp://h/",
       "parse \"ht tp://h/\": first path segment in URL cannot contain colon"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_THAT(ParseUrl(text), HasError(message)) << text;
  }
}

// Subscriptions take http and https addresses alone.
TEST(CheckFeedUrlTest, AcceptsHttpAndHttpsOnly) {
  for (const char* ok : {"http://example.com/feed", "HTTPS://Example.com",
                         "http://127.0.0.1:8080/rss?x=1"}) {
    EXPECT_THAT(CheckFeedUrl(ok), IsOk()) << ok;
  }
  for (const std::string bad :
       {"file:///etc/passwd", "javascript:alert(1)", "data:text/xml,<rss/>",
        "ftp://example.com/feed", "/feed.xml", "example.com/feed", "http://",
        "https://user:secret@/x", ""}) {
    SCOPED_TRACE(bad);
    base::Status refused = CheckFeedUrl(bad);
    EXPECT_THAT(refused,
                HasError("url must be an absolute http or https URL, not \"" +
                         RedactUrl(bad) + "\""));
    EXPECT_TRUE(refused.error().Is(base::ErrorKind::kInvalid));
  }
  EXPECT_THAT(CheckFeedUrl("ftp://u:secret@example.com/"),
              HasError("url must be an absolute http or https URL, not "
                       "\"ftp://u:***@example.com/\""));
}

TEST(UrlHelpersTest, RedactEscapesStatusText) {
  EXPECT_EQ(RedactUrl("http://user:secret@proxy:3128/x@y"),
            "http://user:***@proxy:3128/x@y");
  EXPECT_EQ(RedactUrl("http://user@proxy:3128"), "http://user@proxy:3128");
  EXPECT_EQ(RedactUrl("user:pw@proxy"), "user:***@proxy");
  EXPECT_EQ(RedactUrl("http://proxy/?a=b:c@d"), "http://proxy/?a=b:c@d");
  EXPECT_EQ(ParseUrl("http://u:pw@h:1/p")->Redacted(), "http://u:***@h:1/p");

  EXPECT_EQ(QueryEscape("rust lang/c++ & ü~-_.!"),
            "rust+lang%2Fc%2B%2B+%26+%C3%BC~-_.%21");
  EXPECT_EQ(QueryEscape(""), "");
  EXPECT_EQ(PathEscape("rust lang/c++ & ü~-_.!"),
            "rust%20lang%2Fc%2B%2B%20%26%20%C3%BC~-_.%21");

  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(503), "Service Unavailable");
  EXPECT_EQ(StatusText(299), "");
}

TEST(ResolveReferenceTest, Rfc3986ExamplesAndLinksFromPages) {
  // The normal and abnormal examples of RFC 3986, 5.4, then what pages hold.
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    std::string reference, want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"  \n/img/a b.png\t ", "http://a/img/a b.png"},
      {"https://other.example/x/../y", "https://other.example/y"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"/caf\u00e9", "http://a/caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveReference(base, c.reference), c.want);
  }
  // A base without a path takes "/" before a relative path; a base that is
  // no absolute URL leaves the reference alone.
  EXPECT_EQ(ResolveReference("https://blog.example", "post/1"),
            "https://blog.example/post/1");
  EXPECT_EQ(ResolveReference("", "post/1"), "post/1");
  EXPECT_EQ(ResolveReference("/relative/base", "../x"), "../x");
}

class ClientTest : public ::testing::Test {
 protected:
  TempHome home_;  // clears proxy variables for the test
  LocalServer server_;
};

TEST_F(ClientTest, ReturnsStatusBodyAndHeadersAndSendsDefaultAgent) {
  server_.Serve("/feed", {200, "hello", "text/plain", {{"X-Feed", "1"}}});
  server_.Serve("/missing", {404, "nope", "text/plain", {}});
  Client client;
  auto ok = client.Get(server_.url("/feed"), {{"Accept", "text/xml"}});
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello");
  EXPECT_EQ(FindHeader(ok->headers, "x-feed"), "1");
  EXPECT_EQ(ok->url, server_.url("/feed"));

  auto missing = client.Get(server_.url("/missing"));
  ASSERT_THAT(missing, IsOk());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "nope");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers["user-agent"],
            std::string("tidewell/0.1.0 libcurl/") +
                curl_version_info(CURLVERSION_NOW)->version);
  EXPECT_EQ(requests[0].headers["accept"], "text/xml");
}

TEST_F(ClientTest, CallerUserAgentWins) {
  server_.Serve("/", {200, "", "text/plain", {}});
  Client configured({.user_agent = "Configured/2"});
  ASSERT_THAT(configured.Get(server_.url("/")), IsOk());
  ASSERT_THAT(
      configured.Get(server_.url("/"), {{"User-Agent", "Tidewell/1.0"}}),
      IsOk());
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers["user-agent"], "Configured/2");
  EXPECT_EQ(requests[1].headers["user-agent"], "Tidewell/1.0");
}

TEST_F(ClientTest, DecodesCompressedBodies) {
  // The server compresses text bodies with what the request accepts.
  std::string text(20000, 'a');
  server_.Serve("/big", {200, text, "text/plain", {}});
  Client client;
  auto offered = client.Get(server_.url("/big"));
  ASSERT_THAT(offered, IsOk());
  EXPECT_EQ(offered->body, text);
  EXPECT_THAT(server_.requests().at(0).headers["accept-encoding"],
              HasSubstr("gzip"));
  EXPECT_THAT(server_.requests().at(0).headers["accept-encoding"],
              HasSubstr("deflate"));

  auto gzip = client.Get(server_.url("/big"), {{"Accept-Encoding", "gzip"}});
  ASSERT_THAT(gzip, IsOk());
  EXPECT_EQ(FindHeader(gzip->headers, "Content-Encoding"), "gzip");
  EXPECT_EQ(gzip->body, text);
}

TEST_F(ClientTest, LargeBodiesArriveWhole) {
  // Megabytes of text that compresses poorly: the room taken from the
  // announced length is filled (and mapped ahead) over many writes.
  std::string text(3 << 20, ' ');
  uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>('!' + (state >> 16) % 90);
  }
  server_.Serve("/large", {200, text, "text/plain", {}});
  Client client;
  for (const char* encoding : {"identity", "gzip"}) {
    SCOPED_TRACE(encoding);
    auto got =
        client.Get(server_.url("/large"), {{"Accept-Encoding", encoding}});
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(got->body.size(), text.size());
    EXPECT_TRUE(got->body == text);
  }
}

TEST_F(ClientTest, FollowsRedirectsUpToTheLimit) {
  // /hop/N redirects to /hop/N-1 (relative), /hop/0 answers.
  server_.HandlePrefix("/hop/", [](const Request& r) {
    int n = std::stoi(r.path.substr(5));
    if (n == 0) return testsupport::Response{200, "landed", "text/plain", {}};
    return testsupport::Response{n % 2 ? 302 : 301,
                                 "",
                                 "text/plain",
                                 {{"Location", std::to_string(n - 1)}}};
  });
  Client client;
  auto ten = client.Get(server_.url("/hop/10"));
  ASSERT_THAT(ten, IsOk());
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "landed");
  EXPECT_EQ(ten->url, server_.url("/hop/0"));

  EXPECT_THAT(client.Get(server_.url("/hop/11")),
              HasError("get \"" + server_.url("/hop/1") +
                       "\": stopped after 10 redirects"));

  Client strict({.max_redirects = 2});
  EXPECT_THAT(strict.Get(server_.url("/hop/3")),
              HasError("get \"" + server_.url("/hop/1") +
                       "\": stopped after 2 redirects"));
}

// A client kept to public addresses reaches no local service by any name,
// numeric spelling or redirect, and says the same for a closed port; a host
// the user allows is reached.
TEST_F(ClientTest, PublicOnlyRefusesLocalAddressesAlike) {
  const std::string port = std::to_string(server_.port());
  server_.Serve("/feed", {200, "secret", "text/plain", {}});
  server_.Serve("/away",
                {302,
                 "",
                 "text/plain",
                 {{"Location", "http://localhost:" + port + "/feed"}}});
  testsupport::RefusedPort closed;
  const Client guarded({.reach = Reach::kPublicOnly});
  for (const std::string& url : std::vector<std::string>{
           server_.url("/feed"), "http://localhost:" + port + "/feed",
           "http://127.1:" + port + "/feed",
           "http://2130706433:" + port + "/feed",
           "http://0x7f000001:" + port + "/feed",
           "http://[::ffff:127.0.0.1]:" + port + "/feed",
           "http://127.0.0.1:" + std::to_string(closed.port()) + "/feed"}) {
    EXPECT_THAT(guarded.Get(url),
                HasError("get \"" + url + "\": could not reach the server"));
  }
  const Client allowed(
      {.reach = Reach::kPublicOnly, .allowed_hosts = {"127.0.0.1"}});
  auto ok = allowed.Get(server_.url("/feed"));
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ(ok->body, "secret");
  // Allowing one host allows no other it redirects to.
  EXPECT_THAT(allowed.Get(server_.url("/away")),
              HasError("get \"http://localhost:" + port +
                       "/feed\": could not reach the server"));
  // The default reaches local servers, as the command line must.
  EXPECT_THAT(Client().Get(server_.url("/away")), IsOk());
}

TEST_F(ClientTest, RedirectElsewhereDropsCredentialsAndOtherSchemesFail) {
  std::string other = "http://localhost:" + std::to_string(server_.port());
  server_.Serve("/away",
                {302, "", "text/plain", {{"Location", other + "/there"}}});
  server_.Serve("/there", {200, "ok", "text/plain", {}});
  server_.Serve("/file",
                {302, "", "text/plain", {{"Location", "file:///etc/passwd"}}});
  Client client;
  ASSERT_THAT(client.Get(server_.url("/away"), {{"Authorization", "token t"}}),
              IsOk());
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers["authorization"], "token t");
  EXPECT_EQ(requests[1].headers.count("authorization"), 0u);

  EXPECT_THAT(
      client.Get(server_.url("/file")),
      HasError(
          "get \"file:///etc/passwd\": unsupported protocol scheme \"file\""));
  EXPECT_THAT(
      client.Get("file:///etc/passwd"),
      HasError(
          "get \"file:///etc/passwd\": unsupported protocol scheme \"file\""));
  EXPECT_THAT(
      client.Get("not a url"),
      HasError(
          "get \"not a url\": parse \"not a url\": missing protocol scheme"));
}

TEST_F(ClientTest, TimeOutCoversTheWholeRequest) {
  server_.Handle("/slow", [](const Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    return testsupport::Response{200, "late", "text/plain", {}};
  });
  Client client({.timeout = std::chrono::milliseconds(200)});
  auto started = std::chrono::steady_clock::now();
  auto response = client.Get(server_.url("/slow"));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response);
  EXPECT_THAT(
      response.error().message(),
      MatchesRegex(
          "get \"http://127\\.0\\.0\\.1:[0-9]+/slow\": Operation timed out "
          "after [0-9]+ milliseconds with 0 bytes received"));
  // Far below the server's delay, with room for a loaded machine.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// A LocalServer answering absolute-form requests acts as a plain HTTP proxy
// for http:// URLs; it records what it was asked.
class ProxyTest : public ClientTest {
 protected:
  ProxyTest() {
    proxy_.HandlePrefix("http://", [](const Request& r) {
      return testsupport::Response{
          200, "via proxy " + r.target, "text/plain", {}};
    });
  }
  LocalServer proxy_;
};

TEST_F(ProxyTest, RuleIsAskedForEveryHop) {
  // The proxy sends the first hop back to the origin server, which the rule
  // reaches directly.
  proxy_.Serve("http://feeds.example.test/start",
               {302, "", "text/plain", {{"Location", server_.url("/end")}}});
  server_.Serve("/end", {200, "direct", "text/plain", {}});
  std::mutex mutex;
  std::vector<std::string> asked;
  Client client(
      {.proxy =
           [&](const Url& url) -> base::Result<std::optional<std::string>> {
        std::lock_guard<std::mutex> lock(mutex);
        asked.push_back(url.host);
        if (url.host == "127.0.0.1") return std::optional<std::string>();
        return std::optional<std::string>(proxy_.url());
      }});
  auto response = client.Get("http://feeds.example.test/start");
  ASSERT_THAT(response, IsOk());
  EXPECT_EQ(response->body, "direct");
  EXPECT_THAT(asked, ElementsAre("feeds.example.test", "127.0.0.1"));
  ASSERT_EQ(proxy_.requests().size(), 1u);
  EXPECT_EQ(proxy_.requests()[0].target, "http://feeds.example.test/start");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ProxyTest, ProxyCredentialsAreSent) {
  Client client(
      {.proxy = [&](const Url&) -> base::Result<std::optional<std::string>> {
        return std::optional<std::string>("http://user:pa%24s@127.0.0.1:" +
                                          std::to_string(proxy_.port()));
      }});
  auto response = client.Get("http://feeds.example.test/a");
  ASSERT_THAT(response, IsOk());
  EXPECT_EQ(response->body, "via proxy http://feeds.example.test/a");
  // user:pa$s in base64
  EXPECT_EQ(proxy_.requests().at(0).headers["proxy-authorization"],
            "Basic dXNlcjpwYSRz");
}

TEST_F(ProxyTest, BadProxyFailsWithoutShowingThePassword) {
  struct Case {
    std::string proxy, message;
  };
  const Case cases[] = {
      {"http://user:secret@proxy:bad",
       "get \"http://feeds.example.test/x\": proxy: parse "
       "\"http://user:***@proxy:bad\": "
       "invalid port \":bad\" after host"},
      {"proxy.example:3128",
       "get \"http://feeds.example.test/x\": proxy: parse "
       "\"proxy.example:3128\": "
       "missing \"//\" after the scheme"},
      {"ftp://proxy.example",
       "get \"http://feeds.example.test/x\": proxy: unsupported proxy scheme "
       "\"ftp\""},
  };
  for (const Case& c : cases) {
    Client client(
        {.proxy = [&](const Url&) -> base::Result<std::optional<std::string>> {
          return std::optional<std::string>(c.proxy);
        }});
    EXPECT_THAT(client.Get("http://feeds.example.test/x"), HasError(c.message));
  }

  // A proxy that refuses the connection: curl's words, no password.
  LocalServer* closed = new LocalServer();
  int port = closed->port();
  delete closed;
  Client client(
      {.proxy = [&](const Url&) -> base::Result<std::optional<std::string>> {
        return std::optional<std::string>("http://user:secret@127.0.0.1:" +
                                          std::to_string(port));
      }});
  auto response = client.Get("http://feeds.example.test/x");
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error().message(), Not(HasSubstr("secret")));
  EXPECT_THAT(
      response.error().message(),
      MatchesRegex("get \"http://feeds.example.test/x\": Failed to connect to "
                   "127.0.0.1 port [0-9]+ after [0-9]+ ms: .*"));
}

TEST_F(ProxyTest, EnvironmentVariables) {
  std::string proxy = proxy_.url();
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string url;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", proxy}}, "http://a.test/", proxy},
      {{{"http_proxy", proxy}}, "http://a.test/", proxy},
      {{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", proxy}},
       "http://a.test/",
       proxy},
      {{{"HTTP_PROXY", proxy}}, "https://a.test/", std::nullopt},
      {{{"HTTPS_PROXY", proxy}}, "https://a.test/", proxy},
      {{{"https_proxy", proxy}}, "http://a.test/", std::nullopt},
      {{{"HTTP_PROXY", "proxy.test:3128"}},
       "http://a.test/",
       "http://proxy.test:3128"},
      {{{"HTTP_PROXY", proxy}}, "http://localhost:80/", std::nullopt},
      {{{"HTTP_PROXY", proxy}}, "http://127.0.0.1/", std::nullopt},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "b.test, a.test"}},
       "http://a.test/",
       std::nullopt},
      {{{"HTTP_PROXY", proxy}, {"no_proxy", "a.test"}},
       "http://sub.A.test/",
       std::nullopt},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "a.test"}},
       "http://xa.test/",
       proxy},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", ".a.test"}},
       "http://a.test/",
       std::nullopt},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "*"}},
       "http://z.test/",
       std::nullopt},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "a.test:8080"}},
       "http://a.test/",
       proxy},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "a.test:8080"}},
       "http://a.test:8080/",
       std::nullopt},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "10.0.0.0/8"}},
       "http://10.1.2.3/",
       std::nullopt},
      {{{"HTTP_PROXY", proxy}, {"NO_PROXY", "10.0.0.0/8"}},
       "http://11.1.2.3/",
       proxy},
  };
  const char* names[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",
                         "https_proxy", "NO_PROXY",   "no_proxy"};
  for (const Case& c : cases) {
    for (const char* name : names) ::unsetenv(name);
    for (const auto& [name, value] : c.env)
      ::setenv(name.c_str(), value.c_str(), 1);
    auto rule = EnvironmentProxyRule();
    auto chosen = rule(*ParseUrl(c.url));
    ASSERT_THAT(chosen, IsOk());
    EXPECT_EQ(*chosen, c.want) << c.url << " with " << c.env.back().first << "="
                               << c.env.back().second;
  }
  for (const char* name : names) ::unsetenv(name);

  // A client made without a rule reads the variables when it is made.
  ::setenv("HTTP_PROXY", proxy.c_str(), 1);
  Client client;
  ::unsetenv("HTTP_PROXY");
  auto response = client.Get("http://feeds.example.test/env");
  ASSERT_THAT(response, IsOk());
  EXPECT_EQ(response->body, "via proxy http://feeds.example.test/env");
}

TEST_F(ClientTest, ConcurrentGets) {
  std::atomic<int> served{0};
  server_.HandlePrefix("/n/", [&](const Request& r) {
    ++served;
    return testsupport::Response{200, r.path, "text/plain", {}};
  });
  Client client;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string path = "/n/" + std::to_string(t) + "-" + std::to_string(i);
        auto response = client.Get(server_.url(path));
        if (response && response->body == path) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 60);
  EXPECT_EQ(served.load(), 60);
}

}  // namespace
}  // namespace http
