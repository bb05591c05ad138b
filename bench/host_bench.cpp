// A scan reads its points from the host's common data object one coordinate
// at a time, by late-bound calls: three calls per point, millions per large
// scan. Each must cost well under a microsecond in process.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "host/CommonData.h"
#include "host/LateBound.h"
#include "sim/SimHost.h"

namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "host_bench";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

// The built-in host with a pass of n points in Common s9.
struct Host {
  explicit Host(std::size_t n) {
    App();
    host.Machine().Common().s9.assign(n, sim::Vec3(10.5, 20.25, -3));
    common = host::CommonData::Create();
    host::QObjectLateBound context(&host);
    if (!common->Initialize(context.Get("CommonDataProcess"), context.Get("CommonDataHandle"))) std::abort();
  }
  sim::SimHost host;
  host::CommonDataPtr common;
};

// One coordinate of s9 through the wrapper: the call by the member's
// identifier, the index arguments, the conversion of the answer.
void BM_CommonS9Read(benchmark::State& state) {
  Host h(1000);
  long i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(h.common->s9(i, 1));
    i = (i + 1) % 1000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommonS9Read);

// A value without arguments (a property).
void BM_CommonS7Read(benchmark::State& state) {
  Host h(1);
  for (auto _ : state) benchmark::DoNotOptimize(h.common->s7());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommonS7Read);

// Writing a filtered coordinate back.
void BM_CommonS9Write(benchmark::State& state) {
  Host h(1000);
  long i = 0;
  for (auto _ : state) {
    h.common->put_s9(i, 2, 1.25);
    i = (i + 1) % 1000;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommonS9Write);

// The same read by name, resolving the member on every call.
void BM_LateBoundReadByName(benchmark::State& state) {
  Host h(1000);
  const host::LateBoundPtr& obj = h.common->Object();
  for (auto _ : state) benchmark::DoNotOptimize(obj->Get(QStringLiteral("s9"), {1, 1}));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LateBoundReadByName);

}  // namespace
