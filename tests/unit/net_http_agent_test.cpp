/*
 * Runs an HttpAgent against loopback HTTP servers and checks both ends: what the server recorded
 * and what the agent returned. A test gives HttpTestServer a handler that builds raw replies with
 * reply_text, sends through make_agent, then reads server.requests() for the wire side. A result
 * is either a reply, whose text() consumes the body and can still fail, or an HttpFailure, which
 * http_status_error turns into a BrokerError. Two tests go below the agent, one driving
 * RedirectGuard on a bare curl handle and one calling the URL origin helpers directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/http_agent.hpp"
#include "net/redirect_guard.hpp"
#include "net_http_test_server.hpp"

namespace tellaro::net {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HttpTestServer;
using testing::RecordedRequest;
using testing::reply_text;
using ::testing::StartsWith;
using testing::TestReply;

constexpr char kUserAgent[] = "tellaro-test/1.0";

// The default of 30 s keeps a busy machine from failing tests that are not about time. The timeout
// tests pass 300 ms against a server that pauses for 20 s.
HttpAgent make_agent(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return HttpAgent({kUserAgent, timeout});
}

TestReply ok_reply(std::string_view body = "ok") { return {reply_text(200, "OK", {}, body)}; }

// The head's header lines in order, the request line left out.
std::vector<std::string> head_lines(const std::string& head) {
  // The head must contain a request line and end with the blank line, because that blank line is
  // the loop's only exit. For "GET / HTTP/1.1\r\nA: 1\r\n\r\n" the scan starts at 16, finds the
  // line end at 20 and keeps "A: 1", then starts at 22, where the next line end is also 22, and
  // stops.
  std::vector<std::string> lines;
  std::size_t start = head.find("\r\n") + 2;
  for (std::size_t end; (end = head.find("\r\n", start)) != start; start = end + 2) {
    lines.push_back(head.substr(start, end - start));
  }
  return lines;
}

// Each case names a method and a body and lists what must appear on the wire. The two header
// expectations are lists, so an empty one demands that the header is absent, and a header sent
// twice fails as well.
TEST(HttpAgentTest, BodiesAndMethodsOnTheWire) {
  struct Case {
    const char* name;
    HttpMethod method;
    HttpBody body;
    testing::Fields headers;
    const char* method_on_wire;
    std::vector<std::string> content_length;
    std::vector<std::string> content_type;
    const char* body_on_wire;
  };
  // HttpBody::none() and HttpBody::empty() differ on the wire: a POST with none sends no
  // Content-Length, while one with empty sends "Content-Length: 0". A json body brings its own
  // Content-Type only if the caller gave none, and a bytes body brings no type at all.
  const std::vector<Case> cases = {
      {"get", HttpMethod::Get, HttpBody::none(), {}, "GET", {}, {}, ""},
      {"post without body", HttpMethod::Post, HttpBody::none(), {}, "POST", {}, {}, ""},
      {"post empty body", HttpMethod::Post, HttpBody::empty(), {}, "POST", {"0"}, {}, ""},
      {"post json",
       HttpMethod::Post,
       HttpBody::json(R"({"a":1})"),
       {},
       "POST",
       {"7"},
       {"application/json"},
       R"({"a":1})"},
      {"post json keeps the caller's type",
       HttpMethod::Post,
       HttpBody::json("{}"),
       {{"Content-Type", "application/json; charset=UTF-8"}},
       "POST",
       {"2"},
       {"application/json; charset=UTF-8"},
       "{}"},
      {"put with body", HttpMethod::Put, HttpBody::bytes("xyz"), {}, "PUT", {"3"}, {}, "xyz"},
      {"delete", HttpMethod::Delete, HttpBody::none(), {}, "DELETE", {}, {}, ""},
  };
  HttpTestServer server([](const RecordedRequest&) { return ok_reply(); });
  HttpAgent agent = make_agent();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderList headers;
    for (const auto& [n, v] : c.headers) headers.push_back({n, v});
    auto reply = agent.send({c.method, server.url("/x"), headers, c.body, {}});
    ASSERT_TRUE(reply.ok()) << reply.error().text();
    // Requests go out one at a time, so the last one recorded belongs to this case.
    RecordedRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method_on_wire);
    EXPECT_EQ(seen.values("Content-Length"), c.content_length);
    EXPECT_EQ(seen.values("Content-Type"), c.content_type);
    // libcurl can add "Expect: 100-continue" to requests with a body and then wait for the
    // server's go-ahead, so its absence is checked for every case.
    EXPECT_EQ(seen.values("Expect"), std::vector<std::string>{});
    EXPECT_EQ(seen.body, c.body_on_wire);
  }
}

// Covers order, an empty value and a caller's own Accept-Encoding. The empty value needs a check
// because libcurl takes a plain "Name:" entry in its header list as an order to drop that header.
TEST(HttpAgentTest, CallerHeadersGoOutInOrderWithEmptyValues) {
  HttpTestServer server([](const RecordedRequest&) { return ok_reply(); });
  auto reply =
      make_agent().get(server.url("/order"), {{"X-Second", "2"},
                                              {"X-First", "1"},
                                              {"X-Empty", ""},
                                              {"Accept-Encoding", "gzip, deflate, br, zstd"},
                                              {"X-Last", "z"}});
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  RecordedRequest seen = server.requests().at(0);
  std::vector<std::string> caller;
  for (const auto& line : head_lines(seen.head)) {
    // Keeps just the caller's headers, since the agent adds others such as Host and User-Agent
    // whose place is not under test.
    if (line.starts_with("X-") || line.starts_with("Accept-Encoding")) caller.push_back(line);
  }
  EXPECT_THAT(caller, ElementsAre("X-Second: 2", "X-First: 1", "X-Empty:",
                                  "Accept-Encoding: gzip, deflate, br, zstd", "X-Last: z"));
  EXPECT_THAT(seen.values("User-Agent"), ElementsAre(kUserAgent));
  EXPECT_THAT(seen.values("Host"), ElementsAre(server.url("").substr(7)));
}

TEST(HttpAgentTest, RefusesHeadersThatWouldSplitTheRequest) {
  // Covers CRLF, a lone LF and a NUL in the value, then a space, a colon and nothing at all in the
  // name. The NUL case gives its length of 3, as the string would otherwise end after "a".
  const std::vector<Header> bad = {{"X-Token", "a\r\nX-Injected: 1"},
                                   {"X-Token", "a\nb"},
                                   {"X-Token", std::string("a\0b", 3)},
                                   {"X Token", "a"},
                                   {"X-Token:", "a"},
                                   {"", "a"}};
  HttpTestServer server([](const RecordedRequest&) { return ok_reply(); });
  for (const auto& header : bad) {
    // The good header comes first to show that one bad header refuses the whole request, not just
    // itself.
    auto reply = make_agent().get(server.url("/"), {{"X-Fine", "1"}, header});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, HttpFailureKind::BadHeader);
    EXPECT_THAT(reply.error().text(), StartsWith(server.url("/") + ": Bad Header: "));
    // The message must not echo the refused value, which could hold a token or forge lines in a
    // log.
    EXPECT_THAT(reply.error().text(), ::testing::Not(HasSubstr("Injected")));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpAgentTest, DecodesGzipReplies) {
  static const char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x2f\x4a\x4d\x2d\xc9\xcc\x4b\x57\xb2"
      "\x52\xca\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c\x50\xaa\xad\x26\x43\x06\x00\x53\xa6\x89"
      "\xc8\x4e\x00\x00\x00";
  HttpTestServer server([](const RecordedRequest&) {
    // The view gets an explicit length because the compressed bytes contain NULs. The 1 taken off
    // is the terminator that the string literal adds.
    return TestReply{reply_text(200, "OK", {{"Content-Encoding", "gzip"}},
                                std::string_view(kGzip, sizeof kGzip - 1))};
  });
  auto reply = make_agent().get(server.url("/gz"));
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  auto text = std::move(reply.value()).text();
  ASSERT_TRUE(text.ok()) << text.error().message;
  std::string one = R"({"greeting":"hello, gzip"})";
  EXPECT_EQ(text.value(), one + one + one);
  // The caller set no Accept-Encoding here, so the agent itself must have offered gzip.
  EXPECT_THAT(server.requests().at(0).values("Accept-Encoding").at(0), HasSubstr("gzip"));
}

// The limit is inclusive: a body of exactly kMaxTextBody bytes is returned whole, and one byte
// more fails.
TEST(HttpAgentTest, TextBodiesStopAtTheLimit) {
  HttpTestServer server([](const RecordedRequest& r) {
    // Both over-limit targets get the extra byte. They differ only in status, so the same long
    // body is met once in a good reply and once in an error reply.
    std::size_t size = r.target == "/at-limit" ? kMaxTextBody : kMaxTextBody + 1;
    int status = r.target == "/error-over-limit" ? 500 : 200;
    return TestReply{reply_text(status, "X", {}, std::string(size, 'b'))};
  });
  HttpAgent agent = make_agent();

  auto at_limit = agent.get(server.url("/at-limit"));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().text();
  auto text = std::move(at_limit.value()).text();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value().size(), kMaxTextBody);

  auto over = agent.get(server.url("/over-limit"));
  // A body that is too long does not fail the request. The status stays readable and the failure
  // comes out of text().
  ASSERT_TRUE(over.ok()) << over.error().text();
  EXPECT_EQ(over.value().status(), 200);
  auto too_long = std::move(over.value()).text();
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().kind, IoKind::InvalidData);

  // The error's body is unreadable, so the core error ends right after "from {url}: ".
  auto error_over = agent.get(server.url("/error-over-limit"));
  ASSERT_FALSE(error_over.ok());
  BrokerError error = http_status_error(std::move(error_over).error());
  EXPECT_EQ(error.kind(), ErrorKind::Http);
  EXPECT_EQ(error.text(), "HTTP 500 from " + server.url("/error-over-limit") + ": ");
}

// A request with a chunk callback hands the body to that callback instead of keeping it, but the
// same limit holds. The failure for a body that is too long must be the one a kept body gives, so
// callers can treat both alike.
TEST(HttpAgentTest, StreamedBodiesStopAtTheTextLimitWithTheTextFailure) {
  HttpTestServer server([](const RecordedRequest& r) {
    std::size_t size = r.target == "/at-limit" ? kMaxTextBody : kMaxTextBody + 1;
    return TestReply{reply_text(200, "OK", {}, std::string(size, 's'))};
  });
  HttpAgent agent = make_agent();
  // Fetches the long body without a callback first, to have the failure that the streamed one is
  // compared with.
  auto kept = agent.get(server.url("/over-limit"));
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  auto kept_text = std::move(kept.value()).text();
  ASSERT_FALSE(kept_text.ok());

  for (const char* target : {"/at-limit", "/over-limit"}) {
    SCOPED_TRACE(target);
    std::size_t received = 0;
    bool all_s = true;
    HttpRequest request{
        HttpMethod::Get, server.url(target), {}, HttpBody::none(), [&](std::string_view chunk) {
          received += chunk.size();
          all_s = all_s && chunk.find_first_not_of('s') == std::string_view::npos;
          return true;
        }};
    auto reply = agent.send(request);
    ASSERT_TRUE(reply.ok()) << reply.error().text();
    EXPECT_TRUE(all_s);
    auto text = std::move(reply.value()).text();
    if (std::string_view(target) == "/at-limit") {
      EXPECT_EQ(received, kMaxTextBody);
      ASSERT_TRUE(text.ok()) << text.error().message;
      // The body already went to the callback, so a successful text() has nothing left to return.
      EXPECT_EQ(text.value(), "");
    } else {
      // The callback may have received part of the body before the limit was hit, but never more
      // than the limit. Success is known only from text(), not from the chunks.
      EXPECT_LE(received, kMaxTextBody);
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error().kind, kept_text.error().kind);
      EXPECT_EQ(text.error().message, kept_text.error().message);
    }
  }
}

TEST(HttpAgentTest, FollowsRedirectsAndNamesBothUrls) {
  HttpTestServer server([](const RecordedRequest& r) {
    // "/hop/N" makes N + 1 redirects: "/hop/1" leads to "/hop/0" and then to "/final". substr(5)
    // cuts off "/hop/" to leave the number.
    if (r.target.starts_with("/hop/")) {
      int left = std::stoi(r.target.substr(5));
      std::string next = left == 0 ? "/final" : "/hop/" + std::to_string(left - 1);
      return TestReply{reply_text(302, "Found", {{"Location", next}}, "")};
    }
    if (r.target == "/to-missing") {
      return TestReply{reply_text(302, "Found", {{"Location", "/missing"}}, "")};
    }
    if (r.target == "/missing") return TestReply{reply_text(404, "Not Found", {}, "no such page")};
    return ok_reply("landed");
  });
  HttpAgent agent = make_agent();

  auto followed = agent.get(server.url("/hop/1"));  // two redirects
  ASSERT_TRUE(followed.ok()) << followed.error().text();
  EXPECT_EQ(followed.value().url(), server.url("/final"));
  EXPECT_EQ(followed.value().redirected_from(), server.url("/hop/1"));

  auto endless = agent.get(server.url("/hop/5"));  // six redirects
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().kind, HttpFailureKind::TooManyRedirects);
  // A chain that is too long is reported under the URL the caller asked for, not the hop where it
  // stopped.
  EXPECT_THAT(endless.error().text(), StartsWith(server.url("/hop/5") + ": Too Many Redirects"));

  auto missing = agent.get(server.url("/to-missing"));
  ASSERT_FALSE(missing.ok());
  // An error status after a redirect names the URL that answered first and then the one requested.
  // The BrokerError below names just the one that answered, followed by its body.
  EXPECT_EQ(missing.error().text(), server.url("/missing") + ": status code 404 (redirected from " +
                                        server.url("/to-missing") + ")");
  EXPECT_EQ(http_status_error(std::move(missing).error()).text(),
            "HTTP 404 from " + server.url("/missing") + ": no such page");
}

TEST(HttpAgentTest, RedirectsStayOnTheOriginOfTheFirstUrl) {
  // Every Location that leads away points at this server, so a hop that went out shows here.
  HttpTestServer elsewhere([](const RecordedRequest&) { return ok_reply("elsewhere"); });
  const std::string port = elsewhere.url("").substr(17);  // after "http://127.0.0.1:"
  struct Case {
    int status;
    std::string location;
    const char* landed;  // the final reply's text; none: the redirect is refused, naming `shown`
    std::string shown;
  };
  const std::vector<Case> cases = {
      {301, "/landed", "GET  cookie", ""},
      {302, "/landed", "GET  cookie", ""},
      {303, "/landed", "GET  cookie", ""},
      {307, "/landed", "POST pw cookie", ""},
      {308, "/landed", "POST pw cookie", ""},
      {307, elsewhere.url("/steal?pw=1"), nullptr, "http://127.0.0.1:" + port},
      {302, elsewhere.url("/steal?pw=1"), nullptr, "http://127.0.0.1:" + port},
      {308, "http://LocalHost:" + port + "/steal?pw=1", nullptr, "http://LocalHost:" + port},
      {307, "//user:pw@localhost:" + port + "/steal", nullptr, "http://localhost:" + port},
      {307, "https://127.0.0.1:" + port + "/steal", nullptr, "https://127.0.0.1:" + port},
  };
  // The handler captures `at` and `cases` by reference, so the loop index picks the redirect the
  // server answers with. Both are declared before the server and so outlive it.
  std::size_t at = 0;
  HttpTestServer server([&](const RecordedRequest& r) {
    if (r.target == "/hop") {
      const Case& c = cases.at(at);
      return TestReply{reply_text(c.status, "Moved", {{"Location", c.location}}, "")};
    }
    // Only a request that followed the redirect gets here, and the text it is sent back is
    // compared with `landed`.
    return ok_reply(r.method + " " + r.body + " " + (r.values("Cookie").empty() ? "" : "cookie"));
  });
  HttpAgent agent = make_agent();
  for (; at < cases.size(); ++at) {
    const Case& c = cases[at];
    SCOPED_TRACE(std::to_string(c.status) + " to " + c.location);
    auto reply =
        agent.post(server.url("/hop"), {{"Cookie", "session=s3cret"}}, HttpBody::bytes("pw"));
    if (c.landed != nullptr) {
      ASSERT_TRUE(reply.ok()) << reply.error().text();
      EXPECT_EQ(std::move(reply).value().text().value(), c.landed);
      continue;
    }
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, HttpFailureKind::RedirectRefused);
    EXPECT_EQ(reply.error().text(),
              server.url("/hop") + ": Redirect Refused: it leads to another origin, " + c.shown);
  }
  // Nothing at all reached the other site, not even a connection.
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(elsewhere.errors().empty());
}

// The check before each request holds on its own: a transfer that reaches another origin by any
// road other than a Location (here, a guard made for one origin on a transfer to another) is
// stopped before a byte of the request is sent.
TEST(HttpAgentTest, TheCheckBeforeEachRequestStopsAnotherOrigin) {
  HttpTestServer first([](const RecordedRequest&) { return ok_reply("first"); });
  HttpTestServer other([](const RecordedRequest&) { return ok_reply("other"); });
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  // The guard is made for the origin of `first`, while the handle is pointed at `other` below. It
  // must stay alive through curl_easy_perform and is still read after the handle is gone.
  RedirectGuard guard(easy, first.url("/"));
  const std::string target = other.url("/steal");
  curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
  // libcurl does not copy CURLOPT_POSTFIELDS, so the data must live until the transfer ends, which
  // a string literal does.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "pw=s3cret");
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  // The guard stops the transfer from inside a curl callback, which is why curl reports an abort
  // and not a network failure.
  EXPECT_EQ(code, CURLE_ABORTED_BY_CALLBACK);
  ASSERT_TRUE(guard.refused().has_value());
  EXPECT_EQ(*guard.refused(), other.url(""));
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(first.requests().empty());
}

// Scheme and host compare without regard to case, a missing port equals the scheme's default (80
// or 443), and a URL without a scheme counts as http. Path and query play no part.
TEST(HttpAgentTest, OriginsCompareSchemeHostAndPort) {
  const std::vector<std::pair<std::string, std::string>> same = {
      {"http://h.example", "http://H.Example:80/a?b"},
      {"https://h.example/", "HTTPS://h.example:443"},
      {"http://[::1]:8080/", "http://[::1]:8080/x"},
      {"h.example/x", "http://h.example"},
  };
  for (const auto& [a, b] : same) {
    // Two URLs without an origin would compare equal, so the first must be shown to have one
    // before the comparison means anything.
    EXPECT_TRUE(url_origin(a).has_value()) << a;
    EXPECT_EQ(url_origin(a), url_origin(b)) << a << " and " << b;
  }
  const std::vector<std::pair<std::string, std::string>> different = {
      {"https://h.example", "http://h.example"},     {"http://h.example", "https://h.example"},
      {"http://h.example", "http://h.example:8080"}, {"http://h.example", "http://g.example"},
      {"http://127.0.0.1:1", "http://localhost:1"},
  };
  for (const auto& [a, b] : different) EXPECT_NE(url_origin(a), url_origin(b)) << a << " and " << b;
  // "../y" is resolved against the directory "/api/", so it climbs to "/" and gives "/y". The
  // base's query is dropped.
  EXPECT_EQ(resolve_location("https://h.example/api/x?q=1", "../y"), "https://h.example/y");
  // The shown form loses user info, path, query and fragment but keeps the host's spelling, unlike
  // the compared form.
  EXPECT_EQ(shown_origin("https://u:p@H.example:8443/p?pw=1#f"), "https://H.example:8443");
  EXPECT_EQ(shown_origin("http://h.example/p?pw=1"), "http://h.example");
}

// A status of 503 makes the result a failure, yet the reply travels inside it, so status, cookies,
// headers and the body can still be read.
TEST(HttpAgentTest, ErrorStatusKeepsTheWholeReply) {
  HttpTestServer server([](const RecordedRequest&) {
    return TestReply{reply_text(503, "Service Unavailable",
                                {{"Set-Cookie", "s=1; Path=/"}, {"X-Reason", "maintenance"}},
                                "try later")};
  });
  auto reply = make_agent().post(server.url("/api/x"), {}, HttpBody::empty());
  ASSERT_FALSE(reply.ok());
  HttpFailure failure = std::move(reply).error();
  EXPECT_EQ(failure.kind, HttpFailureKind::HttpStatus);
  EXPECT_EQ(failure.text(), server.url("/api/x") + ": status code 503");
  ASSERT_TRUE(failure.reply);
  EXPECT_EQ(failure.reply->status(), 503);
  EXPECT_FALSE(failure.reply->redirected_from());
  EXPECT_THAT(failure.reply->set_cookies(), ElementsAre("s=1; Path=/"));
  // The header was sent as "X-Reason", so the lookup by name ignores case.
  EXPECT_THAT(failure.reply->header_values("x-reason"), ElementsAre("maintenance"));
  // http_status_error takes the failure by move and reads the body into the message, so this check
  // comes last. display() puts "HTTP error: " before what text() gives.
  EXPECT_EQ(http_status_error(std::move(failure)).display(),
            "HTTP error: HTTP 503 from " + server.url("/api/x") + ": try later");
}

// The csrf cookie names no path. By the cookie rules it takes the directory of "/login", which is
// "/", so it is sent to "/api" too.
TEST(HttpAgentTest, KeepsCookiesAndSendsThemBesideTheCallers) {
  HttpTestServer server([](const RecordedRequest& r) {
    if (r.target == "/login") {
      return TestReply{reply_text(
          200, "OK", {{"Set-Cookie", "session=abc; Path=/; HttpOnly"}, {"Set-Cookie", "csrf=x=y"}},
          "")};
    }
    return ok_reply();
  });
  HttpAgent agent = make_agent();
  auto login = agent.get(server.url("/login"));
  ASSERT_TRUE(login.ok()) << login.error().text();
  EXPECT_THAT(login.value().set_cookies(),
              ElementsAre("session=abc; Path=/; HttpOnly", "csrf=x=y"));

  HttpAgent copy = agent;  // copies share the store
  auto next = copy.get(server.url("/api"), {{"Cookie", "mine=1"}});
  ASSERT_TRUE(next.ok()) << next.error().text();
  // The caller's cookie and the stored ones arrive as two separate Cookie headers. Neither the
  // order of the headers nor that of the stored cookies is fixed, so the match below accepts
  // either.
  auto cookies = server.requests().at(1).values("Cookie");
  EXPECT_THAT(cookies,
              ::testing::UnorderedElementsAre(
                  "mine=1", ::testing::AnyOf("session=abc; csrf=x=y", "csrf=x=y; session=abc")));

  auto fresh = make_agent().get(server.url("/api"));  // another agent has its own store
  ASSERT_TRUE(fresh.ok());
  // Index 2 is the third request, after the login and the one from the copy.
  EXPECT_TRUE(server.requests().at(2).values("Cookie").empty());
}

TEST(HttpAgentTest, FailuresWithoutReplyNameUrlAndKind) {
  // The pause of 20 s far outlasts the agent's 300 ms, so the request fails before any reply
  // arrives and counts as a Network Error.
  HttpTestServer stalling([](const RecordedRequest&) {
    return TestReply{reply_text(200, "OK", {}, "late"), 0, std::chrono::seconds(20)};
  });
  // The inner scope destroys the server, so its URL stays well formed while nothing listens on the
  // port any more.
  std::string closed_url;
  {
    HttpTestServer gone([](const RecordedRequest&) { return ok_reply(); });
    closed_url = gone.url("/");
  }
  struct Case {
    std::string url;
    HttpFailureKind kind;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {closed_url, HttpFailureKind::ConnectionFailed, closed_url + ": Connection Failed: "},
      {"http://127.0.0.1:1:2/", HttpFailureKind::BadUrl, "http://127.0.0.1:1:2/: Bad URL"},
      {"ftp://127.0.0.1/", HttpFailureKind::UnknownScheme, "ftp://127.0.0.1/: Unknown Scheme"},
      {stalling.url("/slow"), HttpFailureKind::NetworkError,
       stalling.url("/slow") + ": Network Error: "},
  };
  HttpAgent agent = make_agent(std::chrono::milliseconds(300));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto reply = agent.get(c.url);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind, c.kind);
    EXPECT_THAT(reply.error().text(), StartsWith(c.prefix));
    // The text is copied first because the next line moves the error away. A failure without a
    // reply keeps its wording when it becomes a BrokerError.
    std::string text = reply.error().text();
    EXPECT_EQ(http_status_error(std::move(reply).error()).text(), text);
  }
}

// The head promises 100 bytes but only the 7 of "partial" follow before the pause. Since the head
// arrived, the request succeeds with its status and cookies, and the timeout shows up only when
// text() is called.
TEST(HttpAgentTest, TimeOutDuringTheBodyIsAReadFailure) {
  HttpTestServer server([](const RecordedRequest&) {
    std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: a=1\r\n\r\npartial";
    return TestReply{text, text.size(), std::chrono::seconds(20)};
  });
  auto reply = make_agent(std::chrono::milliseconds(300)).get(server.url("/slow-body"));
  ASSERT_TRUE(reply.ok()) << reply.error().text();
  EXPECT_EQ(reply.value().status(), 200);
  EXPECT_THAT(reply.value().set_cookies(), ElementsAre("a=1"));
  auto text = std::move(reply.value()).text();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, IoKind::TimedOut);
}

TEST(HttpAgentTest, OneAgentServesSeveralThreads) {
  std::atomic<int> n{0};
  HttpTestServer server([&](const RecordedRequest&) {
    // The counter gives every reply a new cookie name, so the shared cookie store keeps growing
    // while several threads use it.
    std::string cookie = "c" + std::to_string(n++) + "=v";
    return TestReply{reply_text(200, "OK", {{"Set-Cookie", cookie}}, "ok")};
  });
  HttpAgent agent = make_agent();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto reply = agent.get(server.url("/p"));
        // Threads only count their successes, and the total is checked after the join: 6 threads
        // with 5 requests each make 30.
        if (reply.ok() && std::move(reply.value()).text().ok()) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 30);
  // The last request carried cookies set by earlier replies.
  auto last = agent.get(server.url("/p"));
  ASSERT_TRUE(last.ok());
  // This request passes no Cookie header of its own, so one seen by the server comes from the
  // agent's store.
  EXPECT_THAT(server.requests().back().values("Cookie").at(0), HasSubstr("=v"));
  EXPECT_TRUE(server.errors().empty());
}

}  // namespace
}  // namespace tellaro::net
