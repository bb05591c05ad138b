// Speed of what a scan does per point once the controller has answered:
// composing the "BM " text that posts a filtered point back, and writing and
// reading back the point files, for scans of 10^3 to 10^6 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/ControllerCommands.h"
#include "scan/PointFiles.h"

namespace {

// Spaces n points evenly by angle on a circle of radius 12.5 about (100, -40) at z = 7.25; with n
// = 4 the first point is (112.5, -40, 7.25) and the next is a quarter turn on, and n = 0 gives an
// empty vector.
std::vector<ScanMath::Vector> Circle(std::size_t n) {
  std::vector<ScanMath::Vector> points(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
    points[i] = {12.5 * std::cos(a) + 100.0, 12.5 * std::sin(a) - 40.0, 7.25};
  }
  return points;
}

// A folder of the benchmark's own for the files.
const std::string& Folder() {
  static const std::string folder = [] {
    // The pattern must be a writable array because mkdtemp replaces the X's in place; if it fails
    // the files go straight into /tmp.
    char pattern[] = "/tmp/tracera-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

void PerPoint(benchmark::State& state, std::size_t n) {
  // Reports items as iterations times n, so the output reads as points per second at every size.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void BM_BufferPointTexts(benchmark::State& state) {
  const auto points = Circle(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> batch;
    // Reserving up front keeps vector growth out of the timing, so the loop measures composing the
    // texts.
    batch.reserve(points.size());
    for (const auto& p : points) batch.push_back(agent::ControllerCommands::BufferPoint(p));
    benchmark::DoNotOptimize(batch.data());
  }
  PerPoint(state, points.size());
}
// A multiplier of 10 over this range runs the sizes 1000, 10000 and 100000.
BENCHMARK(BM_BufferPointTexts)->RangeMultiplier(10)->Range(1000, 100000);

void BM_WritePointFile(benchmark::State& state) {
  const auto points = Circle(static_cast<std::size_t>(state.range(0)));
  const std::string path = Folder() + "/tmpScanData.csv";
  for (auto _ : state) {
    scan::PointFile file;
    // Replacing the file on each iteration keeps every pass writing the same amount instead of
    // appending.
    file.Open(path, scan::PointFile::Mode::kReplace);
    for (const auto& p : points) file.WritePoint(p);
    file.Close();
  }
  PerPoint(state, points.size());
}
BENCHMARK(BM_WritePointFile)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_ReadPointFile(benchmark::State& state) {
  const auto points = Circle(static_cast<std::size_t>(state.range(0)));
  const std::string path = Folder() + "/tmpFltrData.csv";
  // The file is written once, outside the timed loop, so only the read-back is measured.
  scan::PointFile file;
  file.Open(path, scan::PointFile::Mode::kReplace);
  for (const auto& p : points) file.WritePoint(p);
  file.Close();
  for (auto _ : state) {
    const auto back = scan::ReadPointFile(path);
    benchmark::DoNotOptimize(back.data());
  }
  PerPoint(state, points.size());
}
BENCHMARK(BM_ReadPointFile)->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace
