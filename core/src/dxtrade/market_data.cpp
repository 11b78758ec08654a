// The market-data subscriptions: PUTs whose outcome is dropped; the data follow on the push
// channel.
#include <nlohmann/json.hpp>

#include "dxtrade/dxtrade_broker.hpp"
#include "json/writer.hpp"

namespace tellaro::dxtrade {

namespace {

// Starts from an explicit array because a default nlohmann value is null: an empty list must go
// out as [], not null. Order and duplicates are kept as given.
nlohmann::json symbol_array(const std::vector<std::string>& symbols) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& symbol : symbols) array.push_back(symbol);
  return array;
}

// Two entries per symbol: the ORDER book, then the COMPOSITE_REGIONAL one.
nlohmann::json depth_entries(const std::vector<std::string>& symbols) {
  // Entries stay grouped by symbol, so two symbols give four objects. An empty list gives [],
  // which lets subscribe_depth pass a side with nothing to change.
  nlohmann::json array = nlohmann::json::array();
  for (const auto& symbol : symbols) {
    for (const char* filter : {"ORDER", "COMPOSITE_REGIONAL"}) {
      nlohmann::json entry = nlohmann::json::object();
      entry["modelFilter"] = filter;
      entry["symbol"] = symbol;
      array.push_back(std::move(entry));
    }
  }
  return array;
}

// Both keys are present in the result even when one side is empty.
nlohmann::json add_remove(nlohmann::json add, nlohmann::json remove) {
  nlohmann::json body = nlohmann::json::object();
  body["symbolsToAdd"] = std::move(add);
  body["symbolsToRemove"] = std::move(remove);
  return body;
}

// Whatever comes back, nothing is kept: not the body, not the cookies.
void put_and_forget(const PlatformAgent& agent, const ApiContext& api, const char* path,
                    const nlohmann::json& body) {
  (void)agent.put(api.base_url + path, api_headers(api),
                  net::HttpBody::json(json::json_value_compact_text(body)));
}

}  // namespace

// Sends two PUTs in turn, the instrument symbols and then the same symbols as market-data
// additions. The removal list is empty on each call, so nothing is unsubscribed here.
Result<void> DxTradeBroker::subscribe_quotes(const std::vector<std::string>& symbols) {
  nlohmann::json instruments = nlohmann::json::object();
  instruments["instruments"] = symbol_array(symbols);
  put_and_forget(agent_, api_, "/api/instruments/subscribeInstrumentSymbols", instruments);
  put_and_forget(agent_, api_, "/api/marketdata",
                 add_remove(symbol_array(symbols), nlohmann::json::array()));
  // Success says only that both requests were attempted, since put_and_forget drops their outcome.
  return {};
}

// Additions and removals travel in one request, each expanded by depth_entries, so a removed
// symbol names both of its model filters.
Result<void> DxTradeBroker::subscribe_depth(const std::vector<std::string>& add,
                                            const std::vector<std::string>& remove) {
  put_and_forget(agent_, api_, "/api/marketdepth",
                 add_remove(depth_entries(add), depth_entries(remove)));
  return {};
}

// Unlike depth, each symbol is sent as a plain string with no filter.
Result<void> DxTradeBroker::subscribe_time_and_sales(const std::vector<std::string>& add,
                                                     const std::vector<std::string>& remove) {
  put_and_forget(agent_, api_, "/api/timeandsale",
                 add_remove(symbol_array(add), symbol_array(remove)));
  return {};
}

}  // namespace tellaro::dxtrade
