/*
 * Answers REST requests from a small in-memory state and attaches the push frames that follow from
 * them. reply picks a handler by method and path; the handler reads or changes the state under
 * mutex_ and returns a Reply whose push steps carry envelopes for the connector. The current
 * account links it all: login resets it, switch_account moves it, and it decides which account
 * later pushes and connector scripts are made for. hold_accounts and set_history replace the
 * built-in accounts and order history with a scenario's own. Helpers such as holds and
 * current_account take the lock themselves, so callers use them outside their own locked blocks.
 */
#include "default_platform.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "frames.hpp"

namespace tellaro::sim {

namespace {

// Pushes follow their reply after a short pause, as on the real platform.
constexpr Millis kPushDelay{150};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Reply empty_ok() { return Reply::text("", 200, ""); }

Reply unknown_account(const std::string& account) {
  return Reply::json(
      Json{{"errorCode", "ACCOUNT_NOT_FOUND"}, {"message", "Unknown account " + account}}, 400);
}

// A time query value; none when it is missing or not a number (no bound then).
std::optional<std::int64_t> query_ms(const RecordedRequest& request, const char* name) {
  // The whole text has to be a number that fits 64 bits: an empty value, "12x" or an overflow all
  // count as no bound, not as an error.
  const std::optional<std::string> text = request.query(name);
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// When an order happened: its last fill, else its last change, else its creation.
std::optional<std::int64_t> order_time_ms(const Json& order) {
  for (const char* key : {"lastFillTime", "modifiedTime", "createdTime"}) {
    // contains has to come before the lookup, since reading a missing key of a const Json is
    // undefined. A time that is not a whole number is passed over and the next key is tried. The
    // canceled default order 49004 has no fill, so its modifiedTime, 1741010460000, is used.
    if (order.is_object() && order.contains(key) && order[key].is_number_integer()) {
      return order[key].get<std::int64_t>();
    }
  }
  return std::nullopt;
}

Reply not_found(const RecordedRequest& request) {
  return Reply::json(Json{{"errorCode", "NOT_FOUND"}, {"message", "No route " + request.path}},
                     404);
}

}  // namespace

void DefaultPlatform::set_csrf_token(std::string token) {
  std::lock_guard lock(mutex_);
  csrf_token_ = std::move(token);
}

std::string DefaultPlatform::current_account() const {
  std::lock_guard lock(mutex_);
  return current_account_;
}

// The starting account is kept twice, because current_account_ moves with each switch while
// first_account_ is what login returns to. records is looked up by account id, and listed is sent
// unchanged as availableAccounts.
void DefaultPlatform::hold_accounts(std::string current, std::vector<std::string> accounts,
                                    Json records, Json listed) {
  std::lock_guard lock(mutex_);
  current_account_ = current;
  first_account_ = std::move(current);
  accounts_ = std::move(accounts);
  accounts_from_scenario_ = true;
  account_records_ = std::move(records);
  listed_accounts_ = std::move(listed);
}

// An empty array counts as a history of its own and gives no orders; the default history is used
// only while none has been set.
void DefaultPlatform::set_history(Json orders) {
  std::lock_guard lock(mutex_);
  history_ = std::move(orders);
}

bool DefaultPlatform::holds(const std::string& account) const {
  std::lock_guard lock(mutex_);
  return std::find(accounts_.begin(), accounts_.end(), account) != accounts_.end();
}

// Speaks up for one case alone, a switch to an account outside the scenario's list; none means
// there is no objection. With the built-in accounts it stays silent and switch_account makes the
// check itself.
std::optional<Reply> DefaultPlatform::refusal(const RecordedRequest& request) const {
  if (request.method != "POST" || request.path != "/api/accounts/switch") return std::nullopt;
  {
    // Released before holds is called, as that takes mutex_ too.
    std::lock_guard lock(mutex_);
    if (!accounts_from_scenario_) return std::nullopt;
  }
  const std::string target = request.query("accountId").value_or("");
  if (holds(target)) return std::nullopt;
  return unknown_account(target);
}

// Method and path must both match exactly, and whatever matches nothing gets the 404 of not_found.
Reply DefaultPlatform::reply(const RecordedRequest& request) {
  const std::string& m = request.method;
  const std::string& p = request.path;
  if (m == "GET" && p == "/") return landing();
  if (m == "POST" && p == "/api/auth/login") return login(request);
  if (m == "POST" && p == "/api/accounts/switch") return switch_account(request);
  if (m == "GET" && p == "/api/users/settings") return Reply::json(user_settings_body());
  if (m == "POST" && p == "/api/prospectiveMetrics/orders/single") {
    // Fixed figures whatever the order: the default buying power 336861.48 less 1748.75 gives
    // 335112.73.
    return Reply::json(Json{{"resultingBP", 335112.73},
                            {"estimatedBPEffect", -1748.75},
                            {"metrics", {{"potentialDayTrader", false}}}});
  }
  if (m == "POST" && p == "/api/orders/single") return place_order(request);
  if (m == "GET" && p == "/api/suggest/multiasset") {
    return Reply::json(suggest_body(request.query("text").value_or("")));
  }
  if (m == "GET" && p == "/api/instruments/info") return instrument_info(request);
  if (m == "POST" && p == "/api/orders/historyToOrders") return order_history(request);
  if (m == "POST" && p == "/api/shortlocate/issue") return locate_issue(request);
  // The two answers name the locate by different query parameters, so the name is passed along
  // with the resulting status.
  if (m == "POST" && p == "/api/shortlocate/accept") {
    return locate_answer(request, "shortLocateOrderId", "ACCEPTED");
  }
  if (m == "POST" && p == "/api/shortlocate/decline") {
    return locate_answer(request, "locateId", "DECLINED");
  }
  // These requests are acknowledged and change nothing: after a cancel or a close, the default
  // orders and positions are still sent as before.
  const bool empty_reply_route =
      (m == "PUT" &&
       (p == "/api/users/settings" || p == "/api/instruments/subscribeInstrumentSymbols" ||
        p == "/api/marketdata" || p == "/api/marketdepth" || p == "/api/timeandsale")) ||
      (m == "DELETE" && p == "/api/orders/cancel") || (m == "POST" && p == "/api/positions/close");
  if (empty_reply_route) return empty_ok();
  return not_found(request);
}

// Built anew for each call from the account current at that moment, so a connection opened after a
// switch starts with the new account. The tracking frame comes first.
std::vector<WsStep> DefaultPlatform::connector_script() const {
  std::vector<WsStep> steps{WsStep::tracking()};
  for (const auto& frame : initial_frames(current_account()))
    steps.push_back(WsStep::envelopes(frame));
  return steps;
}

Reply DefaultPlatform::landing() const {
  std::lock_guard lock(mutex_);
  Reply reply = Reply::text(landing_page(csrf_token_), 200, "text/html;charset=UTF-8");
  reply.set_cookies = {std::string(kLandingCookie), std::string(kLandingCookie2)};
  return reply;
}

Reply DefaultPlatform::login(const RecordedRequest& request) {
  std::string username;
  // With exceptions turned off, a malformed body parses to a discarded value that is not an
  // object. The login then still succeeds, with an empty username.
  const auto body = Json::parse(request.body, nullptr, false);
  if (body.is_object() && body.contains("username") && body["username"].is_string()) {
    username = body["username"].get<std::string>();
  }
  {
    // A new login starts from the first account again, whatever an earlier session switched to.
    std::lock_guard lock(mutex_);
    current_account_ = first_account_;
  }
  Reply reply = Reply::json(login_success_body(username));
  reply.set_cookies.emplace_back(kLoginCookie);
  return reply;
}

Reply DefaultPlatform::switch_account(const RecordedRequest& request) {
  const std::string target = request.query("accountId").value_or("");
  // An unknown or missing accountId gets a 400 and leaves the current account as it was.
  if (!holds(target)) return unknown_account(target);
  {
    std::lock_guard lock(mutex_);
    current_account_ = target;
  }
  Reply reply = empty_ok();
  // The HTTP body is empty; the client learns of the switch from the push. Both envelopes travel
  // in one frame and already name the new account.
  reply.push.push_back(
      WsStep::envelopes({envelope("ACCOUNT_SWITCHED", target, Json{{"accountId", target}}),
                         envelope("ACCOUNTS", target, accounts_message_body(target))},
                        kPushDelay));
  return reply;
}

// A scenario's platform lists its own accounts.
Json DefaultPlatform::accounts_message_body(const std::string& current) const {
  std::lock_guard lock(mutex_);
  if (!accounts_from_scenario_) return accounts_body(current);
  // An account without a record of its own is sent with just its id.
  Json record =
      account_records_.contains(current) ? account_records_[current] : Json{{"id", current}};
  return Json{{"currentAccount", std::move(record)}, {"availableAccounts", listed_accounts_}};
}

// The order is not stored: it gets a number and no push, and it appears in neither the working
// orders nor the history. Even a body that cannot be parsed uses up a number.
Reply DefaultPlatform::place_order(const RecordedRequest& request) {
  const auto body = Json::parse(request.body, nullptr, false);
  Json answer{{"orderId", 0}};
  {
    std::lock_guard lock(mutex_);
    answer["orderId"] = next_order_++;
  }
  // Copied back with whatever JSON type it came in, so the client can match the answer to its
  // request.
  if (body.is_object() && body.contains("requestId")) answer["requestId"] = body["requestId"];
  return Reply::json(answer);
}

Reply DefaultPlatform::order_history(const RecordedRequest& request) const {
  // Read before the block below, because current_account takes mutex_ itself.
  const std::string account = current_account();
  Json held;
  {
    std::lock_guard lock(mutex_);
    // A copy, so the filtering can run without the lock.
    held = history_ ? *history_ : history_orders_body(account);
  }
  const std::optional<std::int64_t> from = query_ms(request, "from");
  const std::optional<std::int64_t> to = query_ms(request, "to");
  Json inside = Json::array();
  for (const Json& order : held) {
    const std::optional<std::int64_t> at = order_time_ms(order);
    // Both bounds are inclusive, and an order without a usable time is kept. With
    // from=1741010200000 the default history shrinks to order 49004 at 1741010460000; the latest
    // of the others, 49001, was filled at 1741008630000.
    if (at && ((from && *at < *from) || (to && *at > *to))) continue;
    // Only a differing account is dropped; an order that names none is kept.
    if (order.is_object() && order.contains("account") && order["account"] != account) continue;
    inside.push_back(order);
  }
  Reply reply = empty_ok();
  // When nothing falls inside the range no frame is pushed at all, so a client cannot wait for an
  // empty ORDERS message.
  if (!inside.empty()) {
    reply.push.push_back(
        WsStep::envelopes({envelope("ORDERS", account, std::move(inside))}, kPushDelay));
  }
  return reply;
}

Reply DefaultPlatform::instrument_info(const RecordedRequest& request) const {
  const auto body = instrument_info_body(request.query("symbol").value_or(""));
  if (!body)
    return Reply::json(Json{{"errorCode", "NOT_FOUND"}, {"message", "Unknown instrument"}}, 404);
  return Reply::json(*body);
}

Reply DefaultPlatform::locate_issue(const RecordedRequest& request) {
  Locate locate{request.query("symbol").value_or(""), 0};
  try {
    // A missing quantity counts as 0. Text that does not start with a number, or one too large,
    // throws and ends in a FAILED answer before a locate id is used up.
    locate.quantity = std::stoll(request.query("quantity").value_or("0"));
  } catch (const std::exception&) {
    return Reply::json(Json{{"status", "FAILED"}, {"message", "Invalid quantity"}});
  }
  std::string id;
  std::string account;
  {
    // Id, entry and account are settled in one locked step, so two requests cannot get the same id
    // and the quote belongs to the account current at that time.
    std::lock_guard lock(mutex_);
    id = "SL-" + std::to_string(next_locate_++);
    locates_[id] = locate;
    account = current_account_;
  }
  const std::int64_t now = now_ms();
  const double rate = 0.0125;
  Reply reply = Reply::json(Json{{"status", "OK"}, {"requestId", id}});
  // The quote offers the full quantity asked for and expires after five minutes. The id equals the
  // requestId of the reply, which is how the client pairs them: 200 shares at 0.0125 come to a
  // totalCost of 2.5.
  reply.push.push_back(
      WsStep::envelopes({envelope("SHORT_LOCATE_UPDATE", account,
                                  Json{{"id", id},
                                       {"symbol", locate.symbol},
                                       {"requestedQuantity", locate.quantity},
                                       {"destination", "LOCATE-A"},
                                       {"status", "QUOTED"},
                                       {"availableQuantity", locate.quantity},
                                       {"ratePerShare", rate},
                                       {"totalCost", static_cast<double>(locate.quantity) * rate},
                                       {"expirationTime", now + 300000},
                                       {"createdTime", now}})},
                        kPushDelay));
  return reply;
}

Reply DefaultPlatform::locate_answer(const RecordedRequest& request, const char* param,
                                     const char* status) {
  const std::string id = request.query(param).value_or("");
  Locate locate;
  std::string account;
  {
    std::lock_guard lock(mutex_);
    const auto found = locates_.find(id);
    // Only ids handed out by locate_issue are known here; the filled locate in the default data is
    // not among them.
    if (found == locates_.end()) {
      return Reply::json(Json{{"status", "FAILED"}, {"message", "Unknown locate " + id}});
    }
    // Copied out so that the push is built after the lock is released. The entry stays in
    // locates_, so the same id can be answered again.
    locate = found->second;
    account = current_account_;
  }
  Reply reply = Reply::json(Json{{"status", "OK"}});
  reply.push.push_back(WsStep::envelopes({envelope("SHORT_LOCATE_STATUS", account,
                                                   Json{{"id", id},
                                                        {"symbol", locate.symbol},
                                                        {"requestedQuantity", locate.quantity},
                                                        {"status", status},
                                                        {"createdTime", now_ms()}})},
                                         kPushDelay));
  return reply;
}

}  // namespace tellaro::sim
