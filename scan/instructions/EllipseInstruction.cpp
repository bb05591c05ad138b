/*
 * Reads an ellipse instruction of exactly nine fields and turns its pacing into one angle step
 * about the centre. A raw comma count screens the text before InstructionText splits it, and the
 * split count must then agree. The remaining checks run in order: step not 0, both half axes above
 * 0, pacing with the point count it gives, and then the side.
 */
#include "scan/instructions/EllipseInstruction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/TextRules.h"

namespace instructions {

namespace {

// An instruction the ellipse takes: exactly eight commas, and something
// after the last one.
bool HasNineFields(std::string_view text) {
  // The eight commas are counted on the raw text before any splitting. Because the count is
  // exactly eight, rfind below always finds a comma.
  if (std::count(text.begin(), text.end(), ',') != 8) return false;
  const std::string_view last = text.substr(text.rfind(',') + 1);
  // Only spaces count as blank here, so a last field made only of a tab passes this test.
  return last.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace

Parsed<EllipseInstruction> ReadEllipseInstruction(std::string_view instruction) {
  return ReadGuarded<EllipseInstruction>([&]() -> Parsed<EllipseInstruction> {
    EllipseInstruction e;
    if (!HasNineFields(instruction)) return Refusal{"the instruction does not have the 9 fields an ellipse takes"};
    e.text = InstructionText(instruction);
    const InstructionText& t = e.text;
    // The split must also give nine fields. Both this and the comma test have to pass.
    if (t.Count() != 9) return Refusal{"the instruction does not have the 9 fields an ellipse takes"};
    e.side = t.Keyword(0);
    e.pacing = t.Keyword(1);
    e.step = t.Number(2);
    e.centre = {t.Number(3), t.Number(4), t.Number(5)};
    e.halfAxisA = t.Number(6);
    e.halfAxisB = t.Number(7);
    e.rotation = t.Number(8);
    const double w = e.step;
    if (w == 0) return Refusal{"the pacing value " + t.Quoted(2) + " is 0; the points need a spacing"};
    if (e.halfAxisA <= 0 || e.halfAxisB <= 0) {
      return Refusal{"the axes " + t.Quoted(6) + " and " + t.Quoted(7) + " are not both above 0"};
    }
    // The angle step about the centre: given, or the whole number of steps
    // of about w round the ellipse's mean circle.
    const double rm = std::sqrt((e.halfAxisA * e.halfAxisA + e.halfAxisB * e.halfAxisB) / 2);
    if (e.pacing == "PA") {
      e.angleStep = w;
    } else if (e.pacing == "PS") {
      // PS spreads whole steps around a circle whose radius is the root mean square of the half
      // axes. For 15 and 10, rm = √162.5 ≈ 12.75. A step of 1 gives 2π·12.75 ≈ 80.1, which rounds
      // to 80, so angleStep is 4.5. The absolute value makes a negative PS step give a positive
      // angleStep.
      const double g = support::RoundHalfEven(std::fabs(2 * std::numbers::pi * rm / w));
      // Rounding is half to even, so a raw count of 4.5 becomes 4 and is refused.
      if (g < 5) return Refusal{"the spacing " + t.Quoted(2) + " gives fewer than 5 points round the ellipse"};
      e.angleStep = 360 / g;
    } else {
      return Refusal{"the pacing " + t.Quoted(1) + " is not PA or PS"};
    }
    // This estimates the points in one turn: PA at 2 degrees gives 180, and PS gives g itself. As
    // a negated <=, it also refuses a NaN.
    if (!(360 / std::fabs(e.angleStep) <= kMaxScanPoints)) {
      return Refusal{TooManyPointsReason("the angle step " + t.Quoted(2), 360 / std::fabs(e.angleStep))};
    }
    // The ellipse turns its outward normal towards the material: the other
    // way round from the side's sense.
    const std::optional<double> sense = SenseOfSide(e.side);
    if (!sense) return Refusal{"the side " + t.Quoted(0) + " is not INT or EXT"};
    // The stored sense is the negation of what SenseOfSide returns for the same side.
    e.sense = -*sense;
    return e;
  });
}

FieldGuide EllipseFieldGuide() {
  return {"ScanEllipse",
          "an ellipse in the working plane, tracked once round",
          "9",
          {{"0", "INT (inner contour, a pocket) or EXT (outer contour)"},
           {"1", "PA (field 2 is an angle step about the centre, degrees) or PS (a step along the "
                 "contour; at least 5 steps round)"},
           {"2", "step, not 0: its sign is the scan direction"},
           {"3-5", "centre X, Y, Z"},
           {"6", "first half axis, greater than 0 (along the plane's first axis before rotation)"},
           {"7", "second half axis, greater than 0"},
           {"8", "rotation of the first half axis in the working plane, degrees"}},
          {"\"INT,PA,2,160,20,0,15,10,0\"   (the built-in scene's elliptic pocket)",
           "\"INT,PS,1,160,20,0,15,10,0\"   (the same, a step of about 1 mm)"}};
}

}  // namespace instructions
