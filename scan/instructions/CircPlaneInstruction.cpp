/*
 * Reads a circular-plane instruction into a CircPlaneInstruction and supplies its description for
 * the listing. The reader splits the text with InstructionText and fills every field before
 * checking any. It then checks them in a fixed order and returns a Refusal that quotes the first
 * failing field. The last check estimates how many points the rings will take.
 */
#include "scan/instructions/CircPlaneInstruction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/TextRules.h"

namespace instructions {

Parsed<CircPlaneInstruction> ReadCircPlaneInstruction(std::string_view instruction) {
  return ReadGuarded<CircPlaneInstruction>([&]() -> Parsed<CircPlaneInstruction> {
    CircPlaneInstruction c;
    c.text = InstructionText(instruction);
    const InstructionText& t = c.text;
    const int m = t.Count();
    if (m != 11) return Refusal{"the instruction has " + std::to_string(m) + " fields; a circular plane takes 11"};
    // The keyword is trimmed and cut to two characters, so "PAX" reads as "PA". A one-letter
    // keyword stays as it is and is refused below.
    c.pacing = Trimmed(t.Keyword(0)).substr(0, 2);
    c.pacingValue = t.Number(1);
    c.rings = support::ToInteger(t.Number(2));
    c.centre = {t.Number(3), t.Number(4), t.Number(5)};
    c.axis = {t.Number(6), t.Number(7), t.Number(8)};
    // The fields give diameters, so they are halved: a diameter of 36 gives an endRadius of 18.
    c.endRadius = t.Number(9) / 2;
    c.startRadius = t.Number(10) / 2;
    if (c.pacing != "PA" && c.pacing != "PS") return Refusal{"the pacing " + t.Quoted(0) + " is not PA or PS"};
    if (c.pacingValue == 0) return Refusal{"the pacing value " + t.Quoted(1) + " is 0; the points need a spacing"};
    if (c.rings <= 0) return Refusal{"the number of rings " + t.Quoted(2) + " is not above 0"};
    if (c.endRadius <= 0 || c.startRadius <= 0) {
      return Refusal{"the diameters " + t.Quoted(9) + " and " + t.Quoted(10) + " are not both above 0"};
    }
    // Every ring is a full circle at the spacing asked for, none wider than
    // the wider diameter.
    const double rMax = std::max(c.endRadius, c.startRadius);
    const double w = std::fabs(c.pacingValue);
    // PA divides the full turn by the angle step, and PS divides the widest ring's circumference
    // by the step. The estimate uses the absolute step, so a negative step counts the same as a
    // positive one. For "PS,0.5,3,...,36,12", rMax is 18, and perRing is 2π·18/0.5 ≈ 226.2.
    const double perRing = c.pacing == "PA" ? 360 / w : 2 * std::numbers::pi * rMax / w;
    // Each ring counts as at least one point, even when the step exceeds a whole ring: PA at 720
    // degrees gives a perRing of 0.5, counted as 1. Three rings of 226.2 give about 678.6 points.
    const double points = static_cast<double>(c.rings) * std::max(1.0, perRing);
    // The test is a negated <=, so a NaN estimate is refused along with one above the limit.
    if (!(points <= kMaxScanPoints)) {
      return Refusal{
          TooManyPointsReason("the " + std::to_string(c.rings) + " rings at the pacing value " + t.Quoted(1), points)};
    }
    return c;
  });
}

FieldGuide CircPlaneFieldGuide() {
  return {"ScanCircPlane",
          "a flat round face, along rings about its centre",
          "11",
          {{"0", "PA (field 1 is an angle step, degrees) or PS (a step along the ring); only the first two "
                 "letters count"},
           {"1", "step, not 0; above 0.254 mm between points the controller's filter is switched off"},
           {"2", "number of rings, at least 1 (rounded to a whole number)"},
           {"3-5", "centre of the face"},
           {"6-8", "axis: the face's normal, out of the material"},
           {"9", "end diameter (the last ring), greater than 0"},
           {"10", "start diameter (the first ring), greater than 0; one ring needs both diameters equal"}},
          {"\"PS,0.5,3,260,140,5,0,0,1,36,12\"  (the built-in scene's round face: rings of diameter 12, 24, "
           "36)",
           "\"PA,2,1,260,140,5,0,0,1,30,30\"    (one ring of diameter 30, a point every 2 degrees)"}};
}

}  // namespace instructions
