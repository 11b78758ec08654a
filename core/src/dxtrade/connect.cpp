#include "dxtrade/connect.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <unordered_map>

#include "debug.hpp"
#include "debug_format.hpp"
#include "dxtrade/auth/login.hpp"
#include "dxtrade/auth/login_pair.hpp"
#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/default_route.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/push/channel_connect.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/updates.hpp"
#include "dxtrade/push/window_read.hpp"
#include "dxtrade/stream_starter.hpp"
#include "state.hpp"
#include "text/escape.hpp"

namespace tellaro::dxtrade {

namespace {

Result<void> drain(PushConnection& push, const SessionSecrets& secrets, const Timings& timings) {
  WindowRead reader(push.socket, timings.drain_read_limit, timings.in_flight_cap);
  const auto deadline = std::chrono::steady_clock::now() + timings.drain_window;
  while (auto text = reader.next(deadline)) {
    for (auto& message : parse_push_frame(*text, secrets).messages) {
      apply_push_message(push.state, std::move(message));
    }
  }
  if (reader.lost()) return incomplete_push_read("drain after the account switch", *reader.lost());
  (void)push.socket.set_read_timeout(timings.push_read_limit);
  return {};
}

// An account can be judged only against a list that came: a channel that brought none says
// nothing about the account (a late list is not an empty one).
Result<void> require_account_list(const PushConnection& push, const std::string& account,
                                  const Timings& timings) {
  if (push.account_list_came) return {};
  return BrokerError::websocket(fmt::format(
      "no account list came from the platform within {:g} s of opening the push channel, so "
      "account {} could not be checked",
      static_cast<double>(timings.initial_window.count()) / 1000.0, shown_account(account)));
}

void write_locate_counts(std::string_view label, const BrokerState& state) {
  write_stderr_line(fmt::format("[connect] {}: {} destinations, {} requests", label,
                                state.short_locate_destinations.size(),
                                state.short_locate_requests.size()));
}

// The saved requests fill the new channel's empty list, but only those of the target account
// or of none: the old channel's are mostly the old account's own.
void carry_target_locates(BrokerState& state, std::vector<ShortLocateRequest>&& requests,
                          const std::unordered_map<std::string, update::LocateAccount>& accounts,
                          const std::string& target) {
  for (ShortLocateRequest& request : requests) {
    auto named = accounts.find(request.id);
    if (named != accounts.end() && named->second.id != target) continue;
    if (named != accounts.end()) state.short_locate_accounts.insert(*named);
    state.short_locate_requests.push_back(std::move(request));
  }
}

// A saved list that could not be read stands for the new channel's empty one as a read list
// does: the target's or one naming no account.
void carry_target_unreadable(BrokerState& state, const std::vector<update::Unreadable>& saved,
                             update::Data data, const std::string& target) {
  for (const update::Unreadable& message : saved) {
    if (message.data != data) continue;
    if (!message.account_id.empty() && message.account_id != target) continue;
    state.unreadable.push_back(message);
  }
}

}  // namespace

Result<BrokerSession> dxtrade_connect(const config::Config& config, const Timings& timings,
                                      const net::WsOptions& ws_options) {
  std::string base_url = dxtrade_base_url(config.broker.base_url);
  auto pair = load_login_pair(config.broker);
  if (!pair) return std::move(pair).error();
  PlatformAgent agent = make_dxtrade_agent(pair->password);
  CookieJar jar;
  std::string csrf_token;
  {
    auto token = dxtrade_login(agent, base_url, pair->username, pair->password, jar);
    if (!token) return std::move(token).error();
    csrf_token = std::move(token).value();
  }

  // A refused handshake quotes the server, which saw the session's cookies.
  auto opened =
      connect_push_channel(base_url, cookie_header(jar), agent.secrets(), timings, ws_options);
  if (!opened) return agent.secrets().masked(opened.error());
  PushConnection push = std::move(opened).value();

  // A configured account must be the login's: a typo is never replaced by another account.
  const std::vector<std::string> login_accounts = login_account_ids(push.state);
  if (config.account.id) {
    if (auto listed = require_account_list(push, *config.account.id, timings); !listed) {
      return std::move(listed).error();
    }
    if (auto held = require_login_account(*config.account.id, login_accounts); !held) {
      return std::move(held).error();
    }
  }
  std::optional<std::string> target = config.account.id;
  if (!target) target = current_account_id(push.state);
  if (target) {
    std::optional<std::string> current = current_account_id(push.state);
    bool needs_new_ws = !current || *current != *target;
    write_stderr_line(
        fmt::format("[connect] Account switch: target={}, current={}, needs_new_ws={}",
                    text::escape_controls(*target), debug_format::optional_text(current),
                    needs_new_ws ? "true" : "false"));
    write_locate_counts("Pre-drain short locate", push.state);
    auto switched = switch_account(agent, base_url, csrf_token, *target, jar);
    if (!switched) return std::move(switched).error();
    std::this_thread::sleep_for(timings.switch_pause);
    if (auto drained = drain(push, agent.secrets(), timings); !drained) {
      return std::move(drained).error();
    }
    write_locate_counts("Post-drain short locate", push.state);

    if (needs_new_ws) {
      auto destinations = push.state.short_locate_destinations;
      auto requests = push.state.short_locate_requests;
      auto request_accounts = push.state.short_locate_accounts;
      auto unreadable = push.state.unreadable;
      write_stderr_line(fmt::format("[connect] Saved {} destinations and {} locates before new WS",
                                    destinations.size(), requests.size()));
      (void)push.socket.close();
      auto reopened =
          connect_push_channel(base_url, cookie_header(jar), agent.secrets(), timings, ws_options);
      if (!reopened) return agent.secrets().masked(reopened.error());
      push = std::move(reopened).value();
      // Without a list the new channel cannot tell whether the switch took.
      if (auto listed = require_account_list(push, *target, timings); !listed) {
        return std::move(listed).error();
      }
      write_locate_counts("New WS handshake", push.state);
      // Each saved list fills an empty list of the new state; lists are never merged.
      if (push.state.short_locate_destinations.empty()) {
        if (!destinations.empty()) push.state.short_locate_destinations = std::move(destinations);
        carry_target_unreadable(push.state, unreadable, update::Data::LocateDestinations, *target);
      }
      if (push.state.short_locate_requests.empty()) {
        if (!requests.empty()) {
          carry_target_locates(push.state, std::move(requests), request_accounts, *target);
        }
        carry_target_unreadable(push.state, unreadable, update::Data::LocateRequests, *target);
      }
    }
    write_locate_counts("Final short locate", push.state);
    // A refused switch answers with an error status the platform only reports; what counts is
    // the account current now, after the drain and on the channel in use.
    if (std::optional<std::string> now_current = current_account_id(push.state);
        now_current != target) {
      return BrokerError::config(
          fmt::format("Account switch to {} did not take: the current account is {}",
                      shown_account(target), shown_account(now_current)));
    }
  }

  if (auto guard = live_account_guard(push.state, config.account.allow_live); !guard) {
    return std::move(guard).error();
  }

  std::optional<std::string> route = ensure_default_stock_route(
      push.state, target, RouteContext{agent, base_url, csrf_token, jar, push.socket}, timings);

  std::string cookies = cookie_header(jar);
  std::vector<std::string> names;
  for (auto name : cookie_names(cookies)) names.emplace_back(name);
  write_debug_line("[connect] Final cookie keys: " + debug_format::text_list(names));

  auto jar_handle = std::make_shared<SharedCookieJar>();
  jar_handle->jar = std::move(jar);
  auto cell = std::make_shared<SharedAccountCell>();
  cell->id = config.account.id ? config.account.id : current_account_id(push.state);

  auto broker = std::make_shared<DxTradeBroker>(agent, base_url, csrf_token, push.tracking_id,
                                                jar_handle, cell, std::move(route), login_accounts);
  StreamStarter starter =
      make_event_pump(EventPumpParts{std::move(push.socket), base_url, csrf_token, push.tracking_id,
                                     jar_handle, cell, agent.shared_secrets()},
                      timings);
  return BrokerSession{std::move(push.state), std::move(broker), std::move(starter)};
}

}  // namespace tellaro::dxtrade
