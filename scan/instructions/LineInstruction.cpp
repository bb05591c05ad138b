/*
 * Reads the line instruction inside ReadGuarded. It checks the field count, reads the pacing, the
 * increment and both ends, then refuses an unknown pacing, a zero increment and an unknown side in
 * turn. The cutoff is not read here: CutoffWavelength reads it when asked, and LineCutoffCarried
 * judges it against the increment.
 */
#include "scan/instructions/LineInstruction.h"

#include "support/TextRules.h"

namespace instructions {

// Reads field 10 on each call instead of storing it. A cutoff that is missing or is no number
// therefore raises only when it is asked for.
double LineInstruction::CutoffWavelength() const { return support::LocaleNumber(text.Field(10)); }

bool AxisDirectionFromName(const std::string& text, ScanMath::Vector& v) {
  const std::string name = support::UpperText(text);
  if (name == "X" || name == "+X") {
    v = {1, 0, 0};
  } else if (name == "-X") {
    v = {-1, 0, 0};
  } else if (name == "Y" || name == "+Y") {
    v = {0, 1, 0};
  } else if (name == "-Y") {
    v = {0, -1, 0};
  } else if (name == "Z" || name == "+Z") {
    v = {0, 0, 1};
  } else if (name == "-Z") {
    v = {0, 0, -1};
  } else {
    return false;
  }
  return true;
}

// The ratio must lie strictly between 0 and one half. Increment 0.1 with cutoff 2.5 gives 0.04 and
// passes; 0.5 with 1 gives exactly 0.5 and fails; any negative ratio fails. A cutoff of 0 always
// passes.
bool LineCutoffCarried(double increment, double cutoff) {
  return cutoff == 0 || (increment / cutoff > 0 && increment / cutoff < 0.5);
}

Parsed<LineInstruction> ReadLineInstruction(std::string_view instruction) {
  return ReadGuarded<LineInstruction>([&]() -> Parsed<LineInstruction> {
    LineInstruction l;
    l.text = InstructionText(instruction);
    const InstructionText& t = l.text;
    const int m = t.Count();
    if (m <= 8) return Refusal{"the instruction has " + std::to_string(m) + " fields; a line takes at least 9"};
    l.pacing = t.Keyword(0);
    l.increment = t.Number(1);
    l.start = {t.Number(2), t.Number(3), t.Number(4)};
    l.end = {t.Number(5), t.Number(6), t.Number(7)};
    if (l.pacing != "PX" && l.pacing != "PY" && l.pacing != "PZ" && l.pacing != "PS") {
      return Refusal{"the pacing " + t.Quoted(0) + " is not PX, PY, PZ or PS"};
    }
    // The pacing has already passed the check above, so its second letter is X, Y, Z or S.
    l.axisLetter = l.pacing.substr(1, 1);
    if (l.increment == 0) return Refusal{"the point spacing " + t.Quoted(1) + " is 0"};
    l.side = t.Keyword(8);
    if (!AxisDirectionFromName(l.side, l.sideDirection)) {
      return Refusal{"the side " + t.Quoted(8) + " is not an axis direction (X, +X, -X, Y, +Y, -Y, Z, +Z or -Z)"};
    }
    // Only exactly 11 fields with RWC at field 9 turn the filter on. Twelve or more fields, or
    // another keyword at 9, leave it off without a refusal.
    l.filter = m == 11 && t.Keyword(9) == "RWC";
    return l;
  });
}

FieldGuide LineFieldGuide() {
  return {"ScanLine",
          "a straight line on a surface, e.g. along a wall",
          "9 or more (11 to filter)",
          {{"0", "pacing: PX, PY or PZ (a point every increment along that machine axis) or PS (along the path)"},
           {"1", "point increment, greater than 0; the line at least two increments long"},
           {"2-4", "start point X, Y, Z on the surface"},
           {"5-7", "end point X, Y, Z on the surface"},
           {"8", "side of the free space: X, +X, -X, Y, +Y, -Y, Z, +Z, -Z; the probe presses across the line,"},
           {"", "       in the working plane, from that side (a side along the line or along the plane normal"},
           {"", "       gives the side of plane normal x line direction)"},
           {"9-10", "with exactly 11 fields: RWC,cutoff wavelength: the controller fits a line, the deviations"},
           {"", "       across it are low-pass filtered (waves longer than the cutoff kept) and posted back;"},
           {"", "       the cutoff must be longer than two increments"}},
          {"\"PX,0.5,85,130,0,135,130,0,-Y\"          (the built-in scene's wall, from its free side)",
           "\"PX,0.1,85,130,0,135,130,0,-Y,RWC,2.5\"   (the same, smoothed below waves of 2.5 mm)"}};
}

}  // namespace instructions
