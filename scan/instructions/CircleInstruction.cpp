/*
 * Reads a circle instruction for the working plane and provides the helpers the scan uses for its
 * options. These are the highest low-pass cutoff a point density allows, whether a cutoff is one
 * the filter takes, and the rule a SIG code stands for. The reader fills every field before any
 * check, so a refusal names the first failing check. The helpers share no state with the reader.
 */
#include "scan/instructions/CircleInstruction.h"

#include "geometry/ScanMath.h"
#include "support/TextRules.h"

namespace instructions {

Parsed<CircleInstruction> ReadCircleInstruction(std::string_view instruction) {
  return ReadGuarded<CircleInstruction>([&]() -> Parsed<CircleInstruction> {
    CircleInstruction c;
    c.text = InstructionText(instruction);
    const InstructionText& t = c.text;
    const int fieldCount = t.Count();
    if (fieldCount < 9) {
      return Refusal{"the instruction has " + std::to_string(fieldCount) + " fields; a circle takes at least 9"};
    }
    c.side = t.Keyword(0);
    c.pacing = t.Keyword(1);
    c.increment = t.Number(2);
    c.centre = {t.Number(3), t.Number(4), t.Number(5)};
    c.radius = t.Number(6) / 2;
    c.startAngle = t.Number(7);
    c.sweep = t.Number(8);
    // With 11 fields one pair, either; with 13 UND first, then SIG.
    if (fieldCount == 11) {
      const std::string keyword = t.Keyword(9);
      if (keyword == "UND") {
        c.und = true;
        c.cutoff = t.Number(10);
        c.cutoffText = t.Field(10);
      } else if (keyword == "SIG") {
        c.sig = true;
        c.sigCode = t.Field(10);
      }
    } else if (fieldCount == 13) {
      // The pairs are read by position: with 13 fields, "SIG,P3,UND,15" sets neither option. Other
      // counts above 9, such as 10 or 12, read no pairs.
      if (t.Keyword(9) == "UND") {
        c.und = true;
        c.cutoff = t.Number(10);
        c.cutoffText = t.Field(10);
      }
      if (t.Keyword(11) == "SIG") {
        c.sig = true;
        c.sigCode = t.Field(12);
      }
    }
    if (c.pacing != "PA" && c.pacing != "PS") return Refusal{"the pacing " + t.Quoted(1) + " is not PA or PS"};
    if (c.increment == 0) return Refusal{"the increment " + t.Quoted(2) + " is 0; the points need a spacing"};
    // This is a negated >, so a NaN diameter is refused too.
    if (!(c.radius > 0)) return Refusal{"the diameter " + t.Quoted(6) + " is not above 0"};
    if (c.sweep == 0) c.sweep = 360;
    const std::optional<double> sense = SenseOfSide(c.side);
    if (!sense) return Refusal{"the side " + t.Quoted(0) + " is not INT or EXT"};
    c.sense = *sense;
    return c;
  });
}

// Each threshold is five points per undulation of its cutoff: 2500/500, 750/150, 250/50 and 75/15.
// Thus 360 points a turn give 50, and fewer than 75 give 0.
double MaxFilterCutoff(double p) {
  if (p >= 2500) return 500;
  if (p >= 750) return 150;
  if (p >= 250) return 50;
  if (p >= 75) return 15;
  return 0;
}

// The cap comes from MaxFilterCutoff. For 360 points it is 50, whatever is requested.
double UsableCutoff(double requested, double pointsPerRevolution) {
  return ScanMath::MinValue(requested, MaxFilterCutoff(pointsPerRevolution));
}

// The comparison is exact, so 15.0 passes and 15.5 does not.
bool IsFilterCutoff(double cutoff) { return cutoff == 15 || cutoff == 50 || cutoff == 150 || cutoff == 500; }

SigmaRule ReadSigmaRule(std::string_view code) {
  const std::string upper = support::UpperText(std::string(code));
  SigmaRule rule;
  // The number is read from the upper-cased code minus its first character: "n2" becomes "N2", and
  // its tail "2" gives a multiple of 2.
  rule.multiple = support::ToInteger(support::LocaleNumber(upper.size() > 1 ? std::string_view(upper).substr(1) : ""));
  // The code is upper-cased first, so "p3" also counts as the positive side. Every other first
  // letter, and an empty code, gives false.
  rule.positiveSide = !upper.empty() && upper[0] == 'P';
  return rule;
}

FieldGuide CircleFieldGuide() {
  return {"ScanCircle",
          "a circle (bore or boss) in the working plane",
          "9, 11 or 13",
          {{"0", "INT (bore) or EXT (boss)"},
           {"1", "PA (field 2 is an angle step, degrees) or PS (a step along the circle)"},
           {"2", "increment, signed, not 0: its sign is the scan direction"},
           {"3-5", "centre X, Y, Z"},
           {"6", "diameter, greater than 0"},
           {"7", "start angle, degrees from the plane's first axis"},
           {"8", "sweep, degrees; 0 is a full circle"},
           {"9-10", "with 11 fields: UND,cutoff (15, 50, 150 or 500 undulations) or SIG,code (P2, N3...)"},
           {"9-12", "with 13 fields: UND,cutoff,SIG,code"}},
          {"\"INT,PA,1,10,20,0,25,0,0,UND,15\"   (the built-in scene's bore)",
           "\"EXT,PS,0.5,60,20,0,20,0,0,SIG,P3\"  (its boss)"}};
}

}  // namespace instructions
