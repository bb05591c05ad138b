// Speed of the circle-in-3D scan's post-processing of a million points: the
// outlier test against the fitted circle about its axis (SIG), the radial
// filter that places every point about the fitted axis, low-pass filters
// the radii and moves each point along its radius (UND), and the texts it
// hands on: the "BM " commands posted back and the filtered-data file's
// lines. The host's round trips ("RB -j", "UM j") are not part of it.
#include <benchmark/benchmark.h>

#include <QVariantList>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/ControllerCommands.h"
#include "scan/PointFiles.h"
#include "scan/RadialProfile.h"
#include "scan/ScanWindow.h"
#include "support/LargeTables.h"

namespace {

namespace rp = scan::RadialProfile;
using ScanMath::Vector;

constexpr std::size_t kPoints = 1'000'000;
const Vector kCentre{250, 75, 5};
const Vector kAxis{0, -0.6, 0.8};

// A bore of radius 10 on a tilted face: two lobes, fine noise-like ripple,
// and a burr every 10 000 points.
const std::vector<Vector>& Points() {
  static const std::vector<Vector> points = [] {
    ScanMath::FrameMatrix m{};
    ScanMath::AxisFrame(kAxis, m);
    std::vector<Vector> p(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
      const double a = 2 * M_PI * static_cast<double>(i) / kPoints;
      double r = 10 + 0.004 * std::cos(2 * a) + 0.0005 * std::sin(7919.0 * a);
      if (i % 10000 == 5000) r += 0.05;
      Vector radial{std::cos(a), std::sin(a), 0};
      ScanMath::FromFrame(radial, m, radial);
      p[i] = kCentre;
      ScanMath::VectorAddScaled(p[i], radial, r);
    }
    return p;
  }();
  return points;
}

// SIG: the deviation of every point from the fitted circle and the test.
std::vector<char> Reject(const std::vector<Vector>& points) {
  const rp::SigmaRule rule = rp::ReadSigmaRule("P3");
  std::vector<char> rejected(points.size() + 1, 0);
  for (std::size_t k = points.size(); k >= 1; --k) {
    // A boss: out of the material is outward.
    const double dk = rp::PlaceAbout(points[k - 1], kCentre, kAxis).radius - 10.0;
    if (rp::IsOutlier(rule, dk, 0.003)) rejected[k] = 1;
  }
  return rejected;
}

// UND up to the filtered points.
std::vector<Vector> Filter(const std::vector<Vector>& points) {
  std::vector<rp::AxialPlace> places(points.size());
  std::vector<double> radii(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    places[i] = rp::PlaceAbout(points[i], kCentre, kAxis);
    radii[i] = places[i].radius;
  }
  std::vector<double> filtered(points.size());
  rp::FilterRadii(radii, filtered, static_cast<double>(points.size()), 500, true);
  std::vector<Vector> moved(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) moved[i] = rp::AtRadius(places[i], filtered[i]);
  return moved;
}

void PerPoint(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPoints));
}

void BM_SigOutlierTest(benchmark::State& state) {
  const auto& points = Points();
  for (auto _ : state) benchmark::DoNotOptimize(Reject(points).data());
  PerPoint(state);
}

void BM_UndPlaceAboutAxis(benchmark::State& state) {
  const auto& points = Points();
  std::vector<rp::AxialPlace> places(points.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < points.size(); ++i) places[i] = rp::PlaceAbout(points[i], kCentre, kAxis);
    benchmark::DoNotOptimize(places.data());
  }
  PerPoint(state);
}

void BM_UndLowPassRadii(benchmark::State& state) {
  const auto& points = Points();
  std::vector<double> radii(points.size()), filtered(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) radii[i] = rp::PlaceAbout(points[i], kCentre, kAxis).radius;
  for (auto _ : state) {
    rp::FilterRadii(radii, filtered, static_cast<double>(points.size()), 500, true);
    benchmark::DoNotOptimize(filtered.data());
  }
  PerPoint(state);
}

void BM_UndMoveAlongRadii(benchmark::State& state) {
  const auto& points = Points();
  std::vector<rp::AxialPlace> places(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) places[i] = rp::PlaceAbout(points[i], kCentre, kAxis);
  std::vector<Vector> moved(points.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < points.size(); ++i) moved[i] = rp::AtRadius(places[i], 10.0);
    benchmark::DoNotOptimize(moved.data());
  }
  PerPoint(state);
}

// The "BM " command of every filtered point, as posted back.
void BM_UndPointCommands(benchmark::State& state) {
  const auto& points = Points();
  std::vector<std::string> batch;
  for (auto _ : state) {
    batch.clear();
    batch.reserve(points.size());
    for (const Vector& q : points) batch.push_back(agent::ControllerCommands::BufferPoint(q));
    benchmark::DoNotOptimize(batch.data());
  }
  PerPoint(state);
}

// The filtered-data file's line of every point, written anew from the
// point, and as the scan writes it: from its "BM " command's texts.
void BM_UndFileLinesFromPoints(benchmark::State& state) {
  const auto& points = Points();
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (const Vector& q : points) text += scan::PointLine({q[0], q[1], q[2]});
    benchmark::DoNotOptimize(text.data());
  }
  PerPoint(state);
}

// The filtered-data file's line and the "BM " text of every point, made
// from one set of number texts as the scan makes them, into the host's
// array of texts.
void BM_UndFileLinesAndTexts(benchmark::State& state) {
  const auto& points = Points();
  const std::string path = (std::filesystem::temp_directory_path() / "circle3d_bench_points.csv").string();
  scan::PointFile file;
  for (auto _ : state) {
    file.Open(path, scan::PointFile::Mode::kReplace);
    QVariantList batch;
    support::ReserveLarge(batch, points.size());
    for (const Vector& q : points) batch.append(scan::WritePointAndBufferText(file, {q[0], q[1], q[2]}));
    file.Close();
    benchmark::DoNotOptimize(batch.constData());
  }
  std::filesystem::remove(path);
  PerPoint(state);
}

// Everything together, as the scan runs it with SIG and UND.
void BM_SigAndUndTogether(benchmark::State& state) {
  const auto& points = Points();
  const std::string path = (std::filesystem::temp_directory_path() / "circle3d_bench_points.csv").string();
  scan::PointFile file;
  for (auto _ : state) {
    const std::vector<char> rejected = Reject(points);
    const std::vector<Vector> moved = Filter(points);
    file.Open(path, scan::PointFile::Mode::kReplace);
    QVariantList batch;
    support::ReserveLarge(batch, moved.size());
    for (std::size_t l = 1; l <= moved.size(); ++l) {
      if (rejected[l]) continue;
      const Vector& q = moved[l - 1];
      batch.append(scan::WritePointAndBufferText(file, {q[0], q[1], q[2]}));
    }
    file.Close();
    benchmark::DoNotOptimize(batch.constData());
  }
  std::filesystem::remove(path);
  PerPoint(state);
}

BENCHMARK(BM_SigOutlierTest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndPlaceAboutAxis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndLowPassRadii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndMoveAlongRadii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndPointCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndFileLinesFromPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndFileLinesAndTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SigAndUndTogether)->Unit(benchmark::kMillisecond);

}  // namespace
