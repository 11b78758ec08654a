// JSON layer benchmarks: number text over a mix of doubles, and reading a 1,000-order ORDERS body
// (parse the text, then order_from_json_value), as the push decoder does for each ORDERS message.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "json/number_text.hpp"
#include "json/parse.hpp"
#include "model/order.hpp"
#include "model/order_json.hpp"

namespace {

// The fixed seed makes each run convert the same 1,024 values, so timings from different runs
// compare. The kinds take turns by i % 6; as 1024 = 170 * 6 + 4, the first four kinds get 171
// values each and the last two 170.
std::vector<nlohmann::json> double_mix() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<nlohmann::json> values;
  for (int i = 0; i < 1024; ++i) {
    switch (i % 6) {
      case 0:  // prices with two decimals
        // Dividing a whole number of hundredths gives 0.00 to 999.99: 12345 becomes 123.45.
        values.emplace_back(static_cast<double>(rng() % 100000) / 100.0);
        break;
      case 1:  // whole quantities held as doubles
        // Without the cast the JSON value would be stored as an unsigned integer, and the mix
        // would no longer hold doubles alone.
        values.emplace_back(static_cast<double>(rng() % 10000));
        break;
      case 2:  // full-precision fractions
        values.emplace_back(unit(rng));
        break;
      case 3:  // large magnitudes (exponent form)
        values.emplace_back(unit(rng) * 1e20);
        break;
      case 4:  // tiny magnitudes (exponent form)
        values.emplace_back(unit(rng) * 1e-9);
        break;
      default:  // negative P&L figures
        values.emplace_back(-unit(rng) * 5000.0);
    }
  }
  return values;
}

void BM_JsonNumberText_DoubleMix(benchmark::State& state) {
  const auto values = double_mix();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& v : values) {
      std::string text = tellaro::json::json_number_text(v);
      bytes += text.size();
      benchmark::DoNotOptimize(text);
    }
  }
  // One iteration converts the whole list, so the item count is passes times 1,024 and the
  // reported rate is per number.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
  // Nothing else reads the total, so this keeps the compiler from dropping the summing.
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_JsonNumberText_DoubleMix);

// Builds the array text by hand; a count of 0 gives "[]". Ids, codes, version and leg price follow
// from i: order 7 gets orderId 900007, version 3, leg price 157.25 and orderChainId 700007.
std::string orders_body(int count) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    // The comma goes before each order but the first, since JSON allows none after the last.
    if (i > 0) body += ",";
    const std::string n = std::to_string(i);
    body += "{\"account\":\"default:dx1234\",\"orderId\":" + std::to_string(900000 + i) +
            ",\"orderCode\":\"OC" + n + "\",\"version\":" + std::to_string(i % 5 + 1) +
            ",\"clientOrderId\":\"web-" + n +
            "\",\"actionCode\":\"NEW\",\"legCount\":1,\"type\":\"LIMIT\","
            "\"instrument\":\"AAPL\",\"status\":\"WORKING\",\"finalStatus\":false,"
            "\"side\":\"BUY\",\"tif\":\"DAY\",\"legs\":[{\"instrument\":\"AAPL\","
            "\"positionEffect\":\"OPEN\",\"price\":" +
            std::to_string(150 + i % 50) +
            ".25,\"legRatio\":1,\"quantity\":100,"
            "\"filledQuantity\":0,\"remainingQuantity\":100,\"averagePrice\":\"NaN\"}],"
            "\"issueTime\":\"2024-03-01T14:30:00Z\",\"transactionTime\":\"2024-03-01T14:30:00Z\","
            "\"orderChainId\":" +
            std::to_string(700000 + i) +
            ",\"quantity\":100,\"limitPrice\":150.25,\"averagePrice\":null,"
            "\"filledQuantity\":0,\"remainingQuantity\":100,\"rejectReason\":null,"
            "\"timeInForce\":\"DAY\",\"instruments\":[{\"symbol\":\"AAPL\",\"id\":12345}],"
            "\"createdTime\":1709303400000,\"modifiedTime\":1709303400123,"
            "\"lastFillTime\":null,\"extra\":{\"route\":\"SMART\",\"tags\":[1,2,3]}}";
  }
  return body + "]";
}

// Times the parse alone over the same text as BM_ReadOrdersBody, so the gap between the two is the
// cost of turning the value into orders.
void BM_ParseOrdersBody(benchmark::State& state) {
  const std::string body = orders_body(1000);
  for (auto _ : state) {
    auto value = tellaro::json::parse_json(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseOrdersBody)->Unit(benchmark::kMillisecond);

void BM_ReadOrdersBody(benchmark::State& state) {
  const std::string body = orders_body(1000);
  for (auto _ : state) {
    // The parse belongs inside the loop: the next line moves from the value, so each pass needs a
    // fresh one.
    auto value = tellaro::json::parse_json(body);
    auto orders = tellaro::order_from_json_value(std::move(*value));
    // The size is looked at only once ok() holds. Checking the count keeps a reader that loses
    // orders from passing as a fast one.
    if (!orders.ok() || orders->size() != 1000) state.SkipWithError("orders not read");
    benchmark::DoNotOptimize(orders);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReadOrdersBody)->Unit(benchmark::kMillisecond);

void BM_WriteOrdersPretty(benchmark::State& state) {
  // Parsing and reading happen once, before the loop, so only the writing is timed.
  auto orders = tellaro::order_from_json_value(*tellaro::json::parse_json(orders_body(1000)));
  for (auto _ : state) {
    // A new string each pass means its growth is part of the measured time, and no pass appends to
    // the text of the one before.
    std::string out;
    tellaro::json::PrettyWriter w(out);
    w.begin_array();
    for (const auto& o : *orders) tellaro::write_order_pretty_json(w, o);
    w.end_array();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteOrdersPretty)->Unit(benchmark::kMillisecond);

}  // namespace
