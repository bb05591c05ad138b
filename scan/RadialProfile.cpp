/*
 * Implements the shared steps for round features: the sigma outlier test, placing a point about an
 * axis (its foot, radial offset and distance), moving a point along that offset to a new radius,
 * and filtering radii. PlaceAbout feeds AtRadius, and FilterRadii designs coefficients from
 * modFilters, then runs the filter.
 */
#include "scan/RadialProfile.h"

#include <cmath>
#include <string>

#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan::RadialProfile {

namespace {

constexpr const char* kRadialProfileSource = "RadialProfile";

}  // namespace

bool IsOutlier(const SigmaRule& rule, double deviation, double sigma) {
  const double limit = rule.multiple * sigma;
  // Example: multiple 3, sigma 0.01 gives limit 0.03; on the positive side 0.031 is an outlier and
  // -0.05 is not.
  return rule.positiveSide ? deviation > limit : deviation < -limit;
}

AxialPlace PlaceAbout(const Vector& p, const Vector& centre, const Vector& axis) {
  Vector fromCentre{};
  ScanMath::VectorSubtract(p, centre, fromCentre);
  // axis must be unit length, or t and the foot are scaled wrongly.
  const double t = ScanMath::DotProduct(axis, fromCentre);
  AxialPlace place;
  place.foot = centre;
  ScanMath::VectorAddScaled(place.foot, axis, t);
  ScanMath::VectorSubtract(p, place.foot, place.offset);
  place.radius = std::sqrt(ScanMath::DotProduct(place.offset, place.offset));
  return place;
}

Vector AtRadius(const AxialPlace& place, double radius) {
  // A point on the axis has no direction to be moved along.
  if (place.radius == 0) support::Raise(support::kDivisionByZero, kRadialProfileSource);
  Vector unit{};
  // Example: offset (3,4,0), radius 5 gives unit (0.6,0.8,0); radius 10 then yields foot +
  // (6,8,0).
  for (int i = 0; i < 3; ++i) unit[i] = place.offset[i] / place.radius;
  Vector q = place.foot;
  ScanMath::VectorAddScaled(q, unit, radius);
  return q;
}

void FilterRadii(std::span<const double> radii, std::span<double> filtered, double pointsPerRevolution, double cutoff,
                 bool closed, const modFilters::SampleYield& yield) {
  // Coefficients are designed anew on each call; filtered must be as long as radii.
  const modFilters::FilterCoefficients coefficients = modFilters::ButterworthCoefficients(pointsPerRevolution, cutoff);
  modFilters::RunLowPassFilter(coefficients, radii, filtered, closed, yield);
}

}  // namespace scan::RadialProfile
