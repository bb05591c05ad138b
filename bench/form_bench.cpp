// Speed of form evaluation on large scans: the minimum-zone circle of a
// million points (against the same linearised problem solved as one linear
// programme over all points, the general solution), the minimum-zone plane
// of a million points, the minimum-zone cylinder of 100,000 points, and the
// Gaussian filter and harmonics of a closed profile.
//
// The results are handed to DoNotOptimize as constants: its read-write form
// does not keep a double intact.
//
// Targets: roundness of 1e6 points under 1 s and at most a tenth of the
// general solution; flatness of 1e6 points under 1 s; cylindricity of 1e5
// points under 1 s. The time of one evaluation is the time per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/FormEvaluation.h"
#include "geometry/ProfileFilter.h"

namespace {

using FormEvaluation::Criterion;
using FormEvaluation::Vec3;

// A lobed, noisy bore of diameter 25: n points round one revolution.
std::vector<Vec3> Bore(std::size_t n) {
  std::mt19937_64 rng(1);
  std::normal_distribution<double> g(0.0, 0.0005);
  std::vector<Vec3> pts(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = 2 * M_PI * static_cast<double>(k) / static_cast<double>(n);
    const double r = 12.5 + 0.003 * std::cos(3 * t + 0.4) + 0.001 * std::sin(15 * t) + g(rng);
    pts[k] = Vec3(10 + r * std::cos(t), 20 + r * std::sin(t), 0);
  }
  return pts;
}

// A face of 100 x 100 with waviness and noise, slightly tilted.
std::vector<Vec3> Face(std::size_t n) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> u(0, 100);
  std::normal_distribution<double> g(0.0, 0.0005);
  std::vector<Vec3> pts(n);
  for (Vec3& p : pts) {
    const double x = u(rng), y = u(rng);
    p = Vec3(x, y, 0.001 * x - 0.0005 * y + 0.002 * std::sin(x * 0.3) * std::cos(y * 0.2) + g(rng));
  }
  return pts;
}

// A cylinder of diameter 20 and length 50 scanned in 50 levels.
std::vector<Vec3> Shaft(std::size_t n) {
  std::mt19937_64 rng(3);
  std::normal_distribution<double> g(0.0, 0.0005);
  std::vector<Vec3> pts(n);
  const std::size_t perLevel = n / 50;
  for (std::size_t k = 0; k < n; ++k) {
    const double level = static_cast<double>(k / perLevel), t = 2 * M_PI * static_cast<double>(k % perLevel) / perLevel;
    const double r = 10 + 0.002 * std::cos(2 * t + level * 0.1) + 0.00002 * level + g(rng);
    pts[k] = Vec3(r * std::cos(t) + 0.0001 * level, r * std::sin(t), level);
  }
  return pts;
}

void BM_RoundnessMinimumZone(benchmark::State& state) {
  const auto pts = Bore(static_cast<std::size_t>(state.range(0)));
  double form = 0;
  for (auto _ : state) {
    const auto r = FormEvaluation::EvaluateCircleInPlane(pts, 0, 1, Criterion::MZ);
    if (!r.ok) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.form);
    form = r.form;
  }
  state.counters["form_um"] = form * 1000;
}
BENCHMARK(BM_RoundnessMinimumZone)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The general solution: the same linearised problem, one linear programme
// over every point per step, no candidate sets.
void BM_RoundnessMinimumZoneFullLp(benchmark::State& state) {
  const auto pts = Bore(static_cast<std::size_t>(state.range(0)));
  double form = 0;
  for (auto _ : state) {
    const auto r = FormEvaluation::MinimumZoneCircleByFullLp(pts, 0, 1);
    if (!r.ok) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.form);
    form = r.form;
  }
  state.counters["form_um"] = form * 1000;
}
BENCHMARK(BM_RoundnessMinimumZoneFullLp)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RoundnessAllCriteria(benchmark::State& state) {
  const auto pts = Bore(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    for (Criterion c : {Criterion::LS, Criterion::MZ, Criterion::MI, Criterion::MC})
      benchmark::DoNotOptimize(FormEvaluation::EvaluateCircleInPlane(pts, 0, 1, c).form);
}
BENCHMARK(BM_RoundnessAllCriteria)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FlatnessMinimumZone(benchmark::State& state) {
  const auto pts = Face(static_cast<std::size_t>(state.range(0)));
  double form = 0;
  for (auto _ : state) {
    const auto r = FormEvaluation::EvaluatePlane(pts, Criterion::MZ);
    benchmark::DoNotOptimize(r.form);
    form = r.form;
  }
  state.counters["form_um"] = form * 1000;
}
BENCHMARK(BM_FlatnessMinimumZone)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CylindricityMinimumZone(benchmark::State& state) {
  const auto pts = Shaft(static_cast<std::size_t>(state.range(0)));
  double form = 0;
  for (auto _ : state) {
    const auto r = FormEvaluation::EvaluateCylinder(pts, Vec3::UnitZ(), Criterion::MZ);
    benchmark::DoNotOptimize(r.form);
    form = r.form;
  }
  state.counters["form_um"] = form * 1000;
}
BENCHMARK(BM_CylindricityMinimumZone)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GaussianClosedAndHarmonics(benchmark::State& state) {
  const auto pts = Bore(static_cast<std::size_t>(state.range(0)));
  const auto profile = ProfileFilter::RadialProfile(pts, 0, 1, Vec3(10, 20, 0), 12.5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ProfileFilter::FilterClosed(profile, 50).data());
    benchmark::DoNotOptimize(ProfileFilter::Harmonics(profile, 100).data());
  }
}
BENCHMARK(BM_GaussianClosedAndHarmonics)->Arg(18000)->Unit(benchmark::kMillisecond);

}  // namespace
