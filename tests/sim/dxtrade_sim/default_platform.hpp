// The built-in platform behind every route that no script answers: it serves the landing page,
// accepts any login, keeps the current account across switches, answers lookups from its
// catalogue and pushes the order history (the current account's orders inside the range asked
// for) and the locate quotes that the requests ask for. Its logins share one session cookie, so
// they are one session: a login starts it on the login's first account again.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "default_data.hpp"
#include "record.hpp"
#include "script.hpp"

namespace tellaro::sim {

class DefaultPlatform {
 public:
  void set_csrf_token(std::string token);
  std::string current_account() const;
  // The accounts of the login, as a scenario names them: a switch to any other is refused,
  // scripted or not. `records` holds each one's account record by id, `listed` the records an
  // ACCOUNTS message lists, as the scenario lists them.
  void hold_accounts(std::string current, std::vector<std::string> accounts, Json records,
                     Json listed);
  // The orders the history request answers from (in place of the built-in ones); an order that
  // names an account answers only for that one.
  void set_history(Json orders);

  // The refusal of a request that no script may answer otherwise.
  std::optional<Reply> refusal(const RecordedRequest& request) const;

  // The built-in reply; 404 for a route the platform does not know.
  Reply reply(const RecordedRequest& request);
  // Tracking frame, then the initial frames for the current account.
  std::vector<WsStep> connector_script() const;

 private:
  Reply landing() const;
  Reply login(const RecordedRequest& request);
  Reply switch_account(const RecordedRequest& request);
  Json accounts_message_body(const std::string& current) const;
  Reply place_order(const RecordedRequest& request);
  Reply order_history(const RecordedRequest& request) const;
  bool holds(const std::string& account) const;
  Reply instrument_info(const RecordedRequest& request) const;
  Reply locate_issue(const RecordedRequest& request);
  Reply locate_answer(const RecordedRequest& request, const char* param, const char* status);

  struct Locate {
    std::string symbol;
    std::int64_t quantity = 0;
  };

  mutable std::mutex mutex_;
  std::string csrf_token_{kDefaultCsrfToken};
  std::string current_account_{kDefaultAccountId};
  std::string first_account_{kDefaultAccountId};
  std::vector<std::string> accounts_{std::string(kDefaultAccountId), std::string(kSecondAccountId)};
  bool accounts_from_scenario_ = false;
  Json account_records_ = Json::object();
  Json listed_accounts_ = Json::array();
  std::optional<Json> history_;
  std::map<std::string, Locate> locates_;
  int next_locate_ = 1;
  std::int64_t next_order_ = 60001;
};

}  // namespace tellaro::sim
