/*
 * Each closed-profile routine first sorts the points by angle into a Sorted record with periodic
 * trapezoid weights, which then feeds the Fourier sums. Harmonics reports those coefficients
 * directly. FilterClosed scales each harmonic by the Gaussian transmission and resums the series
 * at every input angle. FilterOpen instead convolves the x-sorted profile with the truncated
 * Gaussian over a sliding window, normalising by the weights actually present. Outputs are written
 * back in the caller's point order.
 */
#include "geometry/ProfileFilter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ProfileFilter {
namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// The profile sorted by angle in [0, 2 pi), with each point's trapezoid
// weight: half the angle to its two neighbours (periodic), summing to 2 pi.
struct Sorted {
  std::vector<double> angle, value, weight;
};

Sorted SortByAngle(const ClosedProfile& p) {
  // Mismatched vectors are cut to the shorter length.
  const std::size_t n = std::min(p.angle.size(), p.deviation.size());
  std::vector<std::size_t> order(n);
  std::vector<double> a(n);
  for (std::size_t k = 0; k < n; ++k) {
    // fmod keeps the sign of its argument, so negative angles need the extra shift: -pi/2 becomes
    // 3pi/2.
    a[k] = std::fmod(p.angle[k], kTwoPi);
    if (a[k] < 0) a[k] += kTwoPi;
  }
  std::iota(order.begin(), order.end(), 0);
  // A stable sort keeps repeated angles in input order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return a[x] < a[y]; });
  Sorted s;
  s.angle.resize(n);
  s.value.resize(n);
  s.weight.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    s.angle[k] = a[order[k]];
    s.value[k] = p.deviation[order[k]];
  }
  for (std::size_t k = 0; k < n; ++k) {
    // The neighbours wrap around the revolution: for angles 0, pi/2, pi and 3pi/2, point 0 sees
    // prev = -pi/2 and next = pi/2, giving weight pi/2, and the four weights sum to 2 pi.
    const double prev = k == 0 ? s.angle[n - 1] - kTwoPi : s.angle[k - 1];
    const double next = k + 1 == n ? s.angle[0] + kTwoPi : s.angle[k + 1];
    s.weight[k] = 0.5 * (next - prev);
  }
  if (n == 1) s.weight[0] = kTwoPi;
  return s;
}

// Fourier coefficients a_k, b_k for k = 0..K of the sorted profile
// (a_0 the mean), by cos and sin recurrences per point.
void Coefficients(const Sorted& s, int K, std::vector<double>& a, std::vector<double>& b) {
  a.assign(static_cast<std::size_t>(K) + 1, 0.0);
  b.assign(static_cast<std::size_t>(K) + 1, 0.0);
  for (std::size_t i = 0; i < s.angle.size(); ++i) {
    const double c1 = std::cos(s.angle[i]), s1 = std::sin(s.angle[i]);
    const double w = s.value[i] * s.weight[i];
    // The angle-addition formulas advance cos k theta and sin k theta from order k to k + 1, so
    // each point needs only one cos and one sin call.
    double ck = 1.0, sk = 0.0;
    a[0] += w;
    for (int k = 1; k <= K; ++k) {
      const double c = ck * c1 - sk * s1;
      sk = sk * c1 + ck * s1;
      ck = c;
      a[static_cast<std::size_t>(k)] += w * ck;
      b[static_cast<std::size_t>(k)] += w * sk;
    }
  }
  // These divisions turn the weighted sums into the trapezoid integrals (1 / 2 pi) and (1 / pi) of
  // r cos k theta and r sin k theta.
  a[0] /= kTwoPi;
  for (int k = 1; k <= K; ++k) {
    a[static_cast<std::size_t>(k)] /= M_PI;
    b[static_cast<std::size_t>(k)] /= M_PI;
  }
}

}  // namespace

double GaussianTransmission(double frequency, double cutoff) {
  // At frequency == cutoff, q = alpha and exp(-pi alpha^2) = exp(-ln 2) = 0.5.
  const double q = kAlpha * frequency / cutoff;
  return std::exp(-M_PI * q * q);
}

ClosedProfile RadialProfile(const std::vector<Eigen::Vector3d>& points, int i, int j, const Eigen::Vector3d& centre,
                            double radius) {
  ClosedProfile p;
  p.angle.reserve(points.size());
  p.deviation.reserve(points.size());
  for (const Eigen::Vector3d& q : points) {
    const double dx = q(i) - centre(i), dy = q(j) - centre(j);
    p.angle.push_back(std::atan2(dy, dx));
    p.deviation.push_back(std::sqrt(dx * dx + dy * dy) - radius);
  }
  return p;
}

bool IsClosed(const ClosedProfile& profile) {
  if (profile.angle.size() < 8) return false;
  const Sorted s = SortByAngle(profile);
  const std::size_t n = s.angle.size();
  std::vector<double> gaps(n);
  // The last gap closes the revolution back to the first angle plus 2 pi.
  for (std::size_t k = 0; k < n; ++k) gaps[k] = (k + 1 == n ? s.angle[0] + kTwoPi : s.angle[k + 1]) - s.angle[k];
  const double widest = *std::max_element(gaps.begin(), gaps.end());
  // nth_element reorders gaps, so the widest gap is read before this call; for even n it yields
  // the upper of the two middle gaps.
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(n / 2), gaps.end());
  const double median = gaps[n / 2];
  return widest <= 4.0 * median;
}

std::vector<Harmonic> Harmonics(const ClosedProfile& profile, int maxOrder) {
  std::vector<Harmonic> out;
  const Sorted s = SortByAngle(profile);
  // Orders are capped at (n - 1) / 2; for example, 5 points give at most order 2.
  const int K = std::min(maxOrder, static_cast<int>((s.angle.size() - 1) / 2));
  if (K < 1) return out;
  std::vector<double> a, b;
  Coefficients(s, K, a, b);
  for (int k = 1; k <= K; ++k) {
    const auto u = static_cast<std::size_t>(k);
    out.push_back({k, a[u], b[u], std::sqrt(a[u] * a[u] + b[u] * b[u])});
  }
  return out;
}

std::vector<double> FilterClosed(const ClosedProfile& profile, double cutoffUpr) {
  const std::size_t n = std::min(profile.angle.size(), profile.deviation.size());
  std::vector<double> out(n, 0.0);
  if (n == 0 || !(cutoffUpr > 0)) return out;
  const Sorted s = SortByAngle(profile);
  // Harmonics beyond 6.3 cutoffs pass less than 1e-12 of their amplitude.
  // (Bounded in floating point first: a huge cutoff is no integer.)
  const int K = static_cast<int>(std::min(std::ceil(6.3 * cutoffUpr), static_cast<double>(n / 2)));
  std::vector<double> a, b;
  Coefficients(s, std::max(K, 0), a, b);
  std::vector<double> h(static_cast<std::size_t>(K) + 1);
  for (int k = 0; k <= K; ++k) h[static_cast<std::size_t>(k)] = GaussianTransmission(k, cutoffUpr);
  // With an even count of equally spaced points the order n / 2 is the
  // alternating wave, whose sine part is invisible and cosine part counted
  // twice by the integral above.
  for (std::size_t i = 0; i < n; ++i) {
    // The original, unsorted angles are used here, so out[i] belongs to input point i; cos and sin
    // make their range irrelevant.
    const double c1 = std::cos(profile.angle[i]), s1 = std::sin(profile.angle[i]);
    double ck = 1.0, sk = 0.0, value = a[0];
    for (int k = 1; k <= K; ++k) {
      const double c = ck * c1 - sk * s1;
      sk = sk * c1 + ck * s1;
      ck = c;
      const auto u = static_cast<std::size_t>(k);
      // With n = 10, order 5 has its cosine term halved.
      const double nyquist = 2 * k == static_cast<int>(n) ? 0.5 : 1.0;
      value += nyquist * h[u] * (a[u] * ck + b[u] * sk);
    }
    out[i] = value;
  }
  return out;
}

std::vector<double> FilterOpen(const std::vector<double>& x, const std::vector<double>& z, double cutoffWavelength) {
  const std::size_t n = std::min(x.size(), z.size());
  std::vector<double> out(n, 0.0);
  if (n == 0 || !(cutoffWavelength > 0)) return out;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) { return x[p] < x[q]; });
  std::vector<double> xs(n), zs(n), w(n);
  for (std::size_t k = 0; k < n; ++k) {
    xs[k] = x[order[k]];
    zs[k] = z[order[k]];
  }
  // Each point's share of the abscissa (trapezoid; the end points half a step).
  for (std::size_t k = 0; k < n; ++k) {
    // Cell boundaries lie midway between neighbours, so the two end points get only half a step; a
    // lone point gets weight 1.
    const double lo = k == 0 ? xs[0] : 0.5 * (xs[k - 1] + xs[k]);
    const double hi = k + 1 == n ? xs[n - 1] : 0.5 * (xs[k] + xs[k + 1]);
    w[k] = n == 1 ? 1.0 : hi - lo;
  }
  const double width = kAlpha * cutoffWavelength;
  std::size_t first = 0, last = 0;
  // Because xs is ascending, both window edges only move forward, and the window [x - cutoff, x +
  // cutoff] always contains k itself.
  for (std::size_t k = 0; k < n; ++k) {
    while (xs[first] < xs[k] - cutoffWavelength) ++first;
    while (last + 1 < n && xs[last + 1] <= xs[k] + cutoffWavelength) ++last;
    double sum = 0, weight = 0;
    for (std::size_t m = first; m <= last; ++m) {
      const double u = (xs[m] - xs[k]) / width;
      // The Gaussian is multiplied by each point's abscissa share, so irregular spacing is
      // integrated rather than counted per point.
      const double g = std::exp(-M_PI * u * u) * w[m];
      sum += g * zs[m];
      weight += g;
    }
    // Dividing by the weights present rescales a truncated window near an end to a sum of 1, which
    // leaves a constant profile unchanged.
    out[order[k]] = weight > 0 ? sum / weight : zs[k];
  }
  return out;
}

const char* OpenEndTreatment() {
  return "weighting function truncated at +-cutoff, weights scaled to a sum of 1 near the ends "
         "(zero-order end correction); the first and last half cutoff are affected";
}

}  // namespace ProfileFilter
