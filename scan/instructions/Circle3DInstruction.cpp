/*
 * Reads a circle-in-3D instruction: a circle given by centre, axis, diameter and sweep. What
 * follows the sweep is decided by the field count alone: a direction point, option pairs, or both.
 * When a point is given, the arc's start and end angles are placed around it in the axis frame.
 * Checks run only after every field is read.
 */
#include "scan/instructions/Circle3DInstruction.h"

namespace instructions {

Parsed<Circle3DInstruction> ReadCircle3DInstruction(std::string_view instruction) {
  return ReadGuarded<Circle3DInstruction>([&]() -> Parsed<Circle3DInstruction> {
    Circle3DInstruction c;
    c.text = InstructionText(instruction);
    const InstructionText& t = c.text;
    const int m = t.Count();
    if (m <= 10) return Refusal{"the instruction has " + std::to_string(m) + " fields; a circle in 3D takes at least 11"};
    c.side = t.Keyword(0);
    c.pacing = t.Keyword(1);
    c.pacingValue = t.Number(2);
    c.centre = {t.Number(3), t.Number(4), t.Number(5)};
    c.axis = {t.Number(6), t.Number(7), t.Number(8)};
    c.radius = t.Number(9) / 2;
    c.sweep = t.Number(10);

    // What follows the sweep, by the field count.
    c.hasPoint = m == 14 || m == 16 || m == 18;
    const int firstPair = c.hasPoint ? 14 : 11;
    // With 16 fields, the point is in 11-13 and one pair is in 14-15. With 15 fields there is no
    // point, and two pairs are in 11-12 and 13-14. Counts of 12, 17 and 19 or more read no pairs.
    const int pairs = m == 13 || m == 16 ? 1 : m == 15 || m == 18 ? 2 : 0;
    if (c.hasPoint) c.point = {t.Number(11), t.Number(12), t.Number(13)};
    for (int k = 0; k < pairs; ++k) {
      const int at = firstPair + 2 * k;
      const std::string keyword = t.Keyword(at);
      // A repeated or unknown keyword is passed over without a refusal, so "UND,15,UND,50" keeps
      // only the cutoff 15. pairsRead records only the pairs that were taken.
      if (keyword == "UND" && !c.und) {
        c.und = true;
        c.cutoff = t.Number(at + 1);
        c.pairsRead.emplace_back(keyword, t.Field(at + 1));
      } else if (keyword == "SIG" && !c.sig) {
        c.sig = true;
        c.sigCode = t.Field(at + 1);
        c.pairsRead.emplace_back(keyword, c.sigCode);
      }
    }

    // The side is read first but checked last, so an instruction with both a bad pacing and a bad
    // side is refused for the pacing.
    if (c.pacing != "PA" && c.pacing != "PS") return Refusal{"the pacing " + t.Quoted(1) + " is not PA or PS"};
    if (c.pacingValue == 0) return Refusal{"the pacing value " + t.Quoted(2) + " is 0; the points need a spacing"};
    if (c.radius <= 0) return Refusal{"the diameter " + t.Quoted(9) + " is not above 0"};
    // This runs before the arc is placed, so a sweep of 0 with a point gives a full turn centred
    // on it: startAngle is U − 180.
    if (c.sweep == 0) c.sweep = 360;

    // The arc: centred on the direction point, or from angle 0 of the axis
    // frame round to 360.
    if (c.hasPoint) {
      ScanMath::FrameMatrix M{};
      ScanMath::AxisFrame(c.axis, M);
      ScanMath::Vector d{};
      ScanMath::VectorSubtract(c.point, c.centre, d);
      ScanMath::Vector v{};
      ScanMath::ToFrame(d, M, v);
      // U is the point's angle about the axis, which VectorAngle2D takes from the point's first
      // two coordinates in the axis frame. With a sweep of 180, startAngle is U − 90 and endAngle
      // is U + 90.
      const double U = ScanMath::VectorAngle2D(v[1], v[0]);
      c.startAngle = U - c.sweep / 2;
      c.endAngle = c.startAngle + c.sweep;
    }

    const std::optional<double> sense = SenseOfSide(c.side);
    if (!sense) return Refusal{"the side " + t.Quoted(0) + " is not INT or EXT"};
    c.sense = *sense;
    return c;
  });
}

FieldGuide Circle3DFieldGuide() {
  return {"ScanCircle3D",
          "a circle or arc in any plane, given by its axis",
          "11 or more",
          {{"0", "INT (bore) or EXT (boss)"},
           {"1", "PA (field 2 is an angle step, degrees) or PS (a step along the circle)"},
           {"2", "step, not 0"},
           {"3-5", "centre X, Y, Z"},
           {"6-8", "axis: the unit normal of the circle's plane (the probe comes down along it)"},
           {"9", "diameter, greater than 0"},
           {"10", "sweep, degrees; 0 is a full circle. Without a direction point the arc starts at "
                  "angle 0 of the axis frame"},
           {"11-12", "with 13 fields: one pair UND,cutoff (15, 50, 150 or 500 undulations) or "
                     "SIG,code (P3: reject beyond 3 sigma out of the material, N2: 2 sigma into it)"},
           {"11-13", "with 14, 16 or 18 fields: a direction point, the middle of the arc"},
           {"11-14", "with 15 fields: two pairs, UND and SIG in either order"},
           {"14-15", "with 16 fields: one pair"},
           {"14-17", "with 18 fields: two pairs"},
           {"11-", "with 12, 17, 19 or more fields: not read"}},
          {"\"INT,PA,2,250,75,5,0,-0.6,0.8,20,0\"   (the built-in scene's bore on the tilted face)",
           "\"INT,PA,1,250,75,5,0,-0.6,0.8,20,180,250,85,10,SIG,P4,UND,15\"   (its upper half, cleared "
           "and filtered)"}};
}

}  // namespace instructions
