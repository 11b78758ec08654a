// The push-channel decode path: splitting, decoding and expansion of one large ORDERS frame and
// of many small QUOTE frames.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/updates.hpp"

namespace {

std::string order_json(int i) {
  const std::string n = std::to_string(i);
  return R"({"account":"ACC-1","orderId":)" + n + R"(,"orderCode":"OC)" + n +
         R"(","version":3,"clientOrderId":"c-)" + n +
         R"(","actionCode":"NEW","legCount":1,"type":"LIMIT","status":"WORKING",)"
         R"("finalStatus":false,"legs":[{"instrument":"AAPL","positionEffect":"OPENING",)"
         R"("price":187.25,"legRatio":1,"quantity":100,"filledQuantity":0,)"
         R"("remainingQuantity":100,"averagePrice":0}],"orderChainId":)" +
         n +
         R"(,"quantity":-100,"limitPrice":187.25,"filledQuantity":0,)"
         R"("remainingQuantity":100,"timeInForce":"DAY",)"
         R"("instruments":{"AAPL":{"symbol":"AAPL","type":"STOCK"}},)"
         R"("createdTime":1717243200000,"modifiedTime":1717243260000,"note":"a|b"})";
}

// One frame of about 10 MB: a length prefix and one ORDERS envelope.
std::string large_orders_frame() {
  std::string body;
  body.reserve(10'600'000);
  for (int i = 0; body.size() < 10'000'000; ++i) {
    body += body.empty() ? "[" : ",";
    body += order_json(i);
  }
  body += "]";
  const std::string envelope = R"({"type":"ORDERS","accountId":"ACC-1","body":)" + body + "}";
  return std::to_string(envelope.size()) + "|" + envelope;
}

void BM_LargeOrdersFrame(benchmark::State& st) {
  const std::string frame = large_orders_frame();
  std::size_t orders = 0;
  for (auto _ : st) {
    tellaro::dxtrade::PushFrame parsed = tellaro::dxtrade::parse_push_frame(frame);
    for (auto& message : parsed.messages) {
      auto updates = tellaro::dxtrade::push_message_to_updates(std::move(message));
      for (auto& u : updates) {
        if (auto* o = std::get_if<tellaro::update::Orders>(&u)) orders = o->orders.size();
      }
      benchmark::DoNotOptimize(updates.data());
    }
  }
  st.counters["orders"] = static_cast<double>(orders);
  st.counters["MB"] = static_cast<double>(frame.size()) / 1e6;
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * frame.size()));
}
BENCHMARK(BM_LargeOrdersFrame)->Unit(benchmark::kMillisecond);

void BM_QuoteFrames(benchmark::State& st) {
  constexpr int kFrames = 100'000;
  std::vector<std::string> frames;
  frames.reserve(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const std::string envelope = R"({"type":"QUOTE","accountId":null,"body":[{"symbol":"SYM)" +
                                 std::to_string(i % 500) +
                                 R"(","bid":187.24,"ask":187.26,"markPrice":187.25,"date":)" +
                                 std::to_string(1717243200000 + i) + "}]}";
    frames.push_back(std::to_string(envelope.size()) + "|" + envelope);
  }
  for (auto _ : st) {
    for (const std::string& frame : frames) {
      tellaro::dxtrade::PushFrame parsed = tellaro::dxtrade::parse_push_frame(frame);
      for (auto& message : parsed.messages) {
        auto updates = tellaro::dxtrade::push_message_to_updates(std::move(message));
        benchmark::DoNotOptimize(updates.data());
      }
    }
  }
  st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_QuoteFrames)->Unit(benchmark::kMillisecond);

}  // namespace
