// The virtual machine has to keep up with the agent: a pass of a million
// points and a least-squares fit of a million points, each well under a
// second.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <random>

#include "sim/Controller.h"
#include "geometry/Fits.h"

namespace {

using sim::Controller;
using sim::Vec3;

sim::SimConfig Scene() { return sim::DefaultScene(); }

void Run(Controller& m, const QString& text) {
  const sim::CommandOutcome out = m.Execute(text);
  if (out.status != sim::kOk) {
    std::fprintf(stderr, "%s\n", qPrintable(out.message));
    std::abort();
  }
}

// A full circle of the bore (path radius 11.8) paced at 2 pi 11.8 / 10^6.
void BM_CircularPassMillionPoints(benchmark::State& state) {
  Controller m(Scene());
  const QString setUp = QString("AS S,I%1,USER").arg(2 * M_PI * 11.8 / 1e6, 0, 'g', 17);
  for (auto _ : state) {
    Run(m, "BF");
    Run(m, "CB");
    Run(m, "WM X21.8,Y20,Z0");
    Run(m, setUp);
    Run(m, "CQ XY,10,20,11.8,0,360");
    Run(m, "RN 0");
    benchmark::DoNotOptimize(m.Common().s9.data());
  }
  state.counters["points"] = m.Common().s7;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.Common().s7));
}
BENCHMARK(BM_CircularPassMillionPoints)->Unit(benchmark::kMillisecond);

// The same turn paced by angle about the centre.
void BM_PolarPacedPassMillionPoints(benchmark::State& state) {
  Controller m(Scene());
  for (auto _ : state) {
    Run(m, "BF");
    Run(m, "CB");
    Run(m, "WM X21.8,Y20,Z0");
    Run(m, "AS P,C10,20,I0.00036,USER");
    Run(m, "CQ XY,10,20,11.8,0,360");
    Run(m, "RN 0");
  }
  state.counters["points"] = m.Common().s7;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.Common().s7));
}
BENCHMARK(BM_PolarPacedPassMillionPoints)->Unit(benchmark::kMillisecond);

// A tracked turn of the bore: the probe follows the real surface step by step.
void BM_TrackedPassMillionPoints(benchmark::State& state) {
  Controller m(Scene());
  const QString setUp = QString("AS S,I%1,USER").arg(2 * M_PI * 11.8 / 1e6, 0, 'g', 17);
  for (auto _ : state) {
    Run(m, "BF");
    Run(m, "CB");
    Run(m, "VM 22.5,20,0,-1,0,0");
    Run(m, "AK 1,0,0");
    Run(m, setUp);
    Run(m, "TM +Y,XY");
    Run(m, "RN 0");
    Run(m, "AD");
  }
  state.counters["points"] = static_cast<double>(m.Common().s9.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.Common().s9.size()));
}
BENCHMARK(BM_TrackedPassMillionPoints)->Unit(benchmark::kMillisecond);

// The scene's cylinder bore (radius 15 about (10, 80), z from -40 to 0)
// scanned on `levels` circle passes from z = -35 to -5, about 190 points a
// level: every pass's points join the buffer the host's fits read, so the
// buffer grows by a level at a time. Its cost per point must not grow with
// the levels already held.
void BM_CylinderLevels(benchmark::State& state) {
  const int levels = static_cast<int>(state.range(0));
  Controller m(Scene());
  std::int64_t points = 0;
  for (auto _ : state) {
    Run(m, "CB");
    points = 0;
    for (int i = 0; i < levels; ++i) {
      const double z = -35 + 30.0 * i / (levels - 1);
      Run(m, QString("WM X24,Y80,Z%1").arg(z, 0, 'g', 17));
      Run(m, "AS S,I0.46,USER");
      Run(m, "CQ XY,10,80,14,0,360");
      Run(m, "RN 0");
      Run(m, "BF");
      points += static_cast<std::int64_t>(m.Common().s7);
    }
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_CylinderLevels)->Arg(100)->Arg(300)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

// The scene's face (z = 0) scanned in `lines` straight passes 36 long and
// 0.5 apart across, a point every 0.5: the plane scan's buffer grows a line
// at a time.
void BM_PlaneLines(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  Controller m(Scene());
  std::int64_t points = 0;
  for (auto _ : state) {
    Run(m, "CB");
    points = 0;
    for (int i = 0; i < lines; ++i) {
      const double y = 62 + 36.0 * i / (lines - 1);
      const QString yText = QString::number(y, 'g', 17);
      Run(m, "WM X142,Y" + yText + ",Z0.7");
      Run(m, "AS S,I0.5,USER");
      Run(m, "AM X178,Y" + yText + ",Z0.7");
      Run(m, "RN 0");
      Run(m, "BF");
      points += static_cast<std::int64_t>(m.Common().s7);
    }
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_PlaneLines)->Arg(300)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

std::vector<Vec3> NoisyCylinder(size_t n, double slope) {
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0, 0.002);
  std::vector<Vec3> points;
  points.reserve(n);
  const Vec3 axis = Vec3(0.05, -0.03, 1).normalized();
  const Vec3 u = axis.cross(Vec3::UnitX()).normalized(), v = axis.cross(u);
  for (size_t i = 0; i < n; ++i) {
    const double h = 20.0 * (i % 1000) / 1000, t = 2 * M_PI * static_cast<double>(i) / 997.0;
    points.push_back(Vec3(1, 2, 3) + h * axis + (15 + slope * h + noise(rng)) * (std::cos(t) * u + std::sin(t) * v));
  }
  return points;
}

void BM_FitCircleMillionPoints(benchmark::State& state) {
  const auto points = NoisyCylinder(1000000, 0);
  for (auto _ : state) benchmark::DoNotOptimize(Fits::FitCircleAboutAxis(points, Vec3(0.05, -0.03, 1)));
}
BENCHMARK(BM_FitCircleMillionPoints)->Unit(benchmark::kMillisecond);

void BM_FitCylinderMillionPoints(benchmark::State& state) {
  const auto points = NoisyCylinder(1000000, 0);
  for (auto _ : state) benchmark::DoNotOptimize(Fits::FitCylinder(points, Vec3::UnitZ()));
}
BENCHMARK(BM_FitCylinderMillionPoints)->Unit(benchmark::kMillisecond);

void BM_FitConeMillionPoints(benchmark::State& state) {
  const auto points = NoisyCylinder(1000000, -0.25);
  for (auto _ : state) benchmark::DoNotOptimize(Fits::FitCone(points, Vec3::UnitZ()));
}
BENCHMARK(BM_FitConeMillionPoints)->Unit(benchmark::kMillisecond);

void BM_FitSphereMillionPoints(benchmark::State& state) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise(0, 0.002);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<Vec3> points;
  while (points.size() < 1000000) {
    Vec3 d(unit(rng), unit(rng), unit(rng));
    if (d.norm() < 1e-3 || d.norm() > 1) continue;
    points.push_back(Vec3(110, 80, 0) + (12.5 + noise(rng)) * d.normalized());
  }
  for (auto _ : state) benchmark::DoNotOptimize(Fits::FitSphere(points));
}
BENCHMARK(BM_FitSphereMillionPoints)->Unit(benchmark::kMillisecond);

void BM_FitLineMillionPoints(benchmark::State& state) {
  std::vector<Vec3> points;
  for (int i = 0; i < 1000000; ++i) points.push_back(Vec3(0.001 * i, 0.0005 * i + 1e-4 * std::sin(i), 0));
  for (auto _ : state) benchmark::DoNotOptimize(Fits::FitLine(points));
}
BENCHMARK(BM_FitLineMillionPoints)->Unit(benchmark::kMillisecond);

}  // namespace
