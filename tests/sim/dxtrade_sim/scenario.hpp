// Scenario files for the dxtrade-sim executable. A scenario is one JSON object:
//   "csrf_token": text of the built-in landing page's csrf meta tag
//   "connector":  steps every push connection runs (replaces the built-in initial frames)
//   "connectors": one step list per connection, the last one repeating
//   "account_connectors": {account id: steps}: a connection opened while that account is
//                 current runs these instead (what a platform shows after a switch to it)
//   "history":    the orders the history request answers from, those inside its from/to
//                 (by lastFillTime, else modifiedTime, else createdTime) and, for an order
//                 with an "account", of the current account
// The accounts that the connectors' ACCOUNTS envelopes name are the login's: a switch to any
// other is refused with 400, whatever the routes script. An unscripted switch to one of them
// takes: it makes that account current and pushes ACCOUNT_SWITCHED and ACCOUNTS (naming it
// current, listing the scenario's accounts) on every open connection.
//   "routes": [{"method" (default "*"), "path" (with '?': the whole target), "once",
//               "status", "body" (text) or "json" (any value), "content_type",
//               "set_cookies": [texts], "headers": {name: text}, "gzip", "delay_ms",
//               "reset", "redirect": location, "push": steps, "pad_to": size (blanks after
//               the body up to that many bytes), "echo_body": true (the request's body as
//               the reply's), "echo_head": true (its request line and headers as the
//               reply's body), "echo_body_in": member (the request's body as a JSON string
//               member of the reply's JSON object)}]; "{port}" in a header or redirect is the
//               simulator's port
// A step is one of {"tracking": true}, {"envelopes": [{type, accountId, body}, ...]},
// {"text": frame}, {"ping": payload}, {"close": true} (no code) or {"close": {"code", "reason"}},
// {"reset": true} (RST), {"end": true} (FIN without a Close frame), {"pause_ms": n},
// {"raw_hex": "81 02 c3 28", "fill_bytes": n} (bytes straight onto the TCP stream, then n bytes
// of 'x'); any step may carry "delay_ms". A text step's "fill_bytes": n adds n bytes of 'x' to
// its text. A text or envelopes step may carry one of: "piece_bytes": n and "piece_ms": m (its
// frame's head, then n bytes every m ms); "cut_bytes": n (only the frame's first n bytes, head
// included); "fragments": n (the message in n fragments) with "send_fragments": k (only the
// first k of them).
// Unscripted routes answer as the built-in platform does.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "dxtrade_sim.hpp"

namespace tellaro::sim {

// Reads and parses a scenario file; throws std::runtime_error naming the problem.
nlohmann::ordered_json read_scenario_file(const std::string& path);
// Scripts the simulator from a scenario; throws std::runtime_error on an unknown key or a
// value of the wrong kind.
void load_scenario(DxtradeSim& sim, const nlohmann::ordered_json& scenario);

}  // namespace tellaro::sim
