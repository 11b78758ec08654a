// Shared helpers of the DXtrade REST tests: the loopback simulator, a broker built on it, the
// request headers the program set (without those the HTTP client adds), and captured stderr.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxtrade/auth/headers.hpp"
#include "dxtrade/auth/login.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade_sim.hpp"

namespace tellaro::dxtrade::test {

// The password the fixture's agent masks: the one its login tests send.
inline constexpr const char* kTestPassword = "s3cr\"et\\pw";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The request's headers less those the HTTP client adds by itself (Host, User-Agent,
// Content-Length, and the Cookie header of its own cookie engine, which precedes ours).
inline Pairs program_headers(const sim::RecordedRequest& request,
                             const std::vector<std::string>& also_drop = {}) {
  auto is = [](std::string_view a, std::string_view b) { return net::header_name_equals(a, b); };
  std::size_t cookies = 0;
  for (const auto& [name, value] : request.headers) cookies += is(name, "Cookie") ? 1 : 0;
  Pairs out;
  bool skipped_engine_cookie = false;
  for (const auto& [name, value] : request.headers) {
    if (is(name, "Host") || is(name, "User-Agent") || is(name, "Content-Length")) continue;
    bool dropped = false;
    for (const auto& d : also_drop) dropped = dropped || is(name, d);
    if (dropped) continue;
    if (is(name, "Cookie") && cookies > 1 && !skipped_engine_cookie) {
      skipped_engine_cookie = true;
      continue;
    }
    out.emplace_back(name, value);
  }
  return out;
}

// The API list as the program must send it; a null csrf or tracking id leaves that row out.
inline Pairs api_list(const std::string& base, const char* csrf, const char* tracking,
                      const std::string& cookie) {
  Pairs out;
  for (const auto& h : api_header_list(base, nullptr, nullptr, cookie)) {
    out.emplace_back(h.name, h.value);
    if (h.name == "X-Requested-With") {
      if (csrf) out.emplace_back("X-CSRF-Token", csrf);
      if (tracking) out.emplace_back("X-Atmosphere-tracking-id", tracking);
    }
  }
  return out;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Lines with the "[date time] " stamp of write_debug_line taken off.
inline std::vector<std::string> unstamped_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  for (auto& line : lines) {
    if (line.starts_with("[") && line.size() > 26 && line[24] == ']' && line[25] == ' ') {
      line.erase(0, 26);
    }
  }
  return lines;
}

// A simulator on a free loopback port and a broker talking to it.
class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override { sim_.start(); }

  std::shared_ptr<DxTradeBroker> broker(std::optional<std::string> account = "ACC1",
                                        std::optional<std::string> route = std::nullopt,
                                        std::string csrf = "CSRF1", std::string tracking = "TRK1") {
    account_cell_ = std::make_shared<SharedAccountCell>();
    account_cell_->id = std::move(account);
    return std::make_shared<DxTradeBroker>(agent_, sim_.base_url(), std::move(csrf),
                                           std::move(tracking), jar_, account_cell_,
                                           std::move(route));
  }

  CookieJar jar_copy() {
    std::lock_guard lock(jar_->mutex);
    return jar_->jar;
  }

  // The one request to `path`.
  sim::RecordedRequest only_request(std::string_view path) {
    auto requests = sim_.requests_to(path);
    EXPECT_EQ(requests.size(), 1u) << path;
    return requests.empty() ? sim::RecordedRequest{} : requests.front();
  }

  // A base URL where nothing listens.
  static std::string dead_base_url() {
    sim::DxtradeSim dead;
    dead.start();
    std::string url = dead.base_url();
    dead.stop();
    return url;
  }

  sim::DxtradeSim sim_;
  PlatformAgent agent_ = make_dxtrade_agent(std::string(kTestPassword));
  CookieJarHandle jar_ = std::make_shared<SharedCookieJar>();
  AccountCellHandle account_cell_ = std::make_shared<SharedAccountCell>();
};

}  // namespace tellaro::dxtrade::test
