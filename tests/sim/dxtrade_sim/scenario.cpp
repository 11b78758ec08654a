/*
 * Turns a scenario's JSON into calls on the simulator. load_scenario checks the top-level keys,
 * collects the accounts named by the connector scripts, then reads history, token, connector
 * scripts and routes in turn. Step lists go through read_steps, which may turn one JSON step into
 * several WsSteps or two into two raw chunks; read_reply uses it too, for a route's pushes. Each
 * reader carries a "where" text such as "routes[3].push[0]", so an error names its place in the
 * file. Settings are applied as they are read, so those before a failure remain in the simulator.
 */
#include "scenario.hpp"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tellaro::sim {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Rejects a misspelt key instead of ignoring it. Since it also rejects non-objects, callers run it
// before they look up members.
void only_keys(const Json& object, const std::string& where,
               std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) fail(where, "expected an object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const auto name : allowed) known = known || key == name;
    if (!known) fail(where, "unknown key \"" + key + "\"");
  }
}

// Only an absent key gives the fallback; a present one that does not convert, such as null for a
// text, is an error. The library's exception is replaced by one that names the place and the key.
template <typename T>
T get(const Json& object, const char* key, const std::string& where, T fallback) {
  if (!object.contains(key)) return fallback;
  try {
    return object.at(key).get<T>();
  } catch (const nlohmann::json::exception&) {
    fail(where, std::string("\"") + key + "\" has the wrong kind of value");
  }
}

Millis millis(const Json& object, const char* key, const std::string& where) {
  return Millis{get<std::int64_t>(object, key, where, 0)};
}

// Hexadecimal digits, blanks between bytes allowed.
std::string bytes_from_hex(const std::string& hex, const std::string& where) {
  std::string out;
  // The first digit of a byte waiting for its second, or -1 when none is. For "81", 8 is held,
  // then 8 * 16 + 1 = 129 is stored.
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) fail(where, "\"raw_hex\" holds a character that is not a hex digit");
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) fail(where, "\"raw_hex\" has an odd number of digits");
  return out;
}

// The first kind key found, in the order tested here, decides the step. The allowed list also
// holds keys that only read_steps looks at, such as "piece_bytes", because this is the one place
// where a step's keys are checked.
WsStep read_step(const Json& step, const std::string& where) {
  only_keys(step, where,
            {"envelopes", "text", "tracking", "ping", "close", "reset", "end", "gone", "pause_ms",
             "delay_ms", "raw_hex", "fill_bytes", "piece_bytes", "piece_ms", "cut_bytes",
             "fragments", "send_fragments", "head_of_next_bytes"});
  const Millis delay = millis(step, "delay_ms", where);
  if (step.contains("envelopes")) {
    if (!step["envelopes"].is_array()) fail(where, "\"envelopes\" must be an array");
    return WsStep::envelopes(step["envelopes"].get<std::vector<Json>>(), delay);
  }
  if (step.contains("text")) {
    // "text": "ab" with "fill_bytes": 3 sends "abxxx" as one message, which keeps large frames out
    // of the scenario file.
    return WsStep::text(get<std::string>(step, "text", where, "") +
                            std::string(get<std::size_t>(step, "fill_bytes", where, 0), 'x'),
                        delay);
  }
  // For tracking, reset, end and gone only the key's presence counts; the value is not read.
  if (step.contains("tracking")) return WsStep::tracking(delay);
  if (step.contains("ping")) return WsStep::ping(get<std::string>(step, "ping", where, ""), delay);
  if (step.contains("close")) {
    const Json& close = step["close"];
    // A value that is not an object, such as true, closes without a code. An object without "code"
    // does the same but can still carry a reason.
    if (close.is_object()) {
      only_keys(close, where + ".close", {"code", "reason"});
      std::optional<std::uint16_t> code;
      if (close.contains("code")) code = get<std::uint16_t>(close, "code", where, 0);
      return WsStep::close(code, get<std::string>(close, "reason", where, ""), delay);
    }
    return WsStep::close(std::nullopt, {}, delay);
  }
  if (step.contains("reset")) return WsStep::reset(delay);
  if (step.contains("end")) return WsStep::end(delay);
  if (step.contains("gone")) return WsStep::gone(delay);
  if (step.contains("raw_hex")) {
    return WsStep::raw(bytes_from_hex(get<std::string>(step, "raw_hex", where, ""), where),
                       get<std::size_t>(step, "fill_bytes", where, 0), delay);
  }
  // Both times add up: "delay_ms": 100 with "pause_ms": 400 pauses for 500 ms.
  if (step.contains("pause_ms")) return WsStep::pause(delay + millis(step, "pause_ms", where));
  fail(where,
       "a step needs one of envelopes, text, tracking, ping, close, reset, end, gone, pause_ms, "
       "raw_hex");
}

// Steps come out in file order, but the result can be longer than the input, since pieces and
// fragments become steps of their own.
std::vector<WsStep> read_steps(const Json& steps, const std::string& where) {
  if (!steps.is_array()) fail(where, "expected an array of steps");
  std::vector<WsStep> out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    WsStep step = read_step(steps[i], at);
    // Zero, the fallback, means the key is absent, so an explicit 0 leaves the step as it is.
    if (const auto head = get<std::size_t>(steps[i], "head_of_next_bytes", at, 0); head != 0) {
      // This frame and the first `head` bytes of the next in one chunk; the rest of the next
      // after its own delay.
      const std::string next_at = where + "[" + std::to_string(i + 1) + "]";
      if (i + 1 == steps.size()) fail(at, "\"head_of_next_bytes\" needs a next step");
      WsStep next = read_step(steps[i + 1], next_at);
      // Envelopes steps have kind text as well. Other kinds have no text payload to build a frame
      // from.
      if (step.kind != WsStep::Kind::text || next.kind != WsStep::Kind::text) {
        fail(at, "\"head_of_next_bytes\" joins two text or envelopes steps");
      }
      const std::string next_bytes = frame_bytes(next.payload);
      // The head must leave at least one byte for the second chunk. With a next frame of 12 bytes
      // and a head of 3, the first chunk ends with 3 of its bytes and the second carries the other
      // 9.
      if (head >= next_bytes.size())
        fail(at, "\"head_of_next_bytes\" is not less than the next frame");
      out.push_back(
          WsStep::raw(frame_bytes(step.payload) + next_bytes.substr(0, head), 0, step.delay));
      out.push_back(WsStep::raw(next_bytes.substr(head), 0, next.delay));
      // The next step has been sent as part of this pair, so the loop skips it. Splitting keys on
      // that next step are not read.
      ++i;
      continue;
    }
    const auto piece = get<std::size_t>(steps[i], "piece_bytes", at, 0);
    const auto cut = get<std::size_t>(steps[i], "cut_bytes", at, 0);
    const auto fragments = get<std::size_t>(steps[i], "fragments", at, 0);
    if (piece + cut + fragments == 0) {
      out.push_back(std::move(step));
      continue;
    }
    // The comparisons count how many of the three sizes are set; more than one would ask for two
    // ways of splitting the same frame.
    if (step.kind != WsStep::Kind::text || (piece != 0) + (cut != 0) + (fragments != 0) > 1) {
      fail(at,
           "one of \"piece_bytes\", \"cut_bytes\" and \"fragments\" goes with text or "
           "envelopes");
    }
    std::vector<WsStep> pieces;
    // substr clamps, so a cut beyond the frame's end sends the whole frame.
    if (cut != 0) {
      // A frame that stops after its first `cut` bytes.
      pieces.push_back(WsStep::raw(frame_bytes(step.payload).substr(0, cut)));
    } else if (fragments != 0) {
      // Without "send_fragments" the fallback is the full count and the message is completed; a
      // smaller number leaves it unfinished.
      pieces = fragmented_text(step.payload, fragments,
                               get<std::size_t>(steps[i], "send_fragments", at, fragments));
    } else {
      pieces = trickled_text(step.payload, millis(steps[i], "piece_ms", at), piece);
    }
    // The step's delay is waited once, before the first piece; the later pieces keep the timing
    // they were built with.
    pieces.front().delay = step.delay;
    for (WsStep& p : pieces) out.push_back(std::move(p));
  }
  return out;
}

// The order matters: a redirect replaces the whole reply, so it comes first, and the other keys
// then adjust what it built.
Reply read_reply(const Json& route, const std::string& where) {
  Reply reply;
  if (route.contains("redirect")) {
    reply = Reply::redirect(get<std::string>(route, "redirect", where, ""),
                            get<int>(route, "status", where, 302));
  }
  // The fallback is the status already in the reply, so a redirect without "status" keeps its 302.
  reply.status = get<int>(route, "status", where, reply.status);
  if (route.contains("json")) reply.body = route["json"].dump();
  // With both "json" and "body" given, "body" wins; without it the text made from "json" stays.
  reply.body = get<std::string>(route, "body", where, reply.body);
  // Blanks after the body up to this size: a valid JSON reply of any length.
  const auto pad_to = get<std::size_t>(route, "pad_to", where, 0);
  // A body "{}" with "pad_to": 10 gets 8 blanks. A size below the body's length does not cut it.
  if (pad_to > reply.body.size()) reply.body.append(pad_to - reply.body.size(), ' ');
  // A plain text body changes the default content type, but an explicit "content_type" is read
  // afterwards and wins.
  if (route.contains("body") && !route.contains("content_type")) {
    reply.content_type = "text/plain;charset=UTF-8";
  }
  reply.content_type = get<std::string>(route, "content_type", where, reply.content_type);
  reply.set_cookies = get<std::vector<std::string>>(route, "set_cookies", where, {});
  if (route.contains("headers")) {
    const Json& headers = route["headers"];
    if (!headers.is_object()) fail(where, "\"headers\" must be an object of texts");
    for (const auto& [name, value] : headers.items()) {
      if (!value.is_string()) fail(where, "header \"" + name + "\" must be a text");
      // Appended, so headers already in the reply are kept.
      reply.headers.emplace_back(name, value.get<std::string>());
    }
  }
  reply.echo = get<bool>(route, "echo_body", where, false);
  reply.echo_head = get<bool>(route, "echo_head", where, false);
  reply.echo_member = get<std::string>(route, "echo_body_in", where, "");
  reply.gzip = get<bool>(route, "gzip", where, false);
  reply.delay = millis(route, "delay_ms", where);
  reply.reset = get<bool>(route, "reset", where, false);
  if (route.contains("push")) reply.push = read_steps(route["push"], where + ".push");
  return reply;
}

}  // namespace

// An empty file opens normally and then fails in the parser, so it too is reported with its path.
Json read_scenario_file(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(path + ": cannot open");
  std::stringstream text;
  text << file.rdbuf();
  try {
    return Json::parse(text.str());
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

namespace {

// The accounts that the ACCOUNTS envelopes of push steps name: the first current one, then
// every id in order of appearance, with the first record of each and the records listed.
struct ScenarioAccounts {
  std::optional<std::string> current;
  std::vector<std::string> ids;
  Json records = Json::object();
  std::vector<std::string> listed_ids;
  Json listed = Json::array();
};

// Gives none for an account that is not an object or whose id is missing or not a text; such
// accounts are left out everywhere.
std::optional<std::string> account_id(const Json& account) {
  if (!account.is_object() || !account.contains("id") || !account["id"].is_string()) {
    return std::nullopt;
  }
  return account["id"].get<std::string>();
}

// Runs on JSON that read_steps has not checked yet, so it skips odd shapes without an error and
// leaves complaints about bad steps to that later pass. Calls accumulate into the same result.
void gather_accounts(const Json& steps, ScenarioAccounts& found) {
  if (!steps.is_array()) return;
  const auto add = [&](const Json& account) {
    const auto id = account_id(account);
    // The first record of an id wins; later envelopes naming it again change nothing.
    if (!id || found.records.contains(*id)) return;
    found.ids.push_back(*id);
    found.records[*id] = account;
  };
  for (const Json& step : steps) {
    if (!step.is_object() || !step.contains("envelopes") || !step["envelopes"].is_array()) continue;
    for (const Json& envelope : step["envelopes"]) {
      if (!envelope.is_object() || envelope.value("type", Json()) != "ACCOUNTS") continue;
      const Json body = envelope.value("body", Json::object());
      if (!body.is_object()) continue;
      if (body.contains("currentAccount")) {
        // Filled by the first current account with a usable id. If the first envelope names A as
        // current and a later one B, A stays current and both ids are kept.
        if (!found.current) found.current = account_id(body["currentAccount"]);
        add(body["currentAccount"]);
      }
      if (body.contains("availableAccounts") && body["availableAccounts"].is_array()) {
        for (const Json& account : body["availableAccounts"]) {
          add(account);
          const auto id = account_id(account);
          // Tracked apart from ids, since an account seen only as "currentAccount" is known but
          // not listed. If A is current and only B is available, ids holds A and B while listed
          // holds B.
          if (!id || std::find(found.listed_ids.begin(), found.listed_ids.end(), *id) !=
                         found.listed_ids.end()) {
            continue;
          }
          found.listed_ids.push_back(*id);
          found.listed.push_back(account);
        }
      }
    }
  }
}

// Reads the connector scripts only, not the push steps of routes. The order of the three sources
// decides which account counts as first.
void hold_scenario_accounts(DxtradeSim& sim, const Json& scenario) {
  ScenarioAccounts found;
  if (scenario.contains("connector")) gather_accounts(scenario["connector"], found);
  if (scenario.contains("connectors") && scenario["connectors"].is_array()) {
    for (const Json& steps : scenario["connectors"]) gather_accounts(steps, found);
  }
  if (scenario.contains("account_connectors") && scenario["account_connectors"].is_object()) {
    for (const auto& [account, steps] : scenario["account_connectors"].items()) {
      gather_accounts(steps, found);
    }
  }
  // A scenario that names no accounts leaves the simulator's own in place. The check must also
  // precede the next line, where ids.front() is evaluated even when a current account was found.
  if (found.ids.empty()) return;
  // Copied out before ids is moved into the call below.
  std::string first = found.current.value_or(found.ids.front());
  sim.hold_accounts(std::move(first), std::move(found.ids), std::move(found.records),
                    std::move(found.listed));
}

}  // namespace

// Each key is optional, and an absent one makes no call, so the simulator keeps its setting for
// it.
void load_scenario(DxtradeSim& sim, const Json& scenario) {
  only_keys(scenario, "scenario",
            {"description", "csrf_token", "connector", "connectors", "account_connectors",
             "history", "routes"});
  hold_scenario_accounts(sim, scenario);
  if (scenario.contains("history")) {
    if (!scenario["history"].is_array()) fail("history", "expected an array of orders");
    sim.set_history(scenario["history"]);
  }
  if (scenario.contains("csrf_token")) {
    sim.set_csrf_token(get<std::string>(scenario, "csrf_token", "scenario", ""));
  }
  if (scenario.contains("connector")) {
    sim.set_connector_script(read_steps(scenario["connector"], "connector"));
  }
  if (scenario.contains("connectors")) {
    const Json& all = scenario["connectors"];
    if (!all.is_array()) fail("connectors", "expected an array of step lists");
    std::vector<std::vector<WsStep>> scripts;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // read_steps adds its own index, so a bad first step in the second list is reported at
      // "connectors[1][0]".
      scripts.push_back(read_steps(all[i], "connectors[" + std::to_string(i) + "]"));
    }
    sim.set_connector_scripts(std::move(scripts));
  }
  if (scenario.contains("account_connectors")) {
    const Json& own = scenario["account_connectors"];
    if (!own.is_object()) fail("account_connectors", "expected an object of step lists");
    for (const auto& [account, steps] : own.items()) {
      sim.set_account_connector_script(account, read_steps(steps, "account_connectors." + account));
    }
  }
  if (!scenario.contains("routes")) return;
  const Json& routes = scenario["routes"];
  if (!routes.is_array()) fail("routes", "expected an array");
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const std::string where = "routes[" + std::to_string(i) + "]";
    const Json& route = routes[i];
    only_keys(route, where,
              {"method", "path", "once", "status", "body", "json", "pad_to", "content_type",
               "set_cookies", "headers", "echo_body", "echo_head", "echo_body_in", "gzip",
               "delay_ms", "reset", "redirect", "push"});
    const std::string method = get<std::string>(route, "method", where, "*");
    const std::string path = get<std::string>(route, "path", where, "");
    // Catches both a missing path and an empty one, as the fallback is the empty string.
    if (path.empty()) fail(where, "\"path\" is required");
    Reply reply = read_reply(route, where);
    // Without "once" the reply is standing and goes on answering; with it, it is used for a single
    // request.
    if (get<bool>(route, "once", where, false)) {
      sim.route_once(method, path, std::move(reply));
    } else {
      sim.route(method, path, std::move(reply));
    }
  }
}

}  // namespace tellaro::sim
