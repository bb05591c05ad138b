// The figures tracera prints after a circle scan: the least-squares circle of
// a scan's points and the polar plot drawn from them, at the point counts a
// circle scan produces (one point a degree up to ten a degree).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <random>

#include "apps/reports/CircleReport.h"
#include "geometry/Fits.h"

namespace {

std::vector<apps::Point3> LobedBore(int n) {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0, 0.0005);
  std::vector<apps::Point3> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    const double r = 12.5 + 0.005 * std::cos(3 * a) + noise(random);
    pts.push_back({10 + r * std::cos(a), 20 + r * std::sin(a), 0});
  }
  return pts;
}

void BM_FitCircle(benchmark::State& state) {
  const auto pts = apps::ToVectors(LobedBore(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(Fits::FitCircleInPlane(pts, 0, 1));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FitCircle)->Arg(360)->Arg(3600);

void BM_PolarPlotPng(benchmark::State& state) {
  int argc = 1;
  char name[] = "report_bench";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  const auto pts = LobedBore(int(state.range(0)));
  const auto fit = Fits::FitCircleInPlane(apps::ToVectors(pts), 0, 1);
  const double centre[2] = {fit.centre.x(), fit.centre.y()};
  apps::PolarPlotData data;
  data.title = "bench";
  data.raw = apps::PolarDeviations(pts, 0, 1, centre, fit.radius);
  data.filtered = data.raw;
  QTemporaryDir dir;
  const QString path = dir.filePath("plot.png");
  for (auto _ : state) benchmark::DoNotOptimize(apps::WritePolarPlot(path, data));
}
BENCHMARK(BM_PolarPlotPng)->Arg(360)->Arg(3600)->Unit(benchmark::kMillisecond);

}  // namespace
