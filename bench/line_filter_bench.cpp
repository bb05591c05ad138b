// Speed of the line scan's RWC post-processing once the controller has
// fitted its line: reading the scan-data file back, the deviations across
// the line and their low-pass filter, writing the filtered file with the
// "BM " texts of the refill, and turning those texts into the one request
// the host receives. A million points of a wavy wall, each stage on its own
// and the whole run, with the window's message pumping as the scan does it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>
#include <QVariantList>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/FormScanLine.h"
#include "scan/PointFiles.h"

namespace {

constexpr std::size_t kPoints = 1000000;
const ScanMath::Vector kLinePoint{110, 130, 0};
const ScanMath::Vector kAcross{0, -1, 0};
constexpr double kIncrement = 0.0001, kCutoff = 0.025;

// A folder of the benchmark's own for the files.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tracera-line-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

// A wall scanned every 0.1 micrometre over 100 mm, with a long wave and a fine ripple.
const std::vector<ScanMath::Vector>& Wall() {
  static const std::vector<ScanMath::Vector> points = [] {
    std::vector<ScanMath::Vector> p(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
      const double x = 60 + kIncrement * static_cast<double>(i);
      p[i] = {x, 130 - 0.004 * std::cos(x / 4.7) - 0.0005 * std::sin(x * 97.3), 0.25};
    }
    return p;
  }();
  return points;
}

const std::string& ScanFile() {
  static const std::string path = [] {
    const std::string file = Folder() + "/tmpScanData.csv";
    scan::PointFile out;
    out.Open(file, scan::PointFile::Mode::kReplace);
    for (const auto& p : Wall()) out.WritePoint(p);
    out.Close();
    return file;
  }();
  return path;
}

// The window's message pump: one pass of the event loop.
void Pump() {
  static int argc = 1;
  static char name[] = "line_filter_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  QCoreApplication::processEvents();
}


void Items(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPoints));
}

// Argument: yield to the window every so many points (0: never).
void BM_ReadScanFile(benchmark::State& state) {
  const std::string& path = ScanFile();
  const auto every = static_cast<std::size_t>(state.range(0));
  Pump();
  for (auto _ : state) benchmark::DoNotOptimize(scan::ReadPointFile(path, every, scan::ThrottledYield(Pump)).data());
  Items(state);
}

void BM_FilterAcrossLine(benchmark::State& state) {
  const auto& points = Wall();
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan::FilterAcrossLine(points, kLinePoint, kAcross, kIncrement, kCutoff).data());
  }
  Items(state);
}

// Argument: 25 yields to the window every 25 points, 0 never.
void BM_WriteFilteredFileAndTexts(benchmark::State& state) {
  const auto filtered = scan::FilterAcrossLine(Wall(), kLinePoint, kAcross, kIncrement, kCutoff);
  const std::string path = Folder() + "/tmpFltrData.csv";
  Pump();
  for (auto _ : state) {
    scan::PointFile file;
    file.Open(path, scan::PointFile::Mode::kReplace);
    const auto batch = scan::WriteFilteredPoints(
        file, filtered, state.range(0) > 0 ? scan::ThrottledYield(Pump) : std::function<void()>());
    file.Close();
    benchmark::DoNotOptimize(batch.data());
  }
  Items(state);
}

// Everything the agent does between the fit's results and the request.
void BM_WholePostProcessing(benchmark::State& state) {
  const std::string& path = ScanFile();
  const std::string filteredPath = Folder() + "/tmpFltrData.csv";
  Pump();
  for (auto _ : state) {
    const std::function<void()> yield = scan::ThrottledYield(Pump);
    const auto points = scan::ReadPointFile(path, 25, yield);
    const auto filtered = scan::FilterAcrossLine(points, kLinePoint, kAcross, kIncrement, kCutoff);
    scan::PointFile file;
    file.Open(filteredPath, scan::PointFile::Mode::kReplace);
    const auto batch = scan::WriteFilteredPoints(file, filtered, yield);
    file.Close();
    benchmark::DoNotOptimize(batch.size());
  }
  Items(state);
}

BENCHMARK(BM_ReadScanFile)->Arg(25)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterAcrossLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFilteredFileAndTexts)->Arg(25)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePostProcessing)->Unit(benchmark::kMillisecond);

}  // namespace
