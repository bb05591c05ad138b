// Speed of the per-point geometry of the scans: a nominal cone point and the
// "VM " text that moves the probe to it.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/ControllerCommands.h"
#include "geometry/ScanMath.h"

namespace {

void BM_ConePoint(benchmark::State& state) {
  ScanMath::Vector axis{1, -2, 2};
  double length = 0;
  ScanMath::Normalize(axis, length);
  ScanMath::Vector point{}, normal{};
  double angle = 0;
  for (auto _ : state) {
    ScanMath::ConePoint({5, 6, 7}, axis, 12.5, 0.1, 4, angle, -1, point, normal);
    benchmark::DoNotOptimize(point);
    benchmark::DoNotOptimize(normal);
    angle += 1.5;
  }
}
BENCHMARK(BM_ConePoint);

void BM_MoveText(benchmark::State& state, const char* format) {
  const ScanMath::Vector point{123.456789, -7.25, 1000.000001};
  const ScanMath::Vector direction{0.6, -0.8, 0};
  for (auto _ : state) {
    std::string command = agent::ControllerCommands::MoveVM(point, format, direction);
    benchmark::DoNotOptimize(command.data());
  }
}
BENCHMARK_CAPTURE(BM_MoveText, fixed, "0.000000");
BENCHMARK_CAPTURE(BM_MoveText, trimmed, "0.0#####");

}  // namespace
