// Speed of the post-processing of a large cylinder scan in process: 20
// levels of 50,000 points (a million) written to the scan-data file and read
// back, the host's fits the undulation filter asks for (the cylinder through
// all points, a circle on every level), the "BM INTERNAL," texts of the level
// fits, the filter of every level with the "BM " texts of its points, and
// the filtered-data file. BM_WholeFilter runs them one after the other.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "agent/ControllerCommands.h"
#include "geometry/modFilters.h"
#include "scan/LevelScan.h"
#include "scan/PointFiles.h"
#include "geometry/Fits.h"

namespace {

constexpr int kLevels = 20;
constexpr std::size_t kPerLevel = 50000;

// A bore of radius 15 about (10, 80) on Z with three lobes of 5 um and a
// little deterministic roughness, levels 2 mm apart.
const std::vector<ScanMath::Vector>& Scan() {
  static const std::vector<ScanMath::Vector> points = [] {
    std::vector<ScanMath::Vector> p;
    p.reserve(kLevels * kPerLevel);
    for (int level = 0; level < kLevels; ++level) {
      for (std::size_t i = 0; i < kPerLevel; ++i) {
        const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(kPerLevel);
        const double r = 15 + 0.005 * std::cos(3 * a) + 0.0005 * std::sin(977 * a + level);
        p.push_back({10 + r * std::cos(a), 80 + r * std::sin(a), -38 + 2.0 * level});
      }
    }
    return p;
  }();
  return points;
}

std::span<const ScanMath::Vector> Level(int k) { return std::span(Scan()).subspan(k * kPerLevel, kPerLevel); }

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/tracera-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

std::string RawFile() { return Folder() + "/tmpScanData.csv"; }

void WriteRaw() {
  scan::PointFile file;
  file.Open(RawFile(), scan::PointFile::Mode::kReplace);
  for (const ScanMath::Vector& p : Scan()) file.WritePoint(p);
  file.Close();
}

std::vector<Fits::Vec3> AsVectors(std::span<const ScanMath::Vector> points) {
  std::vector<Fits::Vec3> v;
  v.reserve(points.size());
  for (const ScanMath::Vector& p : points) v.emplace_back(p[0], p[1], p[2]);
  return v;
}

void Items(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLevels * kPerLevel);
}

void BM_WriteScanData(benchmark::State& state) {
  for (auto _ : state) WriteRaw();
  Items(state);
}
BENCHMARK(BM_WriteScanData)->Unit(benchmark::kMillisecond);

void BM_ReadScanData(benchmark::State& state) {
  WriteRaw();
  for (auto _ : state) benchmark::DoNotOptimize(scan::ReadPointFile(RawFile()));
  Items(state);
}
BENCHMARK(BM_ReadScanData)->Unit(benchmark::kMillisecond);

// The host's side: "BI" through all points, "BC INTERNAL,V" on each level.
void BM_HostFits(benchmark::State& state) {
  const std::vector<Fits::Vec3> all = AsVectors(Scan());
  for (auto _ : state) {
    const Fits::FitResult axis = Fits::FitCylinder(all, Fits::Vec3::UnitZ());
    for (int k = 0; k < kLevels; ++k) {
      benchmark::DoNotOptimize(Fits::FitCircleAboutAxis(AsVectors(Level(k)), axis.axis));
    }
  }
  Items(state);
}
BENCHMARK(BM_HostFits)->Unit(benchmark::kMillisecond);

void BM_LevelFitTexts(benchmark::State& state) {
  namespace cc = agent::ControllerCommands;
  for (auto _ : state) {
    for (int k = 0; k < kLevels; ++k) {
      std::vector<std::string> batch;
      batch.reserve(kPerLevel + 2);
      batch.emplace_back(cc::kClearBufferInternal);
      for (const ScanMath::Vector& p : Level(k)) batch.push_back(cc::BufferPointInternal(p));
      batch.push_back(cc::FitCircleInternalAbout(std::array<double, 3>{0, 0, 1}));
      benchmark::DoNotOptimize(batch);
    }
  }
  Items(state);
}
BENCHMARK(BM_LevelFitTexts)->Unit(benchmark::kMillisecond);

// The filter of every level as a closed profile, with the "BM " texts.
void BM_FilterLevels(benchmark::State& state) {
  const auto coefficients = modFilters::ButterworthCoefficients(static_cast<double>(kPerLevel), 500);
  const long leadIn = modFilters::LeadInLength(kPerLevel, true);
  for (auto _ : state) {
    for (int k = 0; k < kLevels; ++k) {
      benchmark::DoNotOptimize(
          scan::FilterLevel(Level(k), {10, 80, 0}, {0, 0, 1}, coefficients, true, leadIn));
    }
  }
  Items(state);
}
BENCHMARK(BM_FilterLevels)->Unit(benchmark::kMillisecond);

void BM_WriteFilteredData(benchmark::State& state) {
  for (auto _ : state) {
    scan::PointFile file;
    file.Open(Folder() + "/tmpFltrData.csv", scan::PointFile::Mode::kReplace);
    for (const ScanMath::Vector& p : Scan()) file.WriteTrimmedPoint(p);
    file.Close();
  }
  Items(state);
}
BENCHMARK(BM_WriteFilteredData)->Unit(benchmark::kMillisecond);

// Everything after the passes, one step after the other.
void BM_WholeFilter(benchmark::State& state) {
  namespace cc = agent::ControllerCommands;
  for (auto _ : state) {
    WriteRaw();
    const std::vector<ScanMath::Vector> points = scan::ReadPointFile(RawFile());
    const Fits::FitResult axis = Fits::FitCylinder(AsVectors(points), Fits::Vec3::UnitZ());
    const ScanMath::Vector U{axis.axis.x(), axis.axis.y(), axis.axis.z()};
    const auto coefficients = modFilters::ButterworthCoefficients(static_cast<double>(kPerLevel), 500);
    const long leadIn = modFilters::LeadInLength(kPerLevel, true);
    scan::PointFile filtered;
    filtered.Open(Folder() + "/tmpFltrData.csv", scan::PointFile::Mode::kReplace);
    for (int k = 0; k < kLevels; ++k) {
      const std::span<const ScanMath::Vector> level(points.data() + k * kPerLevel, kPerLevel);
      std::vector<std::string> batch;
      batch.reserve(kPerLevel + 2);
      batch.emplace_back(cc::kClearBufferInternal);
      for (const ScanMath::Vector& p : level) batch.push_back(cc::BufferPointInternal(p));
      batch.push_back(cc::FitCircleInternalAbout(U));
      const Fits::FitResult circle = Fits::FitCircleAboutAxis(AsVectors(level), axis.axis);
      const scan::FilteredLevel out = scan::FilterLevel(
          level, {circle.centre.x(), circle.centre.y(), circle.centre.z()}, U, coefficients, true, leadIn);
      for (const ScanMath::Vector& p : out.points) filtered.WriteTrimmedPoint(p);
      benchmark::DoNotOptimize(out.commands);
    }
    filtered.Close();
  }
  Items(state);
}
BENCHMARK(BM_WholeFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
