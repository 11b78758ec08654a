/*
 * Exercises the login from its text helpers up to whole exchanges with a simulated platform, and
 * the choice of the credentials it runs with. A login first gets the landing page, whose cookies
 * go into the jar, then posts the credentials as JSON with those cookies, and returns a CSRF token
 * on success. The tests read the result, the requests the simulator recorded and the jar left
 * behind. Jar and simulator belong to the fixture, so a test with several logins has to reset them
 * in between. Credential lookup is tested apart, with a table in place of the system's store.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <map>

#include "dxtrade/auth/login.hpp"
#include "dxtrade/auth/login_pair.hpp"
#include "dxtrade_rest_test_support.hpp"
#include "time_scale.hpp"

namespace tellaro::dxtrade {
namespace {

using test::Pairs;
using test::program_headers;

constexpr const char* kPassword = test::kTestPassword;

TEST(DxtradeBaseUrl, DropsEveryTrailingSlash) {
  EXPECT_EQ(dxtrade_base_url("https://t.example/"), "https://t.example");
  EXPECT_EQ(dxtrade_base_url("https://t.example//"), "https://t.example");
  EXPECT_EQ(dxtrade_base_url("https://t.example///"), "https://t.example");
  // Only slashes at the very end are dropped; a path is part of the base address and stays.
  EXPECT_EQ(dxtrade_base_url("https://t.example/web"), "https://t.example/web");
}

TEST(ExtractCsrfToken, Cases) {
  struct Case {
    const char* page;
    const char* token;
  };
  // The token is the first content value after the first name="csrf", even when it sits in a later
  // tag: "early" comes before the name and is passed over, so "later" is found. A missing or
  // unterminated value gives an empty token. Entities are not decoded, and an empty first token is
  // final: the search does not go on to "second".
  const Case cases[] = {
      {R"(<meta name="csrf" content="abc-123">)", "abc-123"},
      {R"(<meta content="early" name="csrf"><meta name="x" content="later">)", "later"},
      {R"(<meta content="early" name="csrf">)", ""},
      {R"(<meta name="csrf">)", ""},
      {R"(<meta name="csrf" content="unterminated)", ""},
      {R"(<meta name="other" content="x">)", ""},
      {R"(<meta name="csrf" content=" &amp; ">)", " &amp; "},
      {R"(<meta name="csrf" content=""><meta name="csrf" content="second">)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_csrf_token(c.page), c.token) << c.page;
}

class LoginTest : public test::SimFixture {
 protected:
  Result<std::string> login(const std::string& base) {
    return dxtrade_login(agent_, base, "trader", kPassword, jar_->jar);
  }
};

TEST_F(LoginTest, LandingThenLoginWithTheirHeadersBodyAndCookies) {
  // The extra slashes are trimmed before the login, so the landing request's target is a single
  // slash.
  const std::string base = dxtrade_base_url(sim_.base_url() + "//");
  auto token = login(base);
  ASSERT_TRUE(token.ok()) << token.error().display();
  EXPECT_EQ(*token, sim::kDefaultCsrfToken);

  const auto requests = sim_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const auto& landing = requests[0];
  EXPECT_EQ(landing.method, "GET");
  EXPECT_EQ(landing.target, "/");
  EXPECT_TRUE(landing.body.empty());
  const Pairs landing_expected = {
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
       "*/*;q=0.8"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"Sec-CH-UA", std::string(BROWSER_SEC_CH_UA)},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "none"},
      {"Sec-Fetch-User", "?1"},
      {"Upgrade-Insecure-Requests", "1"},
  };
  EXPECT_EQ(program_headers(landing), landing_expected);
  // The User-Agent is not among the headers that program_headers returns, so it is checked on its
  // own.
  EXPECT_EQ(landing.header("User-Agent"), std::string(BROWSER_USER_AGENT));

  const auto& post = requests[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/api/auth/login");
  // The password holds a quote and a backslash, so this also pins their JSON escaping.
  EXPECT_EQ(post.body, std::string(R"({"password":"s3cr\"et\\pw","username":"trader"})"));
  Pairs headers = program_headers(post);
  // Guards the call to back() below, which needs at least one header.
  ASSERT_FALSE(headers.empty());
  // The Cookie header comes last. Its text is taken from the request because the two cookies may
  // come in either order; once it is known to be one of the two, it serves as the expected value
  // for the full list.
  const std::string cookie = headers.back().second;
  EXPECT_TRUE(cookie == "JSESSIONID=sim-landing-session; DXTFID=sim-fingerprint" ||
              cookie == "DXTFID=sim-fingerprint; JSESSIONID=sim-landing-session")
      << cookie;
  EXPECT_EQ(headers, test::api_list(base, nullptr, nullptr, cookie));

  // SESSION was not in the posted cookies: it comes from the login reply and joins the two landing
  // cookies afterwards.
  const CookieJar expected_jar{{"JSESSIONID", "sim-landing-session"},
                               {"DXTFID", "sim-fingerprint"},
                               {"SESSION", "sim-login-session"}};
  EXPECT_EQ(jar_->jar, expected_jar);
}

TEST_F(LoginTest, Failures) {
  struct Case {
    const char* name;
    // When empty, the simulator's own landing page answers.
    std::optional<sim::Reply> landing;
    sim::Reply login;
    ErrorKind kind;
    std::string display;
    // Whether the jar holds the login reply's LOGIN cookie afterwards; also false where the reply
    // sets none.
    bool login_cookie_kept;
  };
  const std::string base = sim_.base_url();
  // Marks a login reply with a cookie whose presence in the jar tells if the reply's cookies were
  // merged. They are merged on status 200 even when the login is then refused or the body is not
  // JSON, but not on an error status.
  auto with_cookie = [](sim::Reply reply) {
    reply.set_cookies.push_back("LOGIN=kept; Path=/");
    return reply;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"refused", std::nullopt,
       with_cookie(sim::Reply::text(
           R"({"loginInfoTO":{"successful":false,"reason":"Bad credentials"},"x":[1,2.5]})", 200,
           "application/json")),
       ErrorKind::Login,
       "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"reason\": \"Bad "
       "credentials\",\n    \"successful\": false\n  },\n  \"x\": [\n    1,\n    2.5\n  ]\n}",
       true});
  // Only a JSON boolean true counts as success; the string "true" is a refusal like any other.
  cases.push_back(
      {"successful as a string", std::nullopt,
       sim::Reply::text(R"({"loginInfoTO":{"successful":"true"}})", 200, "application/json"),
       ErrorKind::Login,
       "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": "
       "\"true\"\n  }\n}",
       false});
  // A body that parses but is no object is reported as a refusal with its JSON, not as a read
  // failure.
  cases.push_back({"not an object", std::nullopt,
                   sim::Reply::text("[true]", 200, "application/json"), ErrorKind::Login,
                   "login failed: Login failed: [\n  true\n]", false});
  cases.push_back({"error status", std::nullopt, with_cookie(sim::Reply::text("denied", 401)),
                   ErrorKind::Http, "HTTP error: HTTP 401 from " + base + "/api/auth/login: denied",
                   false});
  // A body that does not parse is an Io error, not a Login one, and its text is left out of the
  // message.
  cases.push_back({"plain text", std::nullopt, with_cookie(sim::Reply::text("Welcome!", 200)),
                   ErrorKind::Io,
                   "IO error: Failed to read JSON: expected value at line 1 column 1", true});
  // The server's control characters are escaped; the pretty JSON keeps its own line breaks.
  cases.push_back(
      {"refused with control characters", std::nullopt,
       sim::Reply::text(
           R"({"loginInfoTO":{"successful":false,"reason":"a\u001b[2J\u0085\u007f\nb"}})", 200,
           "application/json"),
       ErrorKind::Login,
       "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"reason\": "
       "\"a\\u001b[2J\\u0085\\x7f\\nb\",\n    \"successful\": false\n  }\n}",
       false});
  cases.push_back(
      {"error status with control characters", std::nullopt,
       sim::Reply::text("denied\n\x1b[31mFAKE\xc2\x9b", 401), ErrorKind::Http,
       "HTTP error: HTTP 401 from " + base + "/api/auth/login: denied\\n\\x1b[31mFAKE\\u009b",
       false});
  // A refusal that quotes the request shows neither the password nor a cookie value.
  auto echo = [](int status) {
    sim::Reply reply = sim::Reply::text("", status, "application/json");
    reply.echo = true;
    return reply;
  };
  // On an error status the body is shown as it came, on one line; the same echo with status 200
  // goes through the JSON parser and is shown indented. Both paths have to mask the password.
  cases.push_back({"error status echoing the request", std::nullopt, echo(400), ErrorKind::Http,
                   "HTTP error: HTTP 400 from " + base +
                       R"(/api/auth/login: {"password":"***","username":"trader"})",
                   false});
  cases.push_back({"refusal echoing the request", std::nullopt, echo(200), ErrorKind::Login,
                   "login failed: Login failed: {\n  \"password\": \"***\",\n  \"username\": "
                   "\"trader\"\n}",
                   false});
  // A refusal that quotes the request as a JSON string of its own escapes the password twice.
  sim::Reply quoting = sim::Reply::json({{"error", "Bad request"}}, 400);
  // The password s3cr"et\pw is s3cr\"et\\pw in the request body, and s3cr\\\"et\\\\pw once that
  // body is quoted inside another JSON string. Masking has to recognise this longer form too.
  quoting.echo_member = "request";
  cases.push_back(
      {"error status quoting the request as a string", std::nullopt, quoting, ErrorKind::Http,
       "HTTP error: HTTP 400 from " + base +
           R"(/api/auth/login: {"error":"Bad request","request":"{\"password\":\"***\",)"
           R"(\"username\":\"trader\"}"})",
       false});
  // These are the values the landing page set, so they are masked although the login reply sets no
  // cookie itself.
  cases.push_back(
      {"error status quoting a cookie", std::nullopt,
       sim::Reply::text("no session sim-landing-session; fp=sim-fingerprint", 403), ErrorKind::Http,
       "HTTP error: HTTP 403 from " + base + "/api/auth/login: no session ***; fp=***", false});
  // The login reply given here is never asked for; the error names the landing address, the base
  // with a single slash.
  cases.push_back({"landing page fails", sim::Reply::text("down", 503), sim::Reply::text("{}", 200),
                   ErrorKind::Http, "HTTP error: HTTP 503 from " + base + "/: down", false});
  for (const auto& c : cases) {
    // Routes set for one case would otherwise still answer in the next.
    sim_.clear_routes();
    if (c.landing) sim_.route("GET", "/", *c.landing);
    sim_.route("POST", "/api/auth/login", c.login);
    // Without this a LOGIN cookie kept by one case would be counted in the cases after it.
    jar_->jar.clear();
    auto result = login(base);
    // Stops the test on an unexpected success, since the lines below read the error.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind(), c.kind) << c.name;
    const std::string display = result.error().display();
    EXPECT_EQ(display, c.display) << c.name;
    // This prefix ends before the password's first escaped character, so it would show up however
    // many times the text had been escaped.
    EXPECT_EQ(display.find("s3cr"), std::string::npos) << c.name;
    EXPECT_EQ(jar_->jar.count("LOGIN"), c.login_cookie_kept ? 1u : 0u) << c.name;
  }
  // The landing page that failed stopped the login request.
  EXPECT_TRUE(sim_.requests_to("/api/auth/login").size() == 11u);
}

// The processor time this process has used so far, all its threads together: unlike the time
// on the clock, it does not grow while busy neighbours have the processors.
std::chrono::nanoseconds cpu_time_used() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A refusal that sets 400 cookies each holding an escape, with a body of one backslash and
// 9 MB of the letter those escapes stand for: every escaped form ends at every letter, and a
// check per form and letter took minutes of processor time before the one line came back.
TEST_F(LoginTest, ManyEscapedCookiesBesideALongRefusalEndWithinSeconds) {
  const std::string body = "\\" + std::string(9'000'000, 'a');
  sim::Reply refusal = sim::Reply::text(body, 400);
  // The values differ in length: cookie c0 has 2 letters before its escape and c399 has 401, which
  // gives 400 distinct values to look for.
  for (std::size_t k = 0; k < 400; ++k) {
    refusal.set_cookies.push_back("c" + std::to_string(k) + "=" + std::string(k + 2, 'a') +
                                  "\\u0061; Path=/");
  }
  sim_.route("POST", "/api/auth/login", std::move(refusal));
  const auto started = cpu_time_used();
  auto result = login(sim_.base_url());
  // Read before the checks, so that comparing the 9 MB text is not counted.
  const auto took = cpu_time_used() - started;
  ASSERT_FALSE(result.ok());
  // Compared, not printed: the refusal is shown whole, and it holds no secret to mask.
  EXPECT_TRUE(result.error().display() ==
              "HTTP error: HTTP 400 from " + sim_.base_url() + "/api/auth/login: " + body);
  // The work, not the wait behind busy neighbours: the AddressSanitizer build takes 12-15 s of
  // processor time, and took 226-252 s with a check per escaped form and letter.
  EXPECT_LT(took, test_support::scaled(std::chrono::seconds(45)));
}

// A store whose entries answer from a table; it records what was opened.
class TableStore : public credentials::SecretStore {
 public:
  // An entry may hold a value or an error to return; a name that is absent loads as not found.
  std::map<std::string, Result<std::string, credentials::CredentialError>> entries;
  std::vector<std::string> opened;

  Result<credentials::CredentialEntry, credentials::CredentialError> entry(
      std::string_view name) override {
    // Recorded when the entry is asked for, not when it is loaded, so a name whose load then fails
    // is listed too, in the order of the requests.
    opened.emplace_back(name);
    return credentials::CredentialEntry{"tellaro", std::string(name)};
  }
  Result<void, credentials::CredentialError> store(const credentials::CredentialEntry&,
                                                   std::string_view) override {
    return {};
  }
  Result<std::string, credentials::CredentialError> load(
      const credentials::CredentialEntry& e) override {
    auto it = entries.find(e.name);
    if (it == entries.end()) return credentials::CredentialError::not_found();
    return it->second;
  }
};

TEST(LoadLoginPair, RuntimePairOrCredentialStore) {
  using credentials::CredentialError;
  struct Case {
    const char* name;
    std::optional<std::string> runtime_user, runtime_password;
    std::vector<std::pair<std::string, Result<std::string, CredentialError>>> entries;
    std::string expected;  // "user/password", or the error's display text
    std::vector<std::string> opened;
  };
  const std::string not_found =
      "config error: Failed to load credentials: No matching entry found in secure storage \u2014 "
      "No credentials saved. Open Settings and enter your broker username/password.";
  // The runtime pair is used only when both halves are set, and then the store is not opened at
  // all. With the user alone, "ru" is ignored and both values come from the store, so the two
  // sources are never mixed. The user name is read first, and a failure there ends the lookup
  // before the password is opened. A user name failure adds advice that depends on the kind of
  // error; the missing password has its own wording and no advice.
  const std::vector<Case> cases = {
      {"runtime pair", "ru", "rp", {{"username", std::string("su")}}, "ru/rp", {}},
      {"runtime user only",
       "ru",
       std::nullopt,
       {{"username", std::string("su")}, {"password", std::string("sp")}},
       "su/sp",
       {"username", "password"}},
      {"no user entry", std::nullopt, std::nullopt, {}, not_found, {"username"}},
      {"store unavailable",
       std::nullopt,
       std::nullopt,
       {{"username", CredentialError::store_unavailable("no provider")}},
       "config error: Failed to load credentials: Couldn't access platform secure storage: no "
       "provider \u2014 No credential store is available. Make sure a Secret Service provider "
       "(such "
       "as GNOME Keyring) is installed and running.",
       {"username"}},
      {"store failure",
       std::nullopt,
       std::nullopt,
       {{"username", CredentialError::store_failure("locked")}},
       "config error: Failed to load credentials: Platform secure storage failure: locked \u2014 "
       "Check that your OS keyring service is running.",
       {"username"}},
      {"store locked",
       std::nullopt,
       std::nullopt,
       {{"username", CredentialError::store_locked("Cannot get secret of a locked object")}},
       "config error: Failed to load credentials: Platform secure storage is locked: Cannot get "
       "secret of a locked object \u2014 The keyring that holds your credentials is locked. "
       "Unlock it and try again.",
       {"username"}},
      {"no password entry",
       std::nullopt,
       std::nullopt,
       {{"username", std::string("su")}},
       "config error: Failed to load password from keyring: No matching entry found in secure "
       "storage",
       {"username", "password"}},
  };
  for (const auto& c : cases) {
    // A new store for each case, so its list of opened names starts empty.
    TableStore store;
    for (const auto& [name, value] : c.entries) store.entries.emplace(name, value);
    config::BrokerConfig broker;
    broker.runtime_username = c.runtime_user;
    broker.runtime_password = c.runtime_password;
    auto pair = load_login_pair(broker, store);
    // Success and failure are folded into one string, so a single column of the table covers both.
    const std::string got =
        pair.ok() ? pair->username + "/" + pair->password : pair.error().display();
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(store.opened, c.opened) << c.name;
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
