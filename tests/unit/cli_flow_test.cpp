#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli_test_support.hpp"
#include "connect.hpp"
#include "flow.hpp"

namespace tellaro::cli {
namespace {

using testing::exit_code_of;
using testing::FakeSession;
using testing::RecordingConsole;

class TempConfig {
 public:
  explicit TempConfig(const std::string& toml) {
    path_ = (std::filesystem::temp_directory_path() / ("cli_flow_" + std::to_string(::getpid()) +
                                                       "_" + std::to_string(counter_++) + ".toml"))
                .string();
    std::ofstream(path_) << toml;
  }
  ~TempConfig() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

const char* kIbkrConfig = "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://dx.example\"\n";

struct RunResult {
  int code;
  std::string out, err;
  std::vector<config::BrokerType> connected;
};

RunResult run(Cli cli, FakeSession* fake, std::optional<BrokerError> connect_error = std::nullopt) {
  RunResult result;
  ProgramParts parts = default_program_parts();
  parts.connect = [&](const config::Config& config) -> Result<BrokerSession> {
    result.connected.push_back(config.broker.broker_type);
    if (connect_error) return *connect_error;
    return std::move(fake->session);
  };
  RecordingConsole console;
  result.code = exit_code_of([&] { run_program(cli, console, parts); });
  result.out = console.out_text;
  result.err = console.err_text;
  return result;
}

TEST(Flow, ConfigurationBrokerKindAndConnectFailures) {
  TempConfig config(kIbkrConfig);
  // Fine for Interactive Brokers, which never uses it; not for DXtrade.
  TempConfig no_scheme("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"dx.example\"\n");
  TempConfig empty_url("[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\n");
  // A DXtrade file (the default kind) whose URL only an Interactive Brokers run can pass.
  TempConfig unused("[broker]\nbase_url = \"unused\"\ngateway_address = \"127.0.0.1:1\"\n");
  TempConfig user_info(
      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://trader:s3cret@dx.example\"\n");
  // A URL libcurl cannot read: its authority is no guide to where the password ends.
  TempConfig slash_password(
      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"https://trader:pa/ss@dx.example\"\n");
  const struct {
    std::optional<std::string> config_path;
    std::optional<std::string> broker;
    std::optional<BrokerError> connect_error;
    std::vector<config::BrokerType> connected;
    const char* err;
  } cases[] = {
      {"/nonexistent/dir/c.toml",
       "dxtrade",
       std::nullopt,
       {},
       "Error loading config: config error: "},  // then the loader's own text
      {config.path(),
       "IBKR",
       std::nullopt,
       {},
       "Unknown broker type 'IBKR' (expected: dxtrade, ibkr)\n"},
      {config.path(),
       " ibkr",
       std::nullopt,
       {},
       "Unknown broker type ' ibkr' (expected: dxtrade, ibkr)\n"},
      {config.path(),
       "dxtrade",
       BrokerError::login("bad password"),
       {config::BrokerType::Dxtrade},
       "Connecting to https://dx.example (Dxtrade)...\nConnection failed: login failed: bad "
       "password\n"},
      {config.path(),
       std::nullopt,
       BrokerError::config("no gateway"),
       {config::BrokerType::Ibkr},
       "Connecting to https://dx.example (Ibkr)...\nConnection failed: config error: no gateway\n"},
      {no_scheme.path(),
       "dxtrade",
       std::nullopt,
       {},
       "Error loading config: config error: Invalid `base_url` \"dx.example\": it must start with "
       "https:// (or http:// for a local platform)\n"},
      {no_scheme.path(),
       "ibkr",
       BrokerError::config("no gateway"),
       {config::BrokerType::Ibkr},
       "Connecting to dx.example (Ibkr)...\nConnection failed: config error: no gateway\n"},
      {empty_url.path(),
       std::nullopt,
       BrokerError::config("no gateway"),
       {config::BrokerType::Ibkr},
       "Connecting to  (Ibkr)...\nConnection failed: config error: no gateway\n"},
      {unused.path(),
       std::nullopt,
       std::nullopt,
       {},
       "Error loading config: config error: Invalid `base_url` \"unused\": it must start with "
       "https:// (or http:// for a local platform)\n"},
      {unused.path(),
       "ibkr",
       BrokerError::config("no gateway"),
       {config::BrokerType::Ibkr},
       "Connecting to unused (Ibkr)...\nConnection failed: config error: no gateway\n"},
      // No kind will run, so no kind's URL rule applies: the name is what is wrong.
      {unused.path(),
       "IBKR",
       std::nullopt,
       {},
       "Unknown broker type 'IBKR' (expected: dxtrade, ibkr)\n"},
      {user_info.path(),
       "ibkr",
       BrokerError::config("no gateway"),
       {config::BrokerType::Ibkr},
       "Connecting to https://***@dx.example (Ibkr)...\nConnection failed: config error: no "
       "gateway\n"},
      {user_info.path(),
       "dxtrade",
       std::nullopt,
       {},
       "Error loading config: config error: Invalid `base_url` \"https://***@dx.example\": it must "
       "not hold a user name or password (remove the part up to \"@\"; the login takes them from "
       "the credential store)\n"},
      {slash_password.path(),
       "ibkr",
       BrokerError::config("no gateway"),
       {config::BrokerType::Ibkr},
       "Connecting to https://***@dx.example (Ibkr)...\nConnection failed: config error: no "
       "gateway\n"},
      {slash_password.path(),
       "dxtrade",
       std::nullopt,
       {},
       "Error loading config: config error: Invalid `base_url` \"https://***@dx.example\": it is "
       "not a valid URL (Port number was not a decimal number between 0 and 65535)\n"},
  };
  for (const auto& c : cases) {
    Cli cli{c.config_path, c.broker, command::Status{}};
    RunResult r = run(cli, nullptr, c.connect_error);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    std::string_view want = c.err;
    if (want.back() == ' ') {  // a prefix, then one line
      EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    } else {
      EXPECT_EQ(r.err, want);
    }
    EXPECT_EQ(r.connected, c.connected);
  }
}

// libcurl reads each as host "trader" with a port of digits and no user information; a person
// reads the part up to the '@' as a user and password, so no line shows it.
TEST(Flow, AnAtPastTheAuthorityHidesThePartBeforeItOnBothBrokers) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://trader:2024/Summer@trade.example.com", "https://***@trade.example.com"},
      {"https://trader:1234?abc@trade.example.com", "https://***@trade.example.com"},
      {"https://trader:443#pw@trade.example.com", "https://***@trade.example.com"},
      {"http://trader:2024/Summer@127.0.0.1:8080", "http://***@127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));  // not the URL: it holds the password
    TempConfig config(std::string("[broker]\nbase_url = \"") + c.url + "\"\n");
    RunResult ibkr = run(Cli{config.path(), "ibkr", command::Status{}}, nullptr,
                         BrokerError::config("no gateway"));
    EXPECT_EQ(ibkr.err, std::string("Connecting to ") + c.shown +
                            " (Ibkr)...\nConnection failed: config error: no gateway\n");
    RunResult dxtrade = run(Cli{config.path(), "dxtrade", command::Status{}}, nullptr);
    EXPECT_EQ(dxtrade.err,
              std::string("Error loading config: config error: Invalid `base_url` \"") + c.shown +
                  "\": it must not hold a user name or password (remove the part up "
                  "to \"@\"; the login takes them from the credential store)\n");
    EXPECT_TRUE(dxtrade.connected.empty());  // nothing is sent
  }
}

TEST(Flow, SnapshotCommandRunsWithoutTheStreamAndEndsWithZero) {
  TempConfig config(kIbkrConfig);
  FakeSession fake;
  RunResult r = run(Cli{config.path(), "ibkr", command::Orders{}}, &fake);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "Connecting to https://dx.example (Ibkr)...\n");
  EXPECT_EQ(r.out, "No pending orders.\n");
  EXPECT_EQ(fake.starts, 0);
  EXPECT_EQ(fake.broker->calls, std::vector<std::string>{});  // never disconnected
}

TEST(Flow, EachCommandReachesItsHandler) {
  const struct {
    Command command;
    const char* out_start;
  } cases[] = {
      {command::Status{}, "=== Account Status ==="},
      {command::Positions{}, "No open positions."},
      {command::Accounts{}, "=== Accounts ==="},
      {command::ProbeHistory{}, "No ORDERS events"},
      {command::OrderHistory{}, ""},
      {command::Lookup{{"x"}}, ""},
      {locate::Destinations{}, "No short locate destinations available."},
      {locate::List{}, "No short locate requests."},
      {locate::Request{"AAPL", 1, "D"}, ""},
      {locate::Accept{"L1"}, "Locate L1 accepted."},
      {locate::Decline{"L2"}, "Locate L2 declined."},
  };
  for (const auto& c : cases) {
    FakeSession fake;
    fake.answer_with({});
    RecordingConsole console;
    EXPECT_EQ(exit_code_of([&] { run_command(c.command, fake.session, console, Waits{}); }), -1);
    EXPECT_EQ(console.out_text.rfind(c.out_start, 0), 0u) << console.out_text;
  }
}

TEST(Flow, InteractiveBrokersConnectsThroughTheGateway) {
  config::Config config;
  config.broker.broker_type = config::BrokerType::Ibkr;
  config.broker.gateway_address = "no-port-here";
  auto session = connect_broker(config);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), ErrorKind::Config);
  EXPECT_EQ(session.error().text().rfind("Failed to connect to TWS/Gateway at no-port-here", 0), 0u)
      << session.error().text();
}

}  // namespace
}  // namespace tellaro::cli
