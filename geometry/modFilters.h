// The second-order Butterworth low-pass that smooths scan profiles: the
// radial distances of a circle, cylinder or cone level or sphere row, or the
// deviations of a line's points from their fitted line.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace modFilters {

// The recursion y(i) = c0 x(i-2) + c1 x(i-1) + c2 x(i) - c3 y(i-2) - c4 y(i-1).
struct FilterCoefficients {
  double c0 = 0;  // the input two samples back
  double c1 = 0;  // the input one sample back
  double c2 = 0;  // the current input
  double c3 = 0;  // the output two samples back
  double c4 = 0;  // the output one sample back
};

// The filter with cutoff undulations per revolution for sampleRate samples
// per revolution: the analogue Butterworth low-pass through the bilinear
// transform with prewarping, K = tan(pi * cutoff / sampleRate), gain 1 at
// zero frequency. Error 11 for a sampleRate of 0; error 5 unless
// 0 < cutoff / sampleRate < 1/2, outside of which the recursion is no
// low-pass: it either ignores its input or grows without bound.
FilterCoefficients ButterworthCoefficients(double sampleRate, double cutoff);

// The number of extra samples a closed profile of n samples runs through
// before its first one, so that the filter has settled by then: 0.1 * n
// rounded to the nearest whole number, halves to the even one. 0 for an
// open profile.
long LeadInLength(std::size_t n, bool closed);

// Lets a long run hand control to the window every `every` samples (after
// samples every, 2 * every, ...). An empty call or every = 0 never yields.
struct SampleYield {
  std::size_t every = 0;
  std::function<void()> call;
};

// Filters the profile x(1..N) into y(1..N) in one forward pass (the output
// lags by the filter's phase delay). Before x(1) the filter runs through a
// lead-in of leadIn + 4 samples, starting at rest on the first of them: the
// last leadIn + 4 samples of the profile when it is closed (a full turn), else
// x(1) repeated. y has the size of x and may be x itself. Error 9 when the
// sizes differ, the profile is empty, or a closed profile has fewer than
// leadIn + 4 samples.
void RunLowPassFilter(const FilterCoefficients& c, std::span<const double> x, std::span<double> y,
                      bool closed, long leadIn, const SampleYield& yield = {});
// The same with the lead-in of LeadInLength(x.size(), closed).
void RunLowPassFilter(const FilterCoefficients& c, std::span<const double> x, std::span<double> y,
                      bool closed, const SampleYield& yield = {});

}  // namespace modFilters
