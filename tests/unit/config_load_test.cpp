// Runs inside tests/with_keyring; the last test uses the real Secret Service. Secrets are
// compared, never printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/load_config.hpp"

namespace tellaro::config {
namespace {

namespace fs = std::filesystem;
using credentials::CredentialEntry;
using credentials::CredentialError;

// Records every call; refuses the entry named in refuse_entry or refuse_store.
class FakeStore : public credentials::SecretStore {
 public:
  Result<CredentialEntry, CredentialError> entry(std::string_view name) override {
    // Logged before the refusal is decided, so calls also shows the attempt that was refused.
    calls.push_back("entry " + std::string(name));
    if (name == refuse_entry) return CredentialError::store_failure("refused");
    return CredentialEntry{"tellaro", std::string(name)};
  }
  Result<void, CredentialError> store(const CredentialEntry& entry,
                                      std::string_view text) override {
    calls.push_back("store " + entry.name);
    if (entry.name == refuse_store) return CredentialError::store_failure("refused");
    // Reached only when the store is not refused, so the map holds just the accepted texts.
    stored[entry.name] = text;
    return {};
  }
  // Leaves no trace in calls, so the tests' call lists cover entry and store only.
  Result<std::string, CredentialError> load(const CredentialEntry&) override {
    return CredentialError::not_found();
  }

  std::vector<std::string> calls;
  std::map<std::string, std::string> stored;
  std::string refuse_entry, refuse_store;
};

// Gives each test a fresh directory and puts the path variables back afterwards. Its members are
// public because the case table of the failure test uses them through a LoadConfig reference from
// plain lambdas.
class LoadConfig : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tellaro-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* name : kPathVariables) {
      const char* value = std::getenv(name);
      // An unset variable is kept apart from one set to an empty text, so that TearDown can unset
      // it again.
      saved_env_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion, so a test that changes the environment need not
    // restore it itself.
    for (const auto& [name, value] : saved_env_) set_env(name.c_str(), value);
    fs::remove_all(dir_);
  }

  static constexpr const char* kPathVariables[] = {"APPDATA", "XDG_CONFIG_HOME", "HOME"};
  static void set_env(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // Lets a test name a file in a subfolder, such as tellaro/config.toml, without making the
    // folder first.
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

// Holds what a rewrite has to deal with: comments, an unknown key (colour), blanks around the user
// name, escaped quotes in the password, a broker_type given as a table, and numbers not in their
// written-back form. A change here usually needs a matching one in kRewritten.
constexpr const char* kWithCredentials =
    "# my settings\n"
    "theme = \"dark\"\n"
    "colour = \"blue\"\n"
    "\n"
    "[broker]\n"
    "base_url = \"https://demo.example\"   # trailing comment\n"
    "username = \" me \"\n"
    "password = \"p@ss \\\"quoted\\\" = x\"\n"
    "runtime_username = \"ignored\"\n"
    "broker_type = { ibkr = {} }\n"
    "client_id = 12\n"
    "\n"
    "[account]\n"
    "id = \"ACC-1\"\n"
    "\n"
    "[[hotkeys]]\n"
    "key = \"F1\"\n"
    "action = \"limit_buy\"\n"
    "quantity = 2\n"
    "price_offset = 0.050\n";

constexpr const char* kRewritten =
    "theme = \"dark\"\n"
    "\n"
    "[broker]\n"
    "broker_type = \"ibkr\"\n"
    "base_url = \"https://demo.example\"\n"
    "client_id = 12\n"
    "\n"
    "[account]\n"
    "id = \"ACC-1\"\n"
    "allow_live = false\n"
    "\n"
    "[tui]\n"
    "refresh_ms = 100\n"
    "\n"
    "[[hotkeys]]\n"
    "key = \"F1\"\n"
    "action = \"limit_buy\"\n"
    "quantity = 2.0\n"
    "price_offset = 0.05\n";

TEST_F(LoadConfig, DefaultPathFromTheEnvironment) {
  using Env = std::optional<std::string>;
  const Env unset;
  struct Case {
    Env appdata, xdg, home;
    Env path;  // none: the error
  };
  // APPDATA wins when it is set, and one that is not UTF-8 is an error without falling back to the
  // others. XDG_CONFIG_HOME counts only as an absolute UTF-8 path; otherwise HOME with .config is
  // used, so relative/conf with /h gives /h/.config/tellaro/config.toml. A trailing slash is not
  // doubled.
  const Case cases[] = {
      {unset, unset, unset, unset},
      {std::string("bad\xff"), "/x", "/h", unset},
      {"", "/x", "/h", "tellaro/config.toml"},
      {"/home/u/.config", "/x", "/h", "/home/u/.config/tellaro/config.toml"},
      {"/home/u/.config/", unset, unset, "/home/u/.config/tellaro/config.toml"},
      {unset, "/x", "/h", "/x/tellaro/config.toml"},
      {unset, "/x/", unset, "/x/tellaro/config.toml"},
      {unset, "", "/h", "/h/.config/tellaro/config.toml"},
      {unset, "relative/conf", "/h", "/h/.config/tellaro/config.toml"},
      {unset, std::string("/bad\xff"), "/h/", "/h/.config/tellaro/config.toml"},
      {unset, unset, "/h", "/h/.config/tellaro/config.toml"},
      {unset, "", "", unset},
      {unset, unset, std::string("/bad\xff"), unset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.appdata.value_or("(unset)") << " | " << c.xdg.value_or("(unset)") << " | "
                 << c.home.value_or("(unset)"));
    set_env("APPDATA", c.appdata);
    set_env("XDG_CONFIG_HOME", c.xdg);
    set_env("HOME", c.home);
    // The variables are read on each call, so one process can go through all the rows.
    auto path = config_path();
    if (c.path) {
      ASSERT_TRUE(path.ok());
      EXPECT_EQ(path.value(), *c.path);
    } else {
      ASSERT_FALSE(path.ok());
      EXPECT_EQ(path.error().display(), "config error: Cannot determine APPDATA directory");
    }
  }

  for (const char* name : kPathVariables) unsetenv(name);
  FakeStore store;
  // text() is the bare message, while display() above puts "config error: " before it.
  EXPECT_EQ(load_config(std::nullopt, store).error().text(), "Cannot determine APPDATA directory");

  // With no path given, the load finds the file through APPDATA and also rewrites it there.
  setenv("APPDATA", dir_.c_str(), 1);
  write("tellaro/config.toml", kWithCredentials);
  auto loaded = load_config(std::nullopt, store);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(read(dir_ + "/tellaro/config.toml"), kRewritten);
}

TEST_F(LoadConfig, FailuresNameThePath) {
  struct Case {
    const char* name;
    // Run only when its case is reached. Several cases write the same c.toml, so making all the
    // files up front would leave just the last one.
    std::function<std::string(LoadConfig&)> make;  // gives the path
    std::string text;                              // "{}" stands for the path
    // Set where the expected text stops at the column number, leaving the column and the parser's
    // own wording open.
    bool prefix_only = false;
  };
  const Case cases[] = {
      {"missing file", [](LoadConfig& t) { return t.dir_ + "/absent.toml"; },
       "Config file not found: {}. Copy config.example.toml to {}"},
      {"missing folder", [](LoadConfig& t) { return t.dir_ + "/no/such/config.toml"; },
       "Config file not found: {}. Copy config.example.toml to {}"},
      {"a folder", [](LoadConfig& t) { return t.dir_; }, "Failed to read {}: Is a directory"},
      {"not UTF-8",
       [](LoadConfig& t) { return t.write("c.toml", "[broker]\nbase_url = \"\xc3\x28\"\n"); },
       "Failed to read {}: stream did not contain valid UTF-8"},
      {"syntax error", [](LoadConfig& t) { return t.write("c.toml", "[broker]\nbase_url = \n"); },
       "Failed to parse {}: TOML parse error at line 2, column ", true},
      {"key defined twice",
       [](LoadConfig& t) {
         return t.write("c.toml", "[broker]\nbase_url = \"a\"\nbase_url = \"b\"\n");
       },
       "Failed to parse {}: TOML parse error at line 3, column ", true},
      {"schema error",
       [](LoadConfig& t) { return t.write("c.toml", "[broker]\nbroker_type = \"Ibkr\"\n"); },
       "Failed to parse {}: TOML parse error at line 2, column 15\nunknown variant `Ibkr`, "
       "expected `dxtrade` or `ibkr`\n"},
      {"credential of the wrong type",
       [](LoadConfig& t) {
         // The prefix "password = " is 11 characters long, so the value starts at column 12. The
         // expected message names the type found and not the value, which keeps a mistyped
         // password out of the error text.
         return t.write("c.toml",
                        "[broker]\nbase_url = \"u\"\nusername = \"me\"\npassword = 918273645\n");
       },
       "Failed to parse {}: TOML parse error at line 4, column 12\ninvalid type: integer, "
       "expected a string\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.make(*this);
    std::string expected = c.text;
    // A text can hold the placeholder twice, as for the missing file. Searching from the start
    // each time is sound because the path itself contains no braces.
    for (auto at = expected.find("{}"); at != std::string::npos; at = expected.find("{}")) {
      expected.replace(at, 2, path);
    }
    FakeStore store;
    auto loaded = load_config(path, store);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Config);
    if (c.prefix_only) {
      // rfind with position 0 can match only at the very start, which makes this a starts-with
      // test.
      EXPECT_EQ(loaded.error().text().rfind(expected, 0), 0u) << loaded.error().text();
    } else {
      EXPECT_EQ(loaded.error().text(), expected);
    }
    // A file that cannot be read or parsed must fail before the store is asked for anything.
    EXPECT_TRUE(store.calls.empty());
  }
}

TEST_F(LoadConfig, ACheckThatRefusesTheRecordEndsTheLoadBeforeTheCredentialsMove) {
  const std::string content =
      "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"127.0.0.1:18081\"\nusername = "
      "\"me\"\npassword = \"pw\"\n";
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused" : "accepted");
    std::string path = write("config.toml", content);
    FakeStore store;
    std::vector<Config> seen;
    auto loaded = load_config(path, store, [&](const Config& read) -> Result<void> {
      // Copied, because the record is looked at after the load has returned.
      seen.push_back(read);
      if (refuse) return BrokerError::config("Invalid `base_url` \"127.0.0.1:18081\": no");
      return {};
    });
    // The check sees the record as read, its credentials already taken out.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].broker.broker_type, BrokerType::Ibkr);
    EXPECT_EQ(seen[0].broker.base_url, "127.0.0.1:18081");
    EXPECT_FALSE(seen[0].broker.username);
    EXPECT_FALSE(seen[0].broker.password);
    if (!refuse) {
      ASSERT_TRUE(loaded.ok()) << loaded.error().display();
      // An entry and a store call for the user name and the same for the password make four.
      EXPECT_EQ(store.calls.size(), 4u);
      continue;
    }
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Config);
    EXPECT_EQ(loaded.error().text(), "Invalid `base_url` \"127.0.0.1:18081\": no");
    // Refused before the credentials move: the store is never asked, the file stays.
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(read(path), content);
  }
}

TEST_F(LoadConfig, IncompleteCredentialsAreDroppedAndTheFileKept) {
  const char* broker = "[broker]\nbase_url = \"https://u\"\n";
  // No row has a usable pair, and a pair is needed for a move, so all of them must leave both the
  // store and the file alone.
  const std::string files[] = {
      broker,
      std::string(broker) + "username = \"me\"\n",
      std::string(broker) + "username = \"me\"\npassword = \"\"\n",
      std::string(broker) + "username = \"\"\npassword = \"pw\"\n",
      std::string(broker) + "password = \"pw\"\n",
  };
  for (const auto& content : files) {
    SCOPED_TRACE(content);
    std::string path = write("config.toml", content);
    FakeStore store;
    auto loaded = load_config(path, store);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    // Even a credential that is present on its own is taken out of the record; it stays in the
    // file only.
    EXPECT_FALSE(loaded.value().broker.username.has_value());
    EXPECT_FALSE(loaded.value().broker.password.has_value());
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(read(path), content);
  }
}

TEST_F(LoadConfig, MovesCredentialsAndRewritesOnce) {
  std::string path = write("config.toml", kWithCredentials);
  FakeStore store;
  auto loaded = load_config(path, store);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();

  // The user name is finished before the password is begun. The cases of a failed move depend on
  // this order.
  EXPECT_EQ(store.calls, (std::vector<std::string>{"entry username", "store username",
                                                   "entry password", "store password"}));
  // The blanks around the name are kept, and the password below arrives with its TOML escapes
  // decoded. Comparing inside EXPECT_TRUE keeps both out of the test output.
  EXPECT_TRUE(store.stored["username"] == " me ");
  EXPECT_TRUE(store.stored["password"] == "p@ss \"quoted\" = x");
  EXPECT_FALSE(loaded.value().broker.username || loaded.value().broker.password);
  // The file does set runtime_username, so this shows that the key is ignored when read.
  EXPECT_FALSE(loaded.value().broker.runtime_username || loaded.value().broker.runtime_password);
  EXPECT_EQ(loaded.value().broker.broker_type, BrokerType::Ibkr);
  EXPECT_EQ(read(path), kRewritten);

  // A fresh store, so that calls from the first load cannot be mistaken for calls from the second.
  // The rewritten file has no credentials left to move.
  FakeStore again;
  auto reloaded = load_config(path, again);
  ASSERT_TRUE(reloaded.ok());
  // Equal records show that the rewrite kept all the settings the record holds, including the
  // defaults it wrote out.
  EXPECT_TRUE(reloaded.value() == loaded.value());
  EXPECT_TRUE(again.calls.empty());
  EXPECT_EQ(read(path), kRewritten);
}

TEST_F(LoadConfig, FailedMoveKeepsTheFile) {
  struct Case {
    const char* refuse_entry;
    const char* refuse_store;
    // The calls stop at the first refusal: when the password's entry is refused, the list ends
    // there and no store of the password follows.
    std::vector<std::string> calls;
    // Nothing is rolled back, so a user name stored before the password was refused stays in the
    // store.
    bool username_stored;
  };
  const Case cases[] = {
      {"username", "", {"entry username"}, false},
      {"", "username", {"entry username", "store username"}, false},
      {"password", "", {"entry username", "store username", "entry password"}, true},
      {"",
       "password",
       {"entry username", "store username", "entry password", "store password"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.refuse_entry << "/" << c.refuse_store);
    std::string path = write("config.toml", kWithCredentials);
    FakeStore store;
    store.refuse_entry = c.refuse_entry;
    store.refuse_store = c.refuse_store;
    // A failed move is not an error of the load: it still succeeds and writes nothing to standard
    // error.
    testing::internal::CaptureStderr();
    auto loaded = load_config(path, store);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded.value().broker.username || loaded.value().broker.password);
    EXPECT_EQ(store.calls, c.calls);
    EXPECT_EQ(store.stored.count("username") == 1, c.username_stored);
    // The file may lose its login only after both parts are stored; rewriting earlier would lose
    // the password.
    EXPECT_EQ(read(path), kWithCredentials);
  }
}

TEST_F(LoadConfig, RewriteReplacesTheFileInPlace) {
  // Mode kept, nothing left beside the file, a symbolic link stays a link.
  std::string real = write("real/config.toml", kWithCredentials);
  // Under a common umask of 022 a newly made file gets 0644, so 0640 shows whether the mode was
  // carried over.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  std::string link = dir_ + "/link.toml";
  fs::create_symlink(real, link);

  FakeStore store;
  ASSERT_TRUE(load_config(link, store).ok());
  // Renaming a new file over the path as given would replace the link itself, so the rewrite has
  // to reach the file behind it.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), kRewritten);
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits along with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  // Lists the folder to catch a temporary file left behind by the rewrite.
  for (const auto& e : fs::directory_iterator(dir_ + "/real")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"config.toml"});
}

TEST_F(LoadConfig, RelativePathIsReadAndRewrittenInTheWorkingDirectory) {
  write("sub/config.toml", kWithCredentials);
  fs::path before = fs::current_path();
  fs::current_path(dir_);
  FakeStore store;
  auto loaded = load_config(std::string("sub/config.toml"), store);
  // The working directory belongs to the whole process. It is restored before the first assertion,
  // so a failure cannot leave later tests in a folder that TearDown removes.
  fs::current_path(before);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(read(dir_ + "/sub/config.toml"), kRewritten);
}

TEST_F(LoadConfig, EmptyHotkeysStayEmptyAfterTheRewrite) {
  std::string path = write("config.toml",
                           "hotkeys = []\n[broker]\nbase_url = \"https://u\"\nusername = \"a\"\n"
                           "password = \"b\"\n");
  FakeStore store;
  ASSERT_TRUE(load_config(path, store).ok());
  // The empty list has to come before the first table header, because in TOML a key after [broker]
  // would belong to that table.
  EXPECT_EQ(read(path).rfind("hotkeys = []\n\n[broker]\n", 0), 0u) << read(path);
  // Loading again shows that an empty list is read back as empty and not replaced by default
  // hotkeys.
  auto reloaded = load_config(path, store);
  ASSERT_TRUE(reloaded.ok());
  EXPECT_TRUE(reloaded.value().hotkeys.empty());
}

TEST_F(LoadConfig, RealStoreReceivesTheCredentials) {
  // Never the developer's own keyring: only inside the throwaway one of tests/with_keyring.
  if (!std::getenv("TELLARO_IN_KEYRING")) GTEST_FAIL() << "run through tests/with_keyring";
  std::string path = write("config.toml", kWithCredentials);
  // Without a store argument the load uses the real one, so the results are read back through the
  // credentials functions.
  ASSERT_TRUE(load_config(path).ok());
  EXPECT_EQ(read(path), kRewritten);
  auto username = credentials::load_secret(credentials::keyring_entry("username").value());
  auto password = credentials::load_secret(credentials::keyring_entry("password").value());
  ASSERT_TRUE(username.ok() && password.ok());
  EXPECT_TRUE(username.value() == " me ");
  EXPECT_TRUE(password.value() == "p@ss \"quoted\" = x");

  // A password over the store's limit: the user name is stored, the file left as it was.
  std::string too_long =
      "[broker]\nbase_url = \"https://u\"\nusername = \"second\"\npassword = \"" +
      std::string(1281, 'x') + "\"\n";
  // The password has 1281 characters, one UTF-16 unit more than the store's 1280, so it is refused
  // after the user name has been accepted.
  write("config.toml", too_long);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(load_config(path).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read(path), too_long);
  username = credentials::load_secret(credentials::keyring_entry("username").value());
  password = credentials::load_secret(credentials::keyring_entry("password").value());
  EXPECT_TRUE(username.value() == "second");
  // The refused password leaves the one from the first load in place, now beside the new user
  // name.
  EXPECT_TRUE(password.value() == "p@ss \"quoted\" = x");
}

}  // namespace
}  // namespace tellaro::config
