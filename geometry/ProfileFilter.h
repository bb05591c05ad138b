// The Gaussian profile filter (the weighting function exp(-pi (x / (alpha
// lambda_c))^2) / (alpha lambda_c), alpha = sqrt(ln 2 / pi): 50 % amplitude
// transmission at the cutoff and no phase shift), for closed and open
// profiles, and the harmonic analysis of a closed profile.
//
// Closed profiles are radial deviations r(theta) about a centre, periodic
// in the angle; the cutoff is given in undulations per revolution (UPR) and
// the filter works on the profile's Fourier series: harmonic k is passed with
// the factor exp(-ln 2 (k / cutoff)^2). The Fourier coefficients are the
// trapezoid integrals over the sorted angles, so a full revolution that
// records its start point twice (at 0 and about 360 degrees) weighs that
// point once, and unequal steps are weighed by their angular share.
//
// Open profiles are deviations z(x) along a line, the cutoff a wavelength in
// the profile's unit; the weighting function is truncated at +-cutoff.
// End effects: near an end the part of the weighting function that falls
// beyond the profile is missing, and the remaining weights are scaled back
// to a sum of 1 (the zero-order end correction), so the profile keeps its
// length and a constant profile stays unchanged; within half a cutoff of
// either end the transmission departs from the Gaussian's.
//
// No Qt here.
#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <string>
#include <vector>

namespace ProfileFilter {

// alpha = sqrt(ln 2 / pi).
inline constexpr double kAlpha = 0.46971863934982566;

// The amplitude transmission of the Gaussian filter for a wave of
// `frequency` (UPR, or 1 / wavelength) at cutoff `cutoff` (the same unit):
// exp(-pi (alpha frequency / cutoff)^2), 0.5 at the cutoff.
double GaussianTransmission(double frequency, double cutoff);

// A closed profile: angles (radians, any order and range) and the radial
// deviation at each.
struct ClosedProfile {
  std::vector<double> angle;
  std::vector<double> deviation;
};

// The radial deviations of points about a centre in the plane of
// coordinates i and j: deviation = distance from centre - radius, angle from
// the first coordinate towards the second.
ClosedProfile RadialProfile(const std::vector<Eigen::Vector3d>& points, int i, int j, const Eigen::Vector3d& centre,
                            double radius);

// True when the angles cover the revolution: no gap between neighbours
// (after sorting) wider than four times the median gap, and at least 8
// points.
bool IsClosed(const ClosedProfile& profile);

struct Harmonic {
  int order = 0;
  double a = 0.0;          // cosine coefficient
  double b = 0.0;          // sine coefficient
  double amplitude = 0.0;  // sqrt(a^2 + b^2)
};

// Orders 1 to maxOrder of the profile's Fourier series r(theta) = a0 +
// sum a_k cos k theta + b_k sin k theta (orders above half the number of
// points are not given). Empty for an empty profile.
std::vector<Harmonic> Harmonics(const ClosedProfile& profile, int maxOrder);

// The Gaussian-filtered deviations at the profile's own angles; cutoff in
// UPR (above 0).
std::vector<double> FilterClosed(const ClosedProfile& profile, double cutoffUpr);

// The Gaussian-filtered deviations of an open profile at its own positions
// (x ascending or not; each output belongs to its input); cutoff is the
// cutoff wavelength in the unit of x (above 0).
std::vector<double> FilterOpen(const std::vector<double>& x, const std::vector<double>& z, double cutoffWavelength);

// The text that says how the ends of an open profile are treated.
const char* OpenEndTreatment();

}  // namespace ProfileFilter
