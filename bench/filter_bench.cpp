// Speed of the low-pass filter run over scan profiles of 10^4 to 10^7
// samples, against the bare second-order recursion it has to keep up with.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geometry/modFilters.h"

namespace {

// Samples about 25 with a sine ripple of amplitude 0.01 and a period of 2π/0.37, about 17 samples.
std::vector<double> Profile(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 25 + 0.01 * std::sin(0.37 * static_cast<double>(i));
  return x;
}

// With kIsIterationInvariantRate and kInvert, per_sample reports time per sample: 1,000,000
// samples at 2 ms per iteration show as 2 ns.
void ReportPerSample(benchmark::State& state, std::size_t n) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(n),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void RunFilter(benchmark::State& state, bool closed, std::size_t yieldEvery) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> x = Profile(n);
  std::vector<double> y(n);
  // The coefficients are built once, outside the timed loop, so only the filter run is measured.
  const auto c = modFilters::ButterworthCoefficients(360, 15);
  modFilters::SampleYield yield;
  // With yieldEvery at 0 the yield stays default-constructed; otherwise the callback only clobbers
  // memory, so the run times the yield call itself.
  if (yieldEvery > 0) yield = {yieldEvery, [] { benchmark::ClobberMemory(); }};
  for (auto _ : state) {
    modFilters::RunLowPassFilter(c, x, y, closed, yield);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  ReportPerSample(state, n);
}

void BM_RunLowPassFilterOpen(benchmark::State& state) { RunFilter(state, false, 0); }
void BM_RunLowPassFilterClosed(benchmark::State& state) { RunFilter(state, true, 0); }
// As the circle scan runs it: the window gets control every 100 samples.
void BM_RunLowPassFilterClosedYield100(benchmark::State& state) { RunFilter(state, true, 100); }

// The bare recursion over the same arrays, no lead-in: the floor.
void BM_BareRecursion(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<double> x = Profile(n);
  std::vector<double> y(n);
  const auto c = modFilters::ButterworthCoefficients(360, 15);
  for (auto _ : state) {
    // All four state values start at x[0], as if the input had always stood there.
    double x2 = x[0], x1 = x[0], y2 = x[0], y1 = x[0];
    for (std::size_t i = 0; i < n; ++i) {
      // v is c0·x[i-2] + c1·x[i-1] + c2·x[i] − c3·y[i-2] − c4·y[i-1].
      const double v = c.c0 * x2 + c.c1 * x1 + c.c2 * x[i] - c.c3 * y2 - c.c4 * y1;
      // x2 and y2 must take the old x1 and y1 before those are overwritten.
      x2 = x1;
      x1 = x[i];
      y2 = y1;
      y1 = v;
      y[i] = v;
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  ReportPerSample(state, n);
}

// Each benchmark runs at 10^4, 10^6 and 10^7 samples, reported in microseconds.
#define SIZES Arg(10'000)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RunLowPassFilterOpen)->SIZES;
BENCHMARK(BM_RunLowPassFilterClosed)->SIZES;
BENCHMARK(BM_RunLowPassFilterClosedYield100)->SIZES;
BENCHMARK(BM_BareRecursion)->SIZES;

}  // namespace
