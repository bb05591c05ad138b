// Command texts are built for every point a filter posts back, so the number
// forms must stay cheap.
#include <benchmark/benchmark.h>

#include "support/TextRules.h"

namespace {

void BM_VectorText(benchmark::State& state) {
  support::AxisArray a;
  a(2) = 123.456789;
  a(3) = -0.0004999;
  a(4) = 9.99951;
  for (auto _ : state) {
    benchmark::DoNotOptimize(support::VectorText(a.Values(), "0.000"));
  }
}
BENCHMARK(BM_VectorText);

void BM_XYZTextSixDecimals(benchmark::State& state) {
  const double v[] = {-1234.5678901, 0.1 + 0.2, 250.0};
  for (auto _ : state) {
    benchmark::DoNotOptimize(support::XYZText(v, "0.000000"));
  }
}
BENCHMARK(BM_XYZTextSixDecimals);

void BM_GeneralText(benchmark::State& state) {
  double x = 0.123456789;
  for (auto _ : state) {
    benchmark::DoNotOptimize(support::GeneralText(x));
    x += 1.000001;
  }
}
BENCHMARK(BM_GeneralText);

void BM_LeadingNumber(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(support::LeadingNumber(" -12.3456 "));
  }
}
BENCHMARK(BM_LeadingNumber);

}  // namespace
