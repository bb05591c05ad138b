// The figures tracera prints after a scan: the least-squares circle of a
// circle scan's points and the polar plot drawn from them, at the point
// counts a circle scan produces (one point a degree up to ten a degree), and
// the whole measurement of a cylinder scan of three levels (axial fit, levels,
// a circle per level).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include <random>

#include "apps/reports/CircleReport.h"
#include "apps/reports/CylinderReport.h"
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
  data.style.title = "bench";
  data.raw = apps::PolarDeviations(pts, 0, 1, centre, fit.radius);
  data.filtered = data.raw;
  QTemporaryDir dir;
  const QString path = dir.filePath("plot.png");
  for (auto _ : state) benchmark::DoNotOptimize(apps::WritePolarPlot(path, data));
}
BENCHMARK(BM_PolarPlotPng)->Arg(360)->Arg(3600)->Unit(benchmark::kMillisecond);

// Three levels of the scene's bore cylinder, n points each, with noise.
apps::ReportContext CylinderRun(int n) {
  std::mt19937 random(2);
  std::normal_distribution<double> noise(0, 0.0005);
  apps::ReportContext c;
  c.className = "ScanCylinder";
  c.instruction = "INT,PA,1,3,10,80,-35,0,0,1,30,30,0";
  c.scene = sim::DefaultScene();
  c.rawFile = "tmpScanData.csv";  // the points are handed over in memory
  for (int level = 0; level < 3; ++level)
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      const double r = 15 + noise(random);
      c.raw.points.push_back({10 + r * std::cos(a), 80 + r * std::sin(a), -35 + 15.0 * level});
    }
  return c;
}

void BM_CylinderReport(benchmark::State& state) {
  const apps::ReportContext c = CylinderRun(int(state.range(0)));
  for (auto _ : state) {
    apps::CylinderReport report;
    report.Measure(c);
    benchmark::DoNotOptimize(report.ResultLines());
  }
  state.SetItemsProcessed(state.iterations() * 3 * state.range(0));
}
BENCHMARK(BM_CylinderReport)->Arg(360)->Arg(3600)->Unit(benchmark::kMillisecond);

}  // namespace
