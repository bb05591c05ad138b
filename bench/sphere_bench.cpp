// Speed of the sphere scan's post-processing for a million points over its
// rows: reading the scan-data file, the least-squares sphere the controller
// fits for "BS", filtering every row about the fitted centre into its
// "BM " texts, and writing the filtered-data file; each step alone and the
// whole of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/modFilters.h"
#include "scan/FormScanSphere.h"
#include "scan/PointFiles.h"
#include "geometry/Fits.h"

namespace {

constexpr int kRows = 200;
constexpr int kPerRow = 5000;  // 10^6 points in all

// Half great circles over the pole of a ball of radius 12.5 about
// (110, 80, 0), turned by 180 / rows degrees, with a little form error.
std::vector<ScanMath::Vector> Rows() {
  std::vector<ScanMath::Vector> points;
  points.reserve(static_cast<std::size_t>(kRows) * kPerRow);
  for (int row = 0; row < kRows; ++row) {
    const double lon = 3.141592653589793 * row / kRows;
    for (int i = 0; i < kPerRow; ++i) {
      const double t = 3.141592653589793 * i / (kPerRow - 1);
      const double r = 12.5 + 0.002 * std::cos(5 * t) + 0.0005 * std::sin(300 * t);
      const double h = r * std::cos(t);
      points.push_back({110 + h * std::cos(lon), 80 + h * std::sin(lon), r * std::sin(t)});
    }
  }
  return points;
}

const std::vector<ScanMath::Vector>& Points() {
  static const std::vector<ScanMath::Vector> points = Rows();
  return points;
}

const std::vector<std::int32_t>& Counts() {
  static const std::vector<std::int32_t> counts(kRows, kPerRow);
  return counts;
}

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tracera-sphere-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

// The scan-data file of the rows, written once.
const std::string& ScanFile() {
  static const std::string path = [] {
    const std::string p = Folder() + "/tmpScanData.csv";
    scan::PointFile file;
    file.Open(p, scan::PointFile::Mode::kReplace);
    for (const auto& q : Points()) file.WritePoint(q);
    file.Close();
    return p;
  }();
  return path;
}

Fits::FitResult Fit(const std::vector<ScanMath::Vector>& points) {
  std::vector<Fits::Vec3> p;
  p.reserve(points.size());
  for (const auto& q : points) p.emplace_back(q[0], q[1], q[2]);
  return Fits::FitSphere(p);
}

// 2 pi R / spacing points a turn at a spacing of 0.0157 mm; 15 undulations.
const modFilters::FilterCoefficients& Coefficients() {
  static const modFilters::FilterCoefficients c = modFilters::ButterworthCoefficients(5000, 15);
  return c;
}

void PerPoint(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Points().size()));
}

void BM_SphereReadScanFile(benchmark::State& state) {
  const std::string& path = ScanFile();
  for (auto _ : state) {
    const auto points = scan::ReadPointFile(path);
    benchmark::DoNotOptimize(points.data());
  }
  PerPoint(state);
}
BENCHMARK(BM_SphereReadScanFile)->Unit(benchmark::kMillisecond);

void BM_SphereFit(benchmark::State& state) {
  for (auto _ : state) {
    const Fits::FitResult fit = Fit(Points());
    benchmark::DoNotOptimize(fit.radius);
  }
  PerPoint(state);
}
BENCHMARK(BM_SphereFit)->Unit(benchmark::kMillisecond);

void BM_SphereFilterRowsAndTexts(benchmark::State& state) {
  const ScanMath::Vector centre{110, 80, 0};
  for (auto _ : state) {
    const auto result = scan::FilterSphereRows(Points(), centre, Counts(), Coefficients());
    benchmark::DoNotOptimize(result.points.data());
  }
  PerPoint(state);
}
BENCHMARK(BM_SphereFilterRowsAndTexts)->Unit(benchmark::kMillisecond);

void BM_SphereWriteFilteredFile(benchmark::State& state) {
  const std::string path = Folder() + "/tmpFltrData.csv";
  for (auto _ : state) {
    scan::PointFile file;
    file.Open(path, scan::PointFile::Mode::kReplace);
    for (const auto& q : Points()) file.WritePoint(q);
    file.Close();
  }
  PerPoint(state);
}
BENCHMARK(BM_SphereWriteFilteredFile)->Unit(benchmark::kMillisecond);

// All of it, as the filter of the sphere scan runs it.
void BM_SpherePostProcessing(benchmark::State& state) {
  const std::string& path = ScanFile();
  const std::string filtered = Folder() + "/tmpFltrData.csv";
  for (auto _ : state) {
    const auto points = scan::ReadPointFile(path);
    const Fits::FitResult fit = Fit(points);
    const ScanMath::Vector centre{fit.centre.x(), fit.centre.y(), fit.centre.z()};
    const auto result = scan::FilterSphereRows(points, centre, Counts(), Coefficients());
    scan::PointFile file;
    file.Open(filtered, scan::PointFile::Mode::kReplace);
    for (const auto& q : result.points) file.WritePoint(q);
    file.Close();
    benchmark::DoNotOptimize(result.posts.data());
  }
  PerPoint(state);
}
BENCHMARK(BM_SpherePostProcessing)->Unit(benchmark::kMillisecond);

}  // namespace
