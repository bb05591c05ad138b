/*
 * Reads the plane instruction inside ReadGuarded. After the count check it reads fields 0 to 14
 * and refuses a pacing other than PS, fewer than 2 lines and a zero spacing. It then derives the
 * first line's direction and length, and the step across to the next line from the normal. Finally
 * it refuses the degenerate geometries and checks the estimated points; fields past 14 are never
 * read.
 */
#include "scan/instructions/PlaneInstruction.h"

#include <cmath>

#include "support/TextRules.h"

namespace instructions {

Parsed<PlaneInstruction> ReadPlaneInstruction(std::string_view instruction) {
  return ReadGuarded<PlaneInstruction>([&]() -> Parsed<PlaneInstruction> {
    PlaneInstruction p;
    p.text = InstructionText(instruction);
    const InstructionText& t = p.text;
    const int fieldCount = t.Count();
    if (fieldCount < 15) {
      return Refusal{"the instruction has " + std::to_string(fieldCount) + " fields; a plane takes at least 15"};
    }
    p.pacing = t.Keyword(0);
    p.spacing = t.Number(1);
    p.lines = support::ToLong(t.Number(2));
    p.start = {t.Number(3), t.Number(4), t.Number(5)};
    p.normal = {t.Number(6), t.Number(7), t.Number(8)};
    p.end = {t.Number(9), t.Number(10), t.Number(11)};
    p.side = {t.Number(12), t.Number(13), t.Number(14)};
    // Keyword upper-cases without trimming, and the first field keeps its blanks, so " PS" is
    // refused.
    if (p.pacing != "PS") return Refusal{"the pacing " + t.Quoted(0) + " is not PS"};
    if (p.lines < 2) return Refusal{"the number of lines " + t.Quoted(2) + " is below 2"};
    if (p.spacing == 0) return Refusal{"the point spacing " + t.Quoted(1) + " is 0"};

    // The direction of the first line and the step across to the next.
    ScanMath::VectorSubtract(p.end, p.start, p.direction);
    // Normalize also gives the first line's length, which is tested for 0 below. The step's length
    // comes from crossing the direction with the normal, and it is 0 when the normal runs along
    // the line or is zero.
    ScanMath::Normalize(p.direction, p.length);
    double stepLength = 0;
    ScanMath::CrossProduct(p.direction, p.normal, p.step, stepLength);
    if (p.length == 0) return Refusal{"the end of the first line is its start point: the line has no length"};
    if (stepLength == 0) {
      return Refusal{"the normal " + t.Quoted(6) + "," + t.Quoted(7) + "," + t.Quoted(8) + " runs along the first line"};
    }
    // Every line gives its points at the spacing asked for.
    const double points = static_cast<double>(p.lines) * (p.length / std::fabs(p.spacing) + 1);
    if (!(points <= kMaxScanPoints)) {
      return Refusal{
          TooManyPointsReason("the " + std::to_string(p.lines) + " lines at the spacing " + t.Quoted(1), points)};
    }
    return p;
  });
}

FieldGuide PlaneFieldGuide() {
  return {"ScanPlane",
          "a flat face, along parallel lines run to and fro",
          "15 or more",
          {{"0", "PS (in any case, with no blank before it)"},
           {"1", "point spacing along the lines, not 0"},
           {"2", "number of lines, at least 2 (rounded to a whole number)"},
           {"3-5", "start of the first line, on the surface"},
           {"6-8", "surface normal, a unit vector out of the material, used as given"},
           {"9-11", "end of the first line, not on its start nor along the normal from it"},
           {"12-14", "a point on the side the lines step to: its distance from the first line is the width; "
                     "on the first line every line runs on it"},
           {"15-", "ignored"}},
          {"\"PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0\"  (the built-in scene's wavy plane: 9 lines of "
           "36 mm across 36 mm)",
           "\"PS,1,5,250,130,5,0,0,1,270,130,5,250,150,5\"     (a square on the round face)"}};
}

}  // namespace instructions
