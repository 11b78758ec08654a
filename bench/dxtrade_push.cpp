// The push-channel decode path: splitting, decoding and expansion of one large ORDERS frame and
// of many small QUOTE frames, measured beside nlohmann::json::parse and simdjson's DOM parse
// (the floor) of the same bytes. After the benchmarks a summary prints the
// ratios against their goals; the first call and the peak resident memory are measured in fresh
// processes (this program run again with --first-call=WHAT).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "allocator.hpp"
#include "dxtrade/push/decode.hpp"
#include "dxtrade/push/envelope.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/updates.hpp"

#include <simdjson.h>

namespace {

using tellaro::dxtrade::PushFrame;

constexpr std::size_t kLargeFrameBytes = 10'000'000;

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

// A length prefix and one ORDERS envelope of `count` orders, or of as many as fill `bytes`.
std::string orders_frame(std::size_t count, std::size_t bytes = 0) {
  std::string body = "[";
  body.reserve(bytes + bytes / 16 + count * 640);
  for (int i = 0; bytes ? body.size() < bytes : static_cast<std::size_t>(i) < count; ++i) {
    if (i > 0) body += ",";
    body += order_json(i);
  }
  body += "]";
  const std::string envelope = R"({"type":"ORDERS","accountId":"ACC-1","body":)" + body + "}";
  return std::to_string(envelope.size()) + "|" + envelope;
}

const std::string& large_frame() {
  static const std::string frame = orders_frame(0, kLargeFrameBytes);
  return frame;
}

// The JSON text of a frame: what follows the length prefix.
std::string_view envelope_of(std::string_view frame) { return frame.substr(frame.find('|') + 1); }

// The session's secrets, as the push reader masks with them.
const tellaro::dxtrade::SessionSecrets& secrets() {
  static const tellaro::dxtrade::SessionSecrets session("bench-password");
  return session;
}

// The whole path as the push reader runs it; gives the number of orders.
std::size_t decode_frame(std::string_view frame) {
  PushFrame parsed = tellaro::dxtrade::parse_push_frame(frame, secrets());
  std::size_t orders = 0;
  for (auto& message : parsed.messages) {
    auto updates = tellaro::dxtrade::push_message_to_updates(std::move(message));
    for (auto& u : updates) {
      if (auto* o = std::get_if<tellaro::update::Orders>(&u)) orders += o->orders.size();
    }
    benchmark::DoNotOptimize(updates.data());
  }
  return orders;
}

// The path before records were read from the text: the envelope into a value tree, then decoded.
std::size_t decode_frame_through_tree(std::string_view frame) {
  std::size_t orders = 0;
  for (std::string_view piece : tellaro::dxtrade::split_push_frame(frame)) {
    auto envelope = tellaro::dxtrade::ws_envelope_from_text(piece);
    if (!envelope) continue;
    auto updates = tellaro::dxtrade::push_message_to_updates(
        tellaro::dxtrade::decode_push_message(std::move(*envelope)));
    for (auto& u : updates) {
      if (auto* o = std::get_if<tellaro::update::Orders>(&u)) orders += o->orders.size();
    }
  }
  return orders;
}

void BM_LargeOrdersFrame(benchmark::State& st) {
  const std::string& frame = large_frame();
  std::size_t orders = 0;
  for (auto _ : st) orders = decode_frame(frame);
  st.counters["orders"] = static_cast<double>(orders);
  st.counters["MB"] = static_cast<double>(frame.size()) / 1e6;
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * frame.size()));
}
BENCHMARK(BM_LargeOrdersFrame)->Unit(benchmark::kMillisecond);

void BM_LargeOrdersFrame_TreePath(benchmark::State& st) {
  const std::string& frame = large_frame();
  for (auto _ : st) benchmark::DoNotOptimize(decode_frame_through_tree(frame));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * frame.size()));
}
BENCHMARK(BM_LargeOrdersFrame_TreePath)->Unit(benchmark::kMillisecond);

void BM_LargeOrdersFrame_NlohmannParse(benchmark::State& st) {
  const std::string_view text = envelope_of(large_frame());
  for (auto _ : st) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_LargeOrdersFrame_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_LargeOrdersFrame_SimdjsonParse(benchmark::State& st) {
  const simdjson::padded_string text(envelope_of(large_frame()));
  simdjson::dom::parser parser;  // reused, as a channel would
  for (auto _ : st) {
    auto doc = parser.parse(text);
    if (doc.error()) st.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(doc);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_LargeOrdersFrame_SimdjsonParse)->Unit(benchmark::kMillisecond);

// The same path over frames of 1k to 64k orders, for the cost per order.
// Page faults per call are counted after one call outside the timing, which grows the heap.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_OrdersFrame(benchmark::State& st) {
  const auto count = static_cast<std::size_t>(st.range(0));
  const std::string frame = orders_frame(count);
  decode_frame(frame);
  const long faults_before = minor_faults();
  for (auto _ : st) {
    if (decode_frame(frame) != count) st.SkipWithError("orders not read");
  }
  st.counters["faults/call"] = static_cast<double>(minor_faults() - faults_before) /
                               static_cast<double>(std::max<std::int64_t>(1, st.iterations()));
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * count));
}
BENCHMARK(BM_OrdersFrame)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond);

std::vector<std::string> quote_frames(int count) {
  std::vector<std::string> frames;
  frames.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string envelope = R"({"type":"QUOTE","accountId":null,"body":[{"symbol":"SYM)" +
                                 std::to_string(i % 500) +
                                 R"(","bid":187.24,"ask":187.26,"markPrice":187.25,"date":)" +
                                 std::to_string(1717243200000 + i) + "}]}";
    frames.push_back(std::to_string(envelope.size()) + "|" + envelope);
  }
  return frames;
}

constexpr int kQuoteFrames = 100'000;

void decode_quote_frames(const std::vector<std::string>& frames) {
  for (const std::string& frame : frames) {
    PushFrame parsed = tellaro::dxtrade::parse_push_frame(frame, secrets());
    for (auto& message : parsed.messages) {
      auto updates = tellaro::dxtrade::push_message_to_updates(std::move(message));
      benchmark::DoNotOptimize(updates.data());
    }
  }
}

void decode_quote_frames_through_tree(const std::vector<std::string>& frames) {
  for (const std::string& frame : frames) {
    benchmark::DoNotOptimize(decode_frame_through_tree(frame));
  }
}

void BM_QuoteFrames(benchmark::State& st) {
  const std::vector<std::string> frames = quote_frames(kQuoteFrames);
  for (auto _ : st) decode_quote_frames(frames);
  st.SetItemsProcessed(st.iterations() * kQuoteFrames);
}
BENCHMARK(BM_QuoteFrames)->Unit(benchmark::kMillisecond);

void BM_QuoteFrames_TreePath(benchmark::State& st) {
  const std::vector<std::string> frames = quote_frames(kQuoteFrames);
  for (auto _ : st) decode_quote_frames_through_tree(frames);
  st.SetItemsProcessed(st.iterations() * kQuoteFrames);
}
BENCHMARK(BM_QuoteFrames_TreePath)->Unit(benchmark::kMillisecond);

// ---- first call in a fresh process, and peak resident memory ----

std::size_t status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size()));
  }
  return 0;
}

// Runs one call of `what` on the large frame in this (fresh) process and prints its time in
// milliseconds and the resident memory it added at its peak, in bytes.
int first_call(std::string_view what) {
  const std::string& frame = large_frame();
  const std::string_view text = envelope_of(frame);
#if defined(__GLIBC__)
  malloc_trim(0);  // memory freed while the frame was built must not count as room for the call
#endif
  std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
  const std::size_t before_kb = status_kb("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  std::size_t orders = 0;
  if (what == "ours") {
    orders = decode_frame(frame);
  } else if (what == "tree") {
    orders = decode_frame_through_tree(frame);
  } else if (what == "nlohmann") {
    orders = nlohmann::json::parse(text)["body"].size();
  } else if (what == "simdjson") {
    const simdjson::padded_string padded(text);  // its copy is counted; the frame's is not
    simdjson::dom::parser parser;
    simdjson::dom::array body;
    if (parser.parse(padded)["body"].get(body) == simdjson::SUCCESS) orders = body.size();
  } else {
    return 2;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const std::size_t peak_kb = status_kb("VmHWM:");
  std::printf("%.3f %zu %zu\n", ms, (peak_kb - std::min(peak_kb, before_kb)) * 1024, orders);
  return 0;
}

struct FirstCall {
  double ms = 0;
  double added_bytes = 0;
  bool ok = false;
};

// The median of three fresh processes.
FirstCall measure_first_call(const std::string& what) {
  std::vector<FirstCall> runs;
  for (int i = 0; i < 3; ++i) {
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --first-call=" + what;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) continue;
    FirstCall r;
    std::size_t orders = 0;
    r.ok = std::fscanf(pipe, "%lf %lf %zu", &r.ms, &r.added_bytes, &orders) == 3 && orders > 0;
    if (pclose(pipe) == 0 && r.ok) runs.push_back(r);
  }
  if (runs.empty()) return {};
  std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.ms < b.ms; });
  FirstCall median = runs[runs.size() / 2];
  std::sort(runs.begin(), runs.end(),
            [](auto& a, auto& b) { return a.added_bytes < b.added_bytes; });
  median.added_bytes = runs[runs.size() / 2].added_bytes;
  return median;
}

// ---- paired rounds ----

// On a shared machine the load changes from second to second, so a ratio of two benchmarks run
// a minute apart swings widely. A round times both sides back to back in this thread's CPU
// time; the goals are judged on the median round (the cost per order on each size's fastest).
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

template <class F>
double cpu_ms_of(F&& f) {
  const double start = thread_cpu_ms();
  f();
  return thread_cpu_ms() - start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Paired {
  int rounds = 0;
  double orders_vs_nlohmann = 0;  // ours / nlohmann parse, 10 MB ORDERS
  double per_order_spread = 0;    // highest / lowest cost per order, 1k..64k
  std::vector<double> per_order_ns;  // each size's cost per order, its fastest round
  double quote_vs_tree = 0;       // tree path / ours, single-QUOTE frames
};

constexpr int kOrderCounts[] = {1000, 4000, 16000, 64000};

Paired measure_paired(int rounds) {
  const std::string& large = large_frame();
  const std::string_view text = envelope_of(large);
  const std::vector<std::string> quotes = quote_frames(kQuoteFrames);
  std::vector<std::string> order_frames;
  for (int count : kOrderCounts) order_frames.push_back(orders_frame(count));
  constexpr std::size_t sizes = std::size(kOrderCounts);
  std::vector<double> orders, quote;
  std::vector<std::vector<double>> per_order(sizes);
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up and is not counted
    const double ours = cpu_ms_of([&] { benchmark::DoNotOptimize(decode_frame(large)); });
    const double nlohmann = cpu_ms_of([&] {
      auto value = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(value);
    });
    // The sizes take turns going first, so no size always runs at the same point of a round.
    for (std::size_t j = 0; j < sizes; ++j) {
      const std::size_t i = (j + static_cast<std::size_t>(round)) % sizes;
      const int calls = kOrderCounts[sizes - 1] / kOrderCounts[i];
      const double ms = cpu_ms_of([&] {
        for (int k = 0; k < calls; ++k) benchmark::DoNotOptimize(decode_frame(order_frames[i]));
      });
      if (round > 0) per_order[i].push_back(ms / (calls * kOrderCounts[i]));
    }
    const double quote_ours = cpu_ms_of([&] { decode_quote_frames(quotes); });
    const double quote_tree = cpu_ms_of([&] { decode_quote_frames_through_tree(quotes); });
    if (round == 0) continue;
    orders.push_back(ours / nlohmann);
    quote.push_back(quote_tree / quote_ours);
  }
  // Four sizes take a second or more in all, long enough for a burst of load to hit one of them,
  // so no ratio within one round is steady. Load only ever adds time, so each size's cost is its
  // fastest round: from run to run that moves by about 1%, the median by 5% or more.
  std::vector<double> cost;
  for (const auto& each : per_order) {
    cost.push_back(*std::min_element(each.begin(), each.end()) * 1e6);
  }
  const auto [lo, hi] = std::minmax_element(cost.begin(), cost.end());
  return {rounds, median(orders), *hi / *lo, cost, median(quote)};
}

// ---- the summary ----

// CPU time per iteration in milliseconds, by benchmark name (the median when repeated).
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> cpu_ms;
  std::map<std::string, double> faults;  // page faults per call, where counted

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const double ms =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      const std::string name = run.run_name.str();
      if (median || !medians_.count(name)) {
        cpu_ms[name] = ms;
        if (auto f = run.counters.find("faults/call"); f != run.counters.end()) {
          faults[name] = f->second.value;
        }
      }
      if (median) medians_.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians_;
};

// A figure, and against its goal when it has one.
void line(const char* what, double value, const char* unit, const char* goal, bool met) {
  std::printf("  %-44s %12.3f %-8s %-18s %s\n", what, value, unit, goal,
              *goal == '\0' ? "" : met ? "met" : "MISSED");
}

void summarize(const Collector& c) {
  auto get = [&c](const std::string& name) {
    auto it = c.cpu_ms.find(name);
    return it == c.cpu_ms.end() ? 0.0 : it->second;
  };
  const double ours = get("BM_LargeOrdersFrame");
  const double tree = get("BM_LargeOrdersFrame_TreePath");
  const double nlohmann = get("BM_LargeOrdersFrame_NlohmannParse");
  const double simd = get("BM_LargeOrdersFrame_SimdjsonParse");
  const double frame_bytes = static_cast<double>(large_frame().size());

  // The goals' ratios, from rounds that time both sides back to back (see measure_paired).
  constexpr int kRounds = 11;
  const Paired paired = ours > 0 ? measure_paired(kRounds) : Paired{};

  std::printf("\nSummary (CPU time; ratios from this run)\n");
  if (paired.rounds > 0) {
    std::printf("  goal ratios: the median of %d rounds, each timing both sides back to back\n",
                paired.rounds);
  }
  if (ours > 0 && nlohmann > 0) {
    std::printf(
        "  10 MB ORDERS frame, warm: ours %.1f ms, tree path %.1f ms, nlohmann parse %.1f ms", ours,
        tree, nlohmann);
    if (simd > 0) std::printf(", simdjson DOM parse %.1f ms (floor)", simd);
    std::printf("\n");
    line("split+decode+updates / nlohmann parse", ours / nlohmann, "x", "", true);
    line("  the same, paired rounds", paired.orders_vs_nlohmann, "x", "at most 0.25",
         paired.orders_vs_nlohmann <= 0.25);
    if (tree > 0) line("tree path / nlohmann parse (before)", tree / nlohmann, "x", "", true);
    if (simd > 0)
      line("simdjson DOM parse / nlohmann parse (floor)", simd / nlohmann, "x", "", true);
  }

  std::vector<double> per_order;
  for (std::size_t i = 0; i < std::size(kOrderCounts); ++i) {
    const int count = kOrderCounts[i];
    const double ms = get("BM_OrdersFrame/" + std::to_string(count));
    if (ms <= 0) continue;
    per_order.push_back(ms * 1e6 / count);
    const auto f = c.faults.find("BM_OrdersFrame/" + std::to_string(count));
    std::printf("  cost per order at %5d orders: %8.1f ns, %8.0f page faults per call", count,
                per_order.back(), f == c.faults.end() ? 0.0 : f->second);
    if (i < paired.per_order_ns.size()) std::printf(", rounds %8.1f ns", paired.per_order_ns[i]);
    std::printf("\n");
  }
  if (per_order.size() > 1) {
    const auto [lo, hi] = std::minmax_element(per_order.begin(), per_order.end());
    line("per-order cost, highest / lowest", *hi / *lo, "x", "", true);
  }
  if (paired.rounds > 0) {
    line("  the same, fastest of the rounds", paired.per_order_spread, "x", "at most 1.15",
         paired.per_order_spread <= 1.15);
  }

  if (const double quotes = get("BM_QuoteFrames"); quotes > 0) {
    const double rate = kQuoteFrames / (quotes / 1e3) / 1e6;
    if (const double tree_quotes = get("BM_QuoteFrames_TreePath"); tree_quotes > 0) {
      std::printf("  single-QUOTE frames: ours %.3f M msg/s, tree path %.3f M msg/s\n", rate,
                  kQuoteFrames / (tree_quotes / 1e3) / 1e6);
      // The rate goal was set as 2.5 times the tree path's (2 M against about 0.8 M msg/s on
      // the machine it was measured on); this ratio holds on a slower or busier one too.
      line("single-QUOTE frames, ours / tree path", tree_quotes / quotes, "x", "", true);
    }
    if (paired.rounds > 0) {
      line("  the same, paired rounds", paired.quote_vs_tree, "x", "at least 2.5",
           paired.quote_vs_tree >= 2.5);
    }
    line("single-QUOTE frames", rate, "M msg/s", "at least 2", rate >= 2.0);
  }

  const FirstCall first = measure_first_call("ours");
  const FirstCall first_tree = measure_first_call("tree");
  const FirstCall first_nlohmann = measure_first_call("nlohmann");
  if (first.ok && first_nlohmann.ok) {
    std::printf(
        "  first call in a fresh process: ours %.1f ms, tree path %.1f ms, nlohmann %.1f ms",
        first.ms, first_tree.ms, first_nlohmann.ms);
    if (const FirstCall s = measure_first_call("simdjson"); s.ok) {
      std::printf(", simdjson %.1f ms (%.1f MB added)", s.ms, s.added_bytes / 1e6);
    }
    std::printf("\n");
    line("first call / nlohmann first call", first.ms / first_nlohmann.ms, "x", "at most 0.5",
         first.ms / first_nlohmann.ms <= 0.5);
    std::printf("  peak added resident memory: ours %.1f MB, tree path %.1f MB, nlohmann %.1f MB\n",
                first.added_bytes / 1e6, first_tree.added_bytes / 1e6,
                first_nlohmann.added_bytes / 1e6);
    line("peak added memory / frame size", first.added_bytes / frame_bytes, "x", "at most 3",
         first.added_bytes / frame_bytes <= 3.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  tellaro::tune_allocator();  // as the program runs
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--first-call=", 0) == 0) return first_call(arg.substr(13));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  summarize(collector);
  benchmark::Shutdown();
  return 0;
}
