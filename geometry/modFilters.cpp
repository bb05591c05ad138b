#include "geometry/modFilters.h"

#include <algorithm>
#include <cmath>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace modFilters {

namespace {

constexpr const char* kRunSource = "modFilters.RunLowPassFilter";

// The recursion's memory: the last two inputs and outputs.
struct FilterState {
  double x2, x1, y2, y1;

  // One step of the recursion, in the order of its terms, so that the
  // output one sample back (the only term that waits for the step before)
  // comes last.
  double Step(const FilterCoefficients& c, double x) {
    const double y = c.c0 * x2 + c.c1 * x1 + c.c2 * x - c.c3 * y2 - c.c4 * y1;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

FilterCoefficients ButterworthCoefficients(double sampleRate, double cutoff) {
  constexpr const char* kSource = "modFilters.ButterworthCoefficients";
  const double pi = 4.0 * std::atan(1.0);
  const double sqrt2 = std::sqrt(2.0);
  if (sampleRate == 0.0) support::Raise(support::kDivisionByZero, kSource);
  // At half the sampling rate and beyond, K = tan(...) is infinite or
  // negative and the recursion's poles leave the unit circle: the "filtered"
  // profile would run away and be posted to the machine as measured points.
  // At 0 the recursion only extrapolates its start values.
  const double ratio = cutoff / sampleRate;
  if (!(ratio > 0.0 && ratio < 0.5)) {
    support::Raise(support::kInvalidCall, kSource,
                   "The filter cutoff must lie between 0 and half the sampling rate");
  }
  const double k = std::tan(cutoff * 2.0 * pi / (sampleRate * 2.0));
  const double kk = k * k;
  const double n = 1.0 + sqrt2 * k + kk;
  FilterCoefficients c;
  c.c0 = kk / n;
  c.c1 = 2.0 * kk / n;
  c.c2 = kk / n;
  c.c3 = (1.0 - sqrt2 * k + kk) / n;
  c.c4 = (2.0 * kk - 2.0) / n;
  return c;
}

long LeadInLength(std::size_t n, bool closed) {
  if (!closed) return 0;
  return static_cast<long>(support::RoundHalfEven(0.1 * static_cast<double>(n)));
}

void RunLowPassFilter(const FilterCoefficients& coefficients, std::span<const double> x,
                      std::span<double> y, bool closed, long leadIn, const SampleYield& yield) {
  // A local copy: y cannot alias it, so the coefficients stay in registers
  // while y is written.
  const FilterCoefficients c = coefficients;
  const std::size_t n = x.size();
  if (y.size() != n || n == 0) support::Raise(support::kSubscriptOutOfRange, kRunSource);
  if (leadIn < 0) support::Raise(support::kInvalidCall, kRunSource);
  const std::size_t leadCount = static_cast<std::size_t>(leadIn) + 4;
  // A closed profile takes its lead-in from its own end: x(N - leadIn - 3)
  // to x(N).
  if (closed && n < leadCount) support::Raise(support::kSubscriptOutOfRange, kRunSource);
  auto lead = [&](std::size_t k) { return closed ? x[n - leadCount + k] : x[0]; };

  // The filter starts at rest on the first lead-in sample, as if it had
  // seen that value for ever; the rest of the lead-in settles it before
  // x(1), and its outputs are dropped. Starting the output as copies of the
  // first two samples instead would turn their noise difference into a slope
  // that the recursion carries for about sampleRate / (2 pi cutoff) samples,
  // longer than the lead-in on a dense scan: a bias of the filtered profile.
  // The lead-in is read before y is written, so y may be x.
  FilterState s{lead(0), lead(0), lead(0), lead(0)};
  for (std::size_t k = 1; k < leadCount; ++k) s.Step(c, lead(k));

  const std::size_t every = yield.call && yield.every > 0 ? yield.every : n;
  for (std::size_t begin = 0; begin < n;) {
    const std::size_t end = std::min(n, begin + every);
    for (std::size_t i = begin; i < end; ++i) y[i] = s.Step(c, x[i]);
    begin = end;
    if (end % every == 0 && yield.call && yield.every > 0) yield.call();
  }
}

void RunLowPassFilter(const FilterCoefficients& c, std::span<const double> x, std::span<double> y,
                      bool closed, const SampleYield& yield) {
  RunLowPassFilter(c, x, y, closed, LeadInLength(x.size(), closed), yield);
}

}  // namespace modFilters
