/*
 * Times how long a BrokerState takes to accept 5,000 instruments, given in one update or in 5,000
 * updates of one. Both benchmarks build the same list before timing starts, so their difference
 * shows the cost of splitting the work.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "state.hpp"

namespace {

std::vector<tellaro::Instrument> make_instruments(int n) {
  std::vector<tellaro::Instrument> list;
  list.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    tellaro::Instrument in;
    // Id and symbol both come from i, so none repeats within a list.
    in.id = std::to_string(i);
    in.symbol = "SYM" + std::to_string(i);
    list.push_back(std::move(in));
  }
  return list;
}

// 5,000 distinct symbols in one update.
void BM_ApplyInstrumentsOneUpdate(benchmark::State& st) {
  auto list = make_instruments(5000);
  for (auto _ : st) {
    // Each pass starts from an empty state; otherwise later passes would meet symbols already
    // applied.
    tellaro::BrokerState state;
    tellaro::apply_update(state, tellaro::update::Instruments{list});
    benchmark::DoNotOptimize(state.instruments.data());
  }
}
BENCHMARK(BM_ApplyInstrumentsOneUpdate)->Unit(benchmark::kMillisecond);

// The same 5,000, one update each.
void BM_ApplyInstrumentsOneByOne(benchmark::State& st) {
  auto list = make_instruments(5000);
  for (auto _ : st) {
    tellaro::BrokerState state;
    for (const auto& in : list) tellaro::apply_update(state, tellaro::update::Instruments{{in}});
    benchmark::DoNotOptimize(state.instruments.data());
  }
}
BENCHMARK(BM_ApplyInstrumentsOneByOne)->Unit(benchmark::kMillisecond);

}  // namespace
