// What the scans of round features share once the points are in: the
// outlier rule of their SIG option, where each point lies about the fitted
// centre or axis, and the low-pass filter of the radii (UND) that moves each
// point along its own radius to its filtered distance.
//
// No Qt and no host here: plain functions of the points, so that they can
// be timed on their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "geometry/ScanMath.h"
#include "geometry/modFilters.h"
#include "scan/instructions/CircleInstruction.h"

namespace scan::RadialProfile {

using ScanMath::Vector;

// The SIG option's rule and its reading: the circle instruction's.
using instructions::ReadSigmaRule;
using instructions::SigmaRule;

// True when a point whose deviation from the fitted circle, signed so that
// positive is out of the material, lies beyond the rule's multiple of sigma
// on the rule's side.
bool IsOutlier(const SigmaRule& rule, double deviation, double sigma);

// Where a point lies about an axis through a centre.
struct AxialPlace {
  Vector foot{};      // the axis point level with the point: centre + t * axis
  Vector offset{};    // point - foot, square to the axis
  double radius = 0;  // the length of offset: the point's distance from the axis
};

// The place of p about the unit axis through centre: t = axis . (p - centre),
// foot = centre + t * axis, radius = |p - foot|.
AxialPlace PlaceAbout(const Vector& p, const Vector& centre, const Vector& axis);

// The point at radius on the ray from place's foot through the point:
// foot + radius * (offset / place.radius). A point on the axis has no ray:
// error 11.
Vector AtRadius(const AxialPlace& place, double radius);

// The cutoffs of the UND option: the circle instruction's rules.
using instructions::IsFilterCutoff;
using instructions::UsableCutoff;

// Low-pass filters a profile of radii taken pointsPerRevolution a turn,
// cutting off above cutoff undulations a turn; closed for a full turn, whose
// filter settles on the end of the profile before its start. filtered has
// the size of radii. Errors of the filter design and run pass on.
void FilterRadii(std::span<const double> radii, std::span<double> filtered, double pointsPerRevolution, double cutoff,
                 bool closed, const modFilters::SampleYield& yield = {});

}  // namespace scan::RadialProfile
