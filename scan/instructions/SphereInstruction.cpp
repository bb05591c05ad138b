/*
 * Reads a sphere instruction: side, spacing, row count, centre, axis, diameter, start height and
 * an optional UND filter. The axis is made a unit vector and the diameter halved to a radius.
 * Spacing, radius and side are then checked in that order. Last, the total number of points the
 * rows would give is estimated and compared with kMaxScanPoints.
 */
#include "scan/instructions/SphereInstruction.h"

#include <algorithm>
#include <cmath>

#include "support/TextRules.h"

namespace instructions {

Parsed<SphereInstruction> ReadSphereInstruction(std::string_view instruction) {
  return ReadGuarded<SphereInstruction>([&]() -> Parsed<SphereInstruction> {
    SphereInstruction s;
    s.text = InstructionText(instruction);
    const InstructionText& t = s.text;
    const int m = t.Count();
    if (m < 11) return Refusal{"the instruction has " + std::to_string(m) + " fields; a sphere takes at least 11"};
    s.side = Trimmed(t.Keyword(0));
    s.spacing = t.Number(1);
    // The row count is taken from a number field and is not range-checked here.
    s.rows = support::ToLong(t.Number(2));
    s.centre = {t.Number(3), t.Number(4), t.Number(5)};
    s.axis = {t.Number(6), t.Number(7), t.Number(8)};
    double length = 0;
    // Normalizes the axis in place; the length it returns is not used.
    ScanMath::Normalize(s.axis, length);
    s.radius = t.Number(9) / 2;
    s.startHeight = t.Number(10);
    // The filter is read only with exactly 13 fields whose field 11 is UND; with 12 or 14 fields
    // the extras are ignored.
    if (m == 13 && t.Keyword(11) == "UND") {
      s.filter = true;
      s.breakFrequency = t.Number(12);
      s.breakFrequencyText = t.Field(12);
    }
    // Written as !(x > 0) so that a NaN spacing is refused as well.
    if (!(s.spacing > 0)) return Refusal{"the point spacing " + t.Quoted(1) + " is not above 0"};
    if (!(s.radius > 0)) return Refusal{"the diameter " + t.Quoted(9) + " is not above 0"};
    const std::optional<double> sense = SenseOfSide(s.side);
    if (!sense) return Refusal{"the side " + t.Quoted(0) + " is not INT or EXT"};
    s.sense = *sense;
    // Every row is an arc over the pole at the spacing asked for.
    const double R = s.radius;
    const double v = s.startHeight;
    // The sweep is in degrees. For a start height inside the radius it is 2·(90 − asin(v/R)). For
    // example, v = 0 gives 180, and v = R/2 gives 2·(90 − 30) = 120. A height at or beyond the
    // radius falls back to 180.
    const double sweep = std::fabs(v) < R ? 2 * (90 - std::asin(v / R) / ScanMath::kDegToRad) : 180;
    // This is the arc length divided by the spacing. For example, R = 12.5 with a sweep of 180
    // gives 12.5·π ≈ 39.3 mm; at a spacing of 0.5 that is about 78.5 points a row.
    const double perRow = R * sweep * ScanMath::kDegToRad / s.spacing;
    // Each row counts at least one point. With 4 rows of 78.5 points the estimate is about 314.
    const double points = static_cast<double>(s.rows) * std::max(1.0, perRow);
    // Written as !(points <= max) so that a NaN estimate is refused too.
    if (!(points <= kMaxScanPoints)) {
      return Refusal{TooManyPointsReason("the " + std::to_string(s.rows) + " rows at the spacing " + t.Quoted(1), points)};
    }
    return s;
  });
}

FieldGuide SphereFieldGuide() {
  return {"ScanSphere",
          "a sphere (ball or cavity) along meridian rows over its pole",
          "11 or more (13 with UND)",
          {{"0", "EXT (a ball) or INT (a cavity)"},
           {"1", "point spacing on the sphere, greater than 0; above 0.254 mm (0.01 in) the controller's filter goes off"},
           {"2", "number of rows, at least 1: half great circles over the pole, turned by 180 / rows degrees"},
           {"3-5", "centre X, Y, Z"},
           {"6-8", "axis towards the pole: a ball's top, a cavity's bottom (away from its opening)"},
           {"9", "diameter, greater than 0"},
           {"10", "start height along the axis from the centre, smaller in size than the radius"},
           {"11-12", "with exactly 13 fields: UND,break frequency (undulations a turn) filters every row"}},
          {"\"EXT,0.5,4,110,80,0,0,0,1,25,0,UND,15\"  (the built-in scene's ball)",
           "\"INT,0.5,3,210,80,0,0,0,-1,30,1\"       (its socket, open upwards)"}};
}

}  // namespace instructions
