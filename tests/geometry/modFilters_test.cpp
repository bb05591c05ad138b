#include "geometry/modFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "support/RuntimeError.h"
#include "common/ErrorNumber.h"

namespace {

using modFilters::FilterCoefficients;

using testing_support::ErrorNumberOf;

// A radial profile with some form: a few undulations and a step.
std::vector<double> Profile(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    x[i] = 25 + 0.01 * std::sin(3 * t) + 0.004 * std::cos(17 * t) + (i > n / 2 ? 0.002 : 0.0);
  }
  return x;
}

std::vector<double> Filtered(const FilterCoefficients& c, const std::vector<double>& x, bool closed) {
  std::vector<double> y(x.size());
  modFilters::RunLowPassFilter(c, x, y, closed);
  return y;
}

// --- Design ------------------------------------------------------------

TEST(ButterworthCoefficients, QuarterOfTheSampleRateIsTheKEqualsOneRecord) {
  for (auto [rate, cutoff] : std::vector<std::pair<double, double>>{{4, 1}, {360, 90}, {100, 25}}) {
    const FilterCoefficients c = modFilters::ButterworthCoefficients(rate, cutoff);
    const double n = 2 + std::sqrt(2.0);
    EXPECT_NEAR(1 / n, c.c0, 1e-12);
    EXPECT_NEAR(2 / n, c.c1, 1e-12);
    EXPECT_NEAR(1 / n, c.c2, 1e-12);
    EXPECT_NEAR((2 - std::sqrt(2.0)) / n, c.c3, 1e-12);
    EXPECT_NEAR(0, c.c4, 1e-12);
    EXPECT_NEAR(0.2929, c.c0, 5e-5);
    EXPECT_NEAR(0.5858, c.c1, 5e-5);
    EXPECT_NEAR(0.1716, c.c3, 5e-5);
  }
}

TEST(ButterworthCoefficients, UnitGainAtZeroFrequencyAndStablePoles) {
  for (auto [rate, cutoff] :
       std::vector<std::pair<double, double>>{{360, 15}, {360, 1}, {100, 49}, {36, 0.5}, {2, 0.3}}) {
    const FilterCoefficients c = modFilters::ButterworthCoefficients(rate, cutoff);
    EXPECT_NEAR(1 + c.c3 + c.c4, c.c0 + c.c1 + c.c2, 1e-12) << rate << " " << cutoff;
    // Poles of z^2 + c4 z + c3 inside the unit circle.
    EXPECT_LT(std::fabs(c.c3), 1);
    EXPECT_LT(std::fabs(c.c4), 1 + c.c3);
  }
}

TEST(ButterworthCoefficients, RefusesCutoffsOutsideTheLowPassRange) {
  struct Case {
    double rate, cutoff;
    long error;
  } const cases[] = {
      {0, 10, support::kDivisionByZero},  {0, 0, support::kDivisionByZero},
      {360, 180, support::kInvalidCall},  {360, 200, support::kInvalidCall},
      {360, 0, support::kInvalidCall},    {360, -5, support::kInvalidCall},
      {-360, 5, support::kInvalidCall},   {360, std::nan(""), support::kInvalidCall},
      {360, 179.9, 0},                    {-360, -5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error, ErrorNumberOf([&] { modFilters::ButterworthCoefficients(c.rate, c.cutoff); }))
        << c.rate << " " << c.cutoff;
  }
}

// --- Lead-in -------------------------------------------------------------

TEST(RunLowPassFilter, LeadInLengthsOfClosedProfiles) {
  struct Case {
    std::size_t n;
    bool closed;
    long m;
  } const cases[] = {
      {30, true, 3},  {25, true, 2},  {35, true, 4},   {15, true, 2},   {45, true, 4},
      {4, true, 0},   {5, true, 0},   {1000, true, 100}, {30, false, 0}, {1000, false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.m, modFilters::LeadInLength(c.n, c.closed)) << c.n;
}

// The output before sample k can only depend on the samples the lead-in
// reads and on the samples before k; a closed profile of 30 samples reads
// x(24) to x(30) before x(1).
TEST(RunLowPassFilter, ClosedLeadInIsTheEndOfTheProfile) {
  const auto c = modFilters::ButterworthCoefficients(30, 4);
  const std::vector<double> x = Profile(30);
  const std::vector<double> y = Filtered(c, x, true);

  std::vector<double> before23 = x;
  before23[22] += 1;  // x(23), just before the lead-in
  const std::vector<double> y23 = Filtered(c, before23, true);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(y[i], y23[i]) << "y(" << i + 1 << ")";
  EXPECT_NE(y[22], y23[22]);

  std::vector<double> first = x;
  first[23] += 1;  // x(24), the first lead-in sample
  EXPECT_NE(y[0], Filtered(c, first, true)[0]);
}

TEST(RunLowPassFilter, OpenLeadInRepeatsTheFirstSample) {
  const auto c = modFilters::ButterworthCoefficients(36, 5);
  const std::vector<double> x = Profile(50);
  const std::vector<double> y = Filtered(c, x, false);
  // Settled on x(1), the filter passes it unchanged.
  EXPECT_NEAR(x[0], y[0], 1e-12);

  // Nothing after x(k) reaches y(k).
  std::vector<double> changedEnd = x;
  changedEnd.back() += 1;
  const std::vector<double> y2 = Filtered(c, changedEnd, false);
  for (std::size_t i = 0; i + 1 < x.size(); ++i) EXPECT_EQ(y[i], y2[i]);

  // A closed run of the same samples starts from the end of the profile.
  EXPECT_GT(std::fabs(Filtered(c, x, true)[0] - y[0]), 1e-4);
}

// The recursion written out over x(-m-3) .. x(N), as a second opinion on the
// indexing of the lead-in.
std::vector<double> ReferenceRun(const FilterCoefficients& c, const std::vector<double>& x, bool closed, long m) {
  const long n = static_cast<long>(x.size());
  const long first = -m - 3;
  std::vector<double> xe(static_cast<std::size_t>(n - first + 1)), ye(xe.size());
  auto X = [&](long i) -> double& { return xe[static_cast<std::size_t>(i - first)]; };
  auto Y = [&](long i) -> double& { return ye[static_cast<std::size_t>(i - first)]; };
  for (long i = first; i <= 0; ++i) X(i) = closed ? x[static_cast<std::size_t>(n + i - 1)] : x[0];
  for (long i = 1; i <= n; ++i) X(i) = x[static_cast<std::size_t>(i - 1)];
  // At rest on x(-m-3): the samples and outputs before it all equal it.
  const double rest = X(first);
  auto Xr = [&](long i) { return i < first ? rest : X(i); };
  auto Yr = [&](long i) { return i < first ? rest : Y(i); };
  Y(first) = rest;
  for (long i = first + 1; i <= n; ++i) {
    Y(i) = c.c0 * Xr(i - 2) + c.c1 * Xr(i - 1) + c.c2 * X(i) - c.c3 * Yr(i - 2) - c.c4 * Yr(i - 1);
  }
  return std::vector<double>(ye.end() - n, ye.end());
}

TEST(RunLowPassFilter, MatchesTheRecursionOverTheLeadIn) {
  const auto c = modFilters::ButterworthCoefficients(100, 12);
  for (std::size_t n : {4u, 5u, 25u, 30u, 35u, 101u}) {
    const std::vector<double> x = Profile(n);
    for (bool closed : {false, true}) {
      EXPECT_EQ(ReferenceRun(c, x, closed, modFilters::LeadInLength(n, closed)), Filtered(c, x, closed))
          << n << (closed ? " closed" : " open");
    }
  }
  // A lead-in chosen by the caller (a later level of a cylinder takes the
  // first level's).
  const std::vector<double> x = Profile(40);
  std::vector<double> y(x.size());
  modFilters::RunLowPassFilter(c, x, y, true, 9);
  EXPECT_EQ(ReferenceRun(c, x, true, 9), y);
}

// The amplitude of the k-th harmonic of a closed profile.
double Harmonic(const std::vector<double>& v, int k) {
  double a = 0, b = 0;
  const double n = static_cast<double>(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double t = 2 * std::numbers::pi * k * static_cast<double>(i) / n;
    a += v[i] * std::cos(t);
    b += v[i] * std::sin(t);
  }
  return 2 * std::hypot(a, b) / n;
}

// A dense bore profile: 720,000 radii (a point every 0.0005 degrees) of three
// lobes and probing noise, filtered at 15 undulations. The filter's time
// constant is then thousands of samples, longer than the lead-in: a start
// that is not at rest leaves a bias on the whole profile, a larger diameter
// and form at every low harmonic that the part does not have.
TEST(RunLowPassFilter, DenseProfileKeepsItsSizeAndLowHarmonics) {
  const std::size_t n = 720000;
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 0.0005);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    x[i] = 12.5 + 0.005 * std::cos(3 * t) + noise(random);
  }
  const auto c = modFilters::ButterworthCoefficients(static_cast<double>(n), 15);
  const std::vector<double> y = Filtered(c, x, true);
  std::vector<double> change(n);
  double meanChange = 0;
  for (std::size_t i = 0; i < n; ++i) {
    change[i] = y[i] - x[i];
    meanChange += change[i] / static_cast<double>(n);
  }
  // Micrometres: the noise alone moves the mean by about 0.0006 um.
  EXPECT_LT(std::fabs(meanChange) * 1000, 0.002);
  for (int k : {1, 2, 8}) EXPECT_LT(Harmonic(change, k) * 1000, 0.005) << "harmonic " << k;
}

TEST(RunLowPassFilter, ConstantProfilePassesUnchanged) {
  for (bool closed : {false, true}) {
    for (std::size_t n : {4u, 30u, 1000u}) {
      const auto c = modFilters::ButterworthCoefficients(static_cast<double>(n), 0.07 * static_cast<double>(n));
      const std::vector<double> x(n, 12.5);
      for (double v : Filtered(c, x, closed)) EXPECT_NEAR(12.5, v, 1e-12);
    }
  }
}

// Amplitude of y over its last revolution relative to that of the input
// sine of `undulations` per revolution.
double SteadyGain(double undulations, double cutoff) {
  const std::size_t perRev = 360;
  const std::size_t n = 6 * perRev;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 10 + std::sin(2 * std::numbers::pi * undulations * static_cast<double>(i) / static_cast<double>(perRev));
  }
  const auto c = modFilters::ButterworthCoefficients(static_cast<double>(perRev), cutoff);
  const std::vector<double> y = Filtered(c, x, true);
  double peak = 0;
  for (std::size_t i = n - perRev; i < n; ++i) peak = std::max(peak, std::fabs(y[i] - 10));
  return peak;
}

TEST(RunLowPassFilter, KeepsUndulationsBelowTheCutoffAndDampsThoseAbove) {
  // Butterworth: |H| = 1 / sqrt(1 + (f / fc)^4), near enough after prewarping
  // for cutoffs well below half the sampling rate.
  EXPECT_NEAR(1 / std::sqrt(1 + std::pow(5.0 / 15.0, 4)), SteadyGain(5, 15), 0.01);
  EXPECT_NEAR(std::sqrt(0.5), SteadyGain(15, 15), 0.01);
  EXPECT_LT(SteadyGain(60, 15), 0.07);
  EXPECT_LT(SteadyGain(150, 15), 0.01);
}

TEST(RunLowPassFilter, InPlaceGivesTheSameAsIntoAnotherArray) {
  const auto c = modFilters::ButterworthCoefficients(50, 6);
  for (bool closed : {false, true}) {
    std::vector<double> x = Profile(77);
    const std::vector<double> expected = Filtered(c, x, closed);
    modFilters::RunLowPassFilter(c, x, x, closed);
    EXPECT_EQ(expected, x);
  }
}

TEST(RunLowPassFilter, YieldsEveryNSamplesWithoutChangingTheResult) {
  const auto c = modFilters::ButterworthCoefficients(360, 20);
  const std::vector<double> x = Profile(250);
  std::vector<double> y(x.size());
  std::vector<double> seenAt;
  std::size_t calls = 0;
  modFilters::RunLowPassFilter(c, x, y, true, {100, [&] {
                                                  ++calls;
                                                  // The samples so far are written when the window gets control.
                                                  seenAt.push_back(y[calls * 100 - 1]);
                                                }});
  EXPECT_EQ(2u, calls);
  EXPECT_EQ(Filtered(c, x, true), y);
  EXPECT_EQ(y[99], seenAt[0]);
  EXPECT_EQ(y[199], seenAt[1]);

  calls = 0;
  modFilters::RunLowPassFilter(c, x, y, false, {0, [&] { ++calls; }});
  EXPECT_EQ(0u, calls);
}

TEST(RunLowPassFilter, ProfilesTooShortOrMismatchedFail) {
  const auto c = modFilters::ButterworthCoefficients(360, 20);
  const std::vector<double> three = Profile(3);
  std::vector<double> y3(3), y4(4);
  EXPECT_EQ(support::kSubscriptOutOfRange, ErrorNumberOf([&] { modFilters::RunLowPassFilter(c, three, y3, true); }));
  EXPECT_EQ(0, ErrorNumberOf([&] { modFilters::RunLowPassFilter(c, three, y3, false); }));
  EXPECT_EQ(support::kSubscriptOutOfRange, ErrorNumberOf([&] { modFilters::RunLowPassFilter(c, three, y4, false); }));

  const std::vector<double> empty;
  std::vector<double> yEmpty;
  EXPECT_EQ(support::kSubscriptOutOfRange,
            ErrorNumberOf([&] { modFilters::RunLowPassFilter(c, empty, yEmpty, false); }));

  // A level shorter than the lead-in it was given needs m + 4 samples.
  const std::vector<double> ten = Profile(10);
  std::vector<double> y10(10);
  EXPECT_EQ(support::kSubscriptOutOfRange, ErrorNumberOf([&] { modFilters::RunLowPassFilter(c, ten, y10, true, 7); }));
  EXPECT_EQ(0, ErrorNumberOf([&] { modFilters::RunLowPassFilter(c, ten, y10, true, 6); }));
  EXPECT_EQ(support::kInvalidCall, ErrorNumberOf([&] { modFilters::RunLowPassFilter(c, ten, y10, false, -1); }));
}

}  // namespace
