// search_symbols and instrument_info: one GET each, the reply read straight into records.
#include <fmt/format.h>

#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/json_reply.hpp"
#include "dxtrade/push/field_readers.hpp"
#include "dxtrade/push/suggest.hpp"
#include "dxtrade/url_query.hpp"

namespace tellaro::dxtrade {

namespace {

// The reply body of a GET, gathered for the JSON reader.
Result<std::string> get_json_text(const PlatformAgent& agent, std::string url, HeaderList headers) {
  // Failures come in two steps: the send itself, turned into an error by http_status_error, and
  // then a success reply whose body broke off, caught by streamed_body. Text that is returned has
  // passed both, but has not yet been checked as JSON.
  auto sent = send_for_json(
      agent, {net::HttpMethod::Get, std::move(url), std::move(headers), net::HttpBody::none(), {}});
  if (!sent) return net::http_status_error(std::move(sent).error());
  return streamed_body(std::move(sent).value());
}

SymbolSearchResult search_result(DxTradeSuggest&& s) {
  std::optional<std::string> id;
  // The id arrives as a JSON value and is turned into text here; a missing id stays missing
  // instead of becoming an empty text.
  if (s.id) id = json_value_to_text(*s.id);
  return {std::move(id),     std::move(s.name),     std::move(s.description),
          std::move(s.type), std::move(s.exchange), s.tickSize};
}

}  // namespace

Result<std::vector<SymbolSearchResult>> DxTradeBroker::search_symbols(const std::string& query) {
  // instrumentTypes is repeated to ask for both kinds in one request, so the search is limited to
  // STOCK and ETF.
  std::string url = fmt::format(
      "{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK&instrumentTypes=ETF&groupBy=NONE",
      api_.base_url, query_value(query));
  auto text = get_json_text(agent_, std::move(url), api_headers(api_));
  if (!text) return std::move(text).error();
  auto reply = suggest_reply_from_text(*text);
  // The agent's secrets are passed along because the parse error may quote the reply.
  if (!reply) return json_read_error(reply.error(), agent_.secrets());

  std::vector<SymbolSearchResult> results;
  results.reserve(reply->root.suggests.size());
  // Each suggestion is moved from, so the parsed reply must not be used after this loop. The
  // results keep the platform's order.
  for (auto& suggest : reply->root.suggests) results.push_back(search_result(std::move(suggest)));
  return results;
}

Result<Instrument> DxTradeBroker::instrument_info(const std::string& symbol) {
  // The offset is a constant in the URL, so the request does not vary with this machine's time
  // zone or with daylight saving.
  std::string url =
      fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                  api_.base_url, query_value(symbol));
  auto text = get_json_text(agent_, std::move(url), api_headers(api_));
  if (!text) return std::move(text).error();
  auto instrument = instrument_from_json_text(*text);
  if (!instrument) return json_read_error(instrument.error(), agent_.secrets());
  return std::move(instrument).value();
}

}  // namespace tellaro::dxtrade
