// One end-to-end case of a cases file: the simulator executable (dxtrade-sim, or tws-sim when the
// file says "simulator": "tws") on a free loopback port with the case's scenario, a config.toml in
// a fresh directory, then the real program, checked by its exit code, standard output and standard
// error (and, for a case with "max_seconds", by how long it ran: that long in a plain build, with
// the room past the program's own windows, "window_seconds", scaled for this build; for one with
// "no_raw_controls", by the absence of any control character but the line break; for a DXtrade case
// with "requests", by the method and target of each request the simulator received, in order, from
// the log it writes as it stops). A case's "stdout_to" sends standard output to a file such as
// /dev/full, or, as "closed pipe", into a pipe whose reader is gone; "closed" starts the program
// with descriptor 1 closed, and "stderr_to": "closed" with descriptor 2 closed; a case with
// "descriptor_2" names what must hold descriptor 2 of the program (a link target under /proc, such
// as /dev/null) from its first socket until it ends. "keyring": "locked" runs the program once
// first (its config's credentials move into the keyring), then locks the keyring; "dead" puts the
// program on a bus of its own whose Secret Service never comes up (tests/dead_secret_service). A
// DXtrade case's "platform" is the scenario file it plays in place of platform.json (a path from
// the cases file's folder). Every run must end with core dumps turned off.
//   usage: tellaro_e2e PROGRAM SIMULATOR CASES_FILE CASE_NAME
// ctest runs each case as its own test inside tests/with_keyring, so the credentials of the
// config file move into a throwaway Secret Service.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "default_data.hpp"
#include "run_all_tests.hpp"
#include "time_scale.hpp"

namespace tellaro::e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Vars = std::vector<std::pair<std::string, std::string>>;

// Substituted for {password} in the config; it must never reach an output.
constexpr std::string_view kPassword = "e2e-Pw-4c7f-do-not-print";
// Guards against a hang only, so they take the build's pace.
constexpr auto kProgramLimit = test_support::scaled(std::chrono::seconds(120));
constexpr auto kSimStartLimit = test_support::scaled(std::chrono::seconds(20));

struct Setup {
  fs::path program;
  fs::path simulator;
  fs::path cases_file;
  std::string case_name;
};
Setup g_setup;

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tellaro-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string substitute(std::string text, const Vars& vars) {
  for (const auto& [name, value] : vars) {
    const std::string key = "{" + name + "}";
    for (auto at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

std::string lines_text(const Json& lines, const Vars& vars) {
  std::string text;
  for (const auto& line : lines) text += substitute(line.get<std::string>(), vars) + "\n";
  return text;
}

Json read_json(const fs::path& path) { return Json::parse(read_file(path)); }

const Json& find_case(const Json& all, const std::string& name) {
  for (const auto& entry : all.at("cases")) {
    if (entry.at("name") == name) return entry;
  }
  throw std::runtime_error("no case named " + name);
}

// The cookie values the simulator's platform hands out: secrets like the password.
std::vector<std::string> secrets() {
  std::vector<std::string> out{std::string(kPassword)};
  for (std::string_view cookie : {sim::kLandingCookie, sim::kLandingCookie2, sim::kLoginCookie}) {
    const auto value = cookie.substr(cookie.find('=') + 1);
    out.emplace_back(value.substr(0, value.find(';')));
  }
  return out;
}

// Checks that no secret is in `text`, then blanks any that are, so no failure message shows one.
void expect_no_secrets(std::string& text, const char* where) {
  for (const auto& secret : secrets()) {
    bool found = false;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret)) {
      text.replace(at, secret.size(), "<secret>");
      found = true;
    }
    EXPECT_FALSE(found) << "a secret reached " << where;
  }
}

void expect_stream(const Json& expected, const std::string& name, const std::string& actual,
                   const Vars& vars) {
  if (expected.contains(name)) {
    EXPECT_EQ(actual, lines_text(expected[name], vars)) << "in " << name;
  }
  if (expected.contains(name + "_last")) {
    // The line a run ends the stream with.
    const std::string wanted = substitute(expected[name + "_last"].get<std::string>(), vars) + "\n";
    EXPECT_TRUE(("\n" + actual).ends_with("\n" + wanted))
        << name << " does not end with the line \"" << wanted << "\"; it is:\n"
        << actual;
  }
  for (const auto& part : expected.value(name + "_has", Json::array())) {
    const std::string wanted = substitute(part.get<std::string>(), vars);
    EXPECT_NE(actual.find(wanted), std::string::npos)
        << name << " lacks \"" << wanted << "\"; it is:\n"
        << actual;
  }
  for (const auto& part : expected.value(name + "_lacks", Json::array())) {
    const std::string unwanted = substitute(part.get<std::string>(), vars);
    EXPECT_EQ(actual.find(unwanted), std::string::npos)
        << name << " holds \"" << unwanted << "\"; it is:\n"
        << actual;
  }
}

// The first control character of `text` other than a line break (C0, DEL or a C1 control
// written as UTF-8), as an offset; npos when there is none.
std::size_t first_raw_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return i;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return i;
    }
  }
  return std::string_view::npos;
}

void expect_no_raw_controls(const std::string& text, const char* where) {
  const std::size_t at = first_raw_control(text);
  if (at == std::string::npos) return;
  // Shown with the offending byte as '?', so the failure report itself stays harmless.
  std::string context = text.substr(at < 40 ? 0 : at - 40, 80);
  for (std::size_t i = 0; i < context.size(); ++i) {
    if (first_raw_control(std::string_view(context).substr(i, 2)) == 0) context[i] = '?';
  }
  ADD_FAILURE() << "a raw control character reached " << where << " at byte " << at << ": "
                << context;
}

// The platform's scenario, then the case's own frames and routes (a case's route replaces a
// platform route of the same method and path).
Json scenario_for(const Json& platform, const Json& test_case) {
  Json scenario = platform;
  for (const auto& route : test_case.value("routes", Json::array())) {
    scenario["routes"].push_back(route);
  }
  if (test_case.contains("connector")) scenario["connector"] = test_case["connector"];
  return scenario;
}

// A TWS case's scenario: the cases file's default_scenario with the case's keys on top.
Json tws_scenario_for(const Json& all, const Json& test_case) {
  Json scenario = all.value("default_scenario", Json::object());
  const Json own = test_case.value("scenario", Json::object());
  for (const auto& [key, value] : own.items()) scenario[key] = value;
  return scenario;
}

// The soft and hard limits of a "Max core file size" line of /proc/PID/limits.
std::string soft_and_hard(const std::string& line) {
  std::istringstream words(line);
  std::string word, soft, hard;
  for (int i = 0; i < 4; ++i) words >> word;  // Max core file size
  words >> soft >> hard;
  return soft + " " + hard;
}

// The current UTC time as a platform writes an order's time: 2025-03-03T14:00:00.123Z.
std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text) + "." + std::to_string(1000 + ms.count() % 1000).substr(1) + "Z";
}

// Why a helper that was to answer did not: it ended (how, and what it wrote to standard error),
// or no answer came within the limit.
[[noreturn]] void did_not_start(const std::string& what, ChildProcess& child,
                                const fs::path& err_file, const std::string& answer) {
  const std::string why = child.ended() ? "it " + describe(*child.status())
                                        : "no " + answer + " came within " +
                                              std::to_string(kSimStartLimit.count()) + " s";
  const std::string err = read_file(err_file);
  throw std::runtime_error(what + " did not start: " + why +
                           "; its standard error: " + (err.empty() ? "(empty)" : err));
}

// Starts the simulator and waits for the port it writes once it listens.
std::string start_simulator(std::optional<ChildProcess>& sim, const fs::path& dir,
                            const Json& scenario, bool log_requests) {
  // A platform that quotes the password is one the masking must meet; {now} is an order of
  // today's history, placed as the case starts.
  write_file(dir / "scenario.json",
             substitute(scenario.dump(2),
                        {{"password", std::string(kPassword)}, {"now", utc_now_text()}}));
  const fs::path port_file = dir / "sim.port";
  std::vector<std::string> argv{g_setup.simulator.string(), "--scenario",
                                (dir / "scenario.json").string(), "--port-file",
                                port_file.string()};
  if (log_requests) {
    argv.push_back("--request-log");
    argv.push_back((dir / "requests.log").string());
  }
  sim.emplace(argv, EnvChanges{}, dir / "sim.out", dir / "sim.err");
  const auto deadline = std::chrono::steady_clock::now() + kSimStartLimit;
  while (!fs::exists(port_file)) {
    if (sim->ended() || std::chrono::steady_clock::now() > deadline) {
      did_not_start("the simulator", *sim, dir / "sim.err", "port");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string port = read_file(port_file);
  port.erase(port.find_last_not_of("\n") + 1);
  return port;
}

// The nice value of the ctest that started this run (the nearest ancestor of that name), or 0 when
// none did: what a case's own priority is measured against.
int ctest_nice() {
  for (pid_t pid = getppid(); pid > 1;) {
    std::string stat;
    try {
      stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      break;
    }
    // "PID (COMMAND) STATE PPID ...", the command name perhaps holding ") " itself; the nice
    // value is the 17th field after it.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) break;
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> after(17);
    for (auto& field : after) fields >> field;
    if (!fields) break;
    if (stat.substr(open + 1, close - open - 1) == "ctest") return std::stoi(after[16]);
    pid = std::stoi(after[1]);
  }
  return 0;
}

// Where a link of /proc/PID points; empty when it cannot be read (the process gone, the
// descriptor closed).
std::string link_target(pid_t pid, const std::string& name) {
  std::error_code error;
  const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid) + "/" + name, error);
  return error ? std::string() : target.string();
}

// Whether the process holds a socket: it is past its start, whatever the dynamic loader opened
// on a free descriptor 2 before main closed again.
bool holds_a_socket(pid_t pid) {
  std::error_code error;
  for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && fd != end; fd.increment(error)) {
    if (link_target(pid, "fd/" + fd->path().filename().string()).starts_with("socket:")) {
      return true;
    }
  }
  return false;
}

// Everything that held descriptor 2 of the program from its first socket until it ended, seen
// every millisecond or so. Nothing, while it is closed.
std::set<std::string> watch_descriptor_2(ChildProcess& program) {
  const std::string executable = fs::canonical(g_setup.program).string();
  std::set<std::string> held_by;
  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + kProgramLimit;
  while (!program.ended() && std::chrono::steady_clock::now() < deadline) {
    // Before its exec the child is still the driver.
    started = started ||
              (link_target(program.pid(), "exe") == executable && holds_a_socket(program.pid()));
    if (started) {
      if (std::string target = link_target(program.pid(), "fd/2"); !target.empty()) {
        held_by.insert(target);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return held_by;
}

// Locks the default collection of the keyring around the driver (no prompt is needed to lock).
void lock_keyring(const fs::path& dir) {
  ChildProcess lock({"/bin/sh", "-c",
                     "exec dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                     "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                     "array:objpath:/org/freedesktop/secrets/aliases/default"},
                    EnvChanges{}, dir / "lock.out", dir / "lock.err");
  if (lock.wait(kProgramLimit).code != 0) {
    throw std::runtime_error("cannot lock the keyring: " + read_file(dir / "lock.err"));
  }
}

// Starts the bus and returns its address.
std::string start_dead_bus(std::optional<ChildProcess>& bus, const fs::path& dir) {
  const fs::path conf =
      g_setup.cases_file.parent_path().parent_path() / "dead_secret_service" / "bus.conf";
  const fs::path address_file = dir / "bus.address";
  bus.emplace(std::vector<std::string>{"/bin/sh", "-c",
                                       "exec dbus-daemon --nofork --print-address=1 "
                                       "--config-file='" +
                                           conf.string() + "'"},
              EnvChanges{}, address_file, dir / "bus.err");
  const auto deadline = std::chrono::steady_clock::now() + kSimStartLimit;
  for (;;) {
    std::string address = read_file(address_file);
    if (address.find('\n') != std::string::npos) return address.substr(0, address.find('\n'));
    if (bus->ended() || std::chrono::steady_clock::now() > deadline) {
      did_not_start("the bus", *bus, dir / "bus.err", "address");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(EndToEnd, Case) {
  const Json all = read_json(g_setup.cases_file);
  const Json& test_case = find_case(all, g_setup.case_name);
  const bool tws = all.value("simulator", "dxtrade") == "tws";
  const Json scenario = tws ? tws_scenario_for(all, test_case)
                            : scenario_for(read_json(g_setup.cases_file.parent_path() /
                                                     test_case.value("platform", "platform.json")),
                                           test_case);

  TempDir temp;
  const fs::path& dir = temp.path();
  std::optional<ChildProcess> sim;
  const bool check_requests = test_case.contains("requests");
  const std::string port = start_simulator(sim, dir, scenario, check_requests);

  const fs::path appdata = dir / "appdata";
  const fs::path config = dir / test_case.value("config_at", "appdata/tellaro/config.toml");
  const Vars vars{{"base_url", "http://127.0.0.1:" + port},
                  {"port", port},
                  {"password", std::string(kPassword)},
                  {"config", config.string()},
                  {"dir", dir.string()},
                  {"time_scale", std::to_string(test_support::kTimeScale)}};
  Json config_lines = test_case.value("config", all.at("default_config"));
  for (const auto& line : test_case.value("config_extra", Json::array())) {
    config_lines.push_back(line);
  }
  write_file(config, lines_text(config_lines, vars));

  EnvChanges env{{"APPDATA", appdata.string()}};
  const Json env_changes = test_case.value("env", Json::object());
  for (const auto& [name, value] : env_changes.items()) {
    env[name] =
        value.is_null() ? std::nullopt : std::optional(substitute(value.get<std::string>(), vars));
  }
  std::vector<std::string> argv{g_setup.program.string()};
  for (const auto& arg : test_case.at("args")) argv.push_back(substitute(arg, vars));

  const std::string keyring = test_case.value("keyring", "");
  std::optional<ChildProcess> dead_bus;
  if (keyring == "locked") {
    ChildProcess(argv, env, dir / "first.out", dir / "first.err").wait(kProgramLimit);
    lock_keyring(dir);
  } else if (keyring == "dead") {
    env["DBUS_SESSION_BUS_ADDRESS"] = start_dead_bus(dead_bus, dir);
  }

  const std::string stdout_to = test_case.value("stdout_to", "");
  const Output output = stdout_to == "closed pipe" ? Output::ClosedPipe
                        : stdout_to == "closed"    ? Output::Closed
                                                   : Output::File;
  const fs::path out_file =
      stdout_to.empty() || output != Output::File ? dir / "stdout" : fs::path(stdout_to);
  const Output error_output =
      test_case.value("stderr_to", "") == "closed" ? Output::Closed : Output::File;
  const auto started = std::chrono::steady_clock::now();
  ChildProcess program(argv, env, out_file, dir / "stderr", output, error_output);
  std::set<std::string> descriptor_2;
  if (test_case.contains("descriptor_2")) descriptor_2 = watch_descriptor_2(program);
  const ExitStatus status = program.wait(kProgramLimit);
  const auto took = std::chrono::steady_clock::now() - started;
  if (test_case.contains("max_seconds")) {
    // A limit is kept only at the usual priority, which the untimed crowd of cases runs below
    // (tests/e2e/CMakeLists.txt).
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
      EXPECT_LE(nice, ctest_nice())
          << "a timed case runs at nice " << nice << ", below the priority of the ctest that "
          << "started it: its time limit would be measured against the crowd's";
    }
    // "max_seconds" is a plain build's limit. The program's own windows that the case sits
    // through ("window_seconds") are real time in every build; only the room above them takes
    // the build's pace.
    const double window = test_case.value("window_seconds", 0.0);
    const double plain_limit = test_case["max_seconds"].get<double>();
    ASSERT_LT(window, plain_limit) << "a case's limit leaves its program no room past its windows";
    const double limit = window + (plain_limit - window) * test_support::kTimeScale;
    EXPECT_LT(took, std::chrono::duration<double>(limit)) << "a limit of the program was not kept";
    // How close it came, so a shrinking margin shows before it fails.
    std::printf("the program ran %.1f s of its %.1f s limit\n",
                std::chrono::duration<double>(took).count(), limit);
  }
  std::string out = fs::exists(dir / "stdout") ? read_file(dir / "stdout") : std::string();
  std::string err = read_file(dir / "stderr");
  expect_no_secrets(out, "standard output");
  expect_no_secrets(err, "standard error");

  EXPECT_FALSE(status.hung) << "still running after " << kProgramLimit.count() << " s";
  EXPECT_EQ(status.signal, 0) << "ended by a signal";
  EXPECT_EQ(status.code, test_case.at("exit").get<int>()) << "stderr:\n" << err;
  rlimit core{};
  if (!status.hung && getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_max != 0) {
    EXPECT_EQ(soft_and_hard(status.core_limit), "0 0")
        << "core dumps were left on: " << status.core_limit;
  }
  expect_stream(test_case, "stdout", out, vars);
  expect_stream(test_case, "stderr", err, vars);
  if (test_case.value("no_raw_controls", false)) {
    expect_no_raw_controls(out, "standard output");
    expect_no_raw_controls(err, "standard error");
  }
  if (test_case.contains("descriptor_2")) {
    const std::set<std::string> expected{test_case["descriptor_2"].get<std::string>()};
    EXPECT_EQ(descriptor_2, expected) << "what held descriptor 2 while the program ran";
  }
  if (check_requests) {
    sim.reset();  // it writes its log as it stops
    EXPECT_EQ(read_file(dir / "requests.log"), lines_text(test_case["requests"], vars))
        << "requests the simulator received";
  }
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;

  // Every run that got past loading has moved the credentials out of the file (a keyring that
  // never comes up takes none).
  if (keyring != "dead" && err.find("Connecting to ") != std::string::npos) {
    EXPECT_EQ(read_file(config).find(kPassword), std::string::npos)
        << "the password is still in config.toml";
  }
}

}  // namespace
}  // namespace tellaro::e2e

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PROGRAM SIMULATOR CASES_FILE CASE_NAME\n", argv[0]);
    return 2;
  }
  tellaro::e2e::g_setup = {argv[1], argv[2], argv[3], argv[4]};
  return tellaro::test_support::run_all_tests_or_fail(argv[0]);
}
