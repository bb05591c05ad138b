/*
 * Reads the cylinder and cone instructions, which share the level layout. Each reader splits the
 * text and checks the field count, then lets ReadLevelOptions fill the optional point and UND pair
 * from positions the count decides. It then reads the feature fields, applies its refusals in turn
 * and finally checks the estimated points against the controller's table. Both readers run inside
 * ReadGuarded, so a run-time error raised while reading a field comes back as a refusal carrying
 * the error's number.
 */
#include "scan/instructions/LevelInstruction.h"

#include <algorithm>
#include <cmath>

#include "support/TextRules.h"

namespace instructions {

namespace {

// Trims before upper-casing, so a cone side or pacing with blanks around it, such as " ext ",
// still matches "EXT".
std::string TrimmedUpper(const std::string& text) { return support::UpperText(Trimmed(text)); }

// The options after the feature: the point at firstPoint when the count
// has one, the UND pair at the end when it has one.
void ReadLevelOptions(const InstructionText& t, bool hasPoint, int firstPoint, bool hasPair, int pairAt,
                      LevelInstruction& l) {
  if (hasPoint) l.point = ScanMath::Vector{t.Number(firstPoint), t.Number(firstPoint + 1), t.Number(firstPoint + 2)};
  if (hasPair) {
    // A keyword other than UND leaves filter false, but its value is still read. A value that is
    // no number therefore stops the reading even then.
    l.filter = t.Keyword(pairAt) == "UND";
    l.breakFrequency = support::LocaleNumber(t.Field(pairAt + 1));
    l.breakFrequencyText = t.Field(pairAt + 1);
  }
}

// The count is levels times the points per level, with at least one per level. For example, 10000
// levels at PA 0.001 over 360 degrees give 10000 × 360000 = 3.6e9 points, which is over 5e6, so a
// reason is returned; an empty string means the count fits.
std::string TooManyLevelPoints(const LevelInstruction& l, double perLevel) {
  const double points = static_cast<double>(l.levels) * std::max(1.0, perLevel);
  if (points <= kMaxScanPoints) return {};
  return TooManyPointsReason(
      "the " + std::to_string(l.levels) + " levels at the pacing value " + l.text.Quoted(2), points);
}

}  // namespace

// Compares the length itself, not its square, with 1 within 1e-3. (0.6, 0.8, 0) passes, as does
// (0, 0, 1.0005); (1, 1, 0), of length about 1.414, fails.
bool IsUnitAxis(const ScanMath::Vector& A) { return std::fabs(std::sqrt(ScanMath::DotProduct(A, A)) - 1) <= 1e-3; }

Parsed<CylinderInstruction> ReadCylinderInstruction(std::string_view instruction) {
  return ReadGuarded<CylinderInstruction>([&]() -> Parsed<CylinderInstruction> {
    CylinderInstruction c;
    c.text = InstructionText(instruction);
    const InstructionText& t = c.text;
    const int m = t.Count();
    // 13 fields are the bare feature. 15 add the UND pair at 13-14, 16 add the point at 13-15, and
    // 18 add the point plus the pair at 16-17.
    if (m != 13 && m != 15 && m != 16 && m != 18) {
      return Refusal{"the instruction has " + std::to_string(m) + " fields; a cylinder takes 13, 15, 16 or 18"};
    }
    // The options are read before the feature fields and before any refusal. An error raised while
    // reading them therefore stops the reading ahead of every refusal below.
    ReadLevelOptions(t, m == 16 || m == 18, 13, m == 15 || m == 18, m == 15 ? 13 : 16, c);
    c.side = t.Keyword(0);
    c.pacing = t.Keyword(1);
    c.pacingValue = t.Number(2);
    c.levels = support::ToInteger(t.Number(3));
    c.base = {t.Number(4), t.Number(5), t.Number(6)};
    c.axis = {t.Number(7), t.Number(8), t.Number(9)};
    c.radius = t.Number(10) / 2;
    c.length = t.Number(11);
    c.sweep = t.Number(12);
    const std::optional<double> sense = SenseOfSide(c.side);
    if (!sense) return Refusal{"the side " + t.Quoted(0) + " is not INT or EXT"};
    c.sense = *sense;
    if (c.pacingValue == 0) return Refusal{"the pacing value " + t.Quoted(2) + " is 0; the points need a spacing"};
    if (c.levels < 2) return Refusal{"the number of levels " + t.Quoted(3) + " is below 2"};
    if (!IsUnitAxis(c.axis)) {
      return Refusal{"the axis " + t.Quoted(7) + "," + t.Quoted(8) + "," + t.Quoted(9) + " is not a unit vector"};
    }
    // Every level is a sweep of the nominal circle at the spacing asked for.
    if (c.sweep == 0 || c.sweep > 360) c.sweep = 360;
    // The sweep is already folded to 360 here. PS divides the arc length by the spacing, and PA
    // divides the sweep by the angle step. INT,PA,2,4 over a full circle gives 360 / 2 = 180
    // points per level, 720 in all. INT,PS,0.5,3 with diameter 30 over 180 degrees gives
    // 2π·15·180/360/0.5 ≈ 94.2 per level, about 283 in all.
    const double N = std::fabs(c.pacingValue);
    const double perLevel =
        c.pacing == "PS" ? 2 * 3.14159265358979 * std::fabs(c.radius) * c.sweep / 360 / N : c.sweep / N;
    if (std::string reason = TooManyLevelPoints(c, perLevel); !reason.empty()) return Refusal{reason};
    return c;
  });
}

Parsed<ConeInstruction> ReadConeInstruction(std::string_view instruction) {
  return ReadGuarded<ConeInstruction>([&]() -> Parsed<ConeInstruction> {
    ConeInstruction c;
    c.text = InstructionText(instruction);
    const InstructionText& t = c.text;
    const int m = t.Count();
    if (m != 14 && m != 16 && m != 17 && m != 19) {
      return Refusal{"the instruction has " + std::to_string(m) + " fields; a cone takes 14, 16, 17 or 19"};
    }
    // The cone's options sit one field later than the cylinder's: 16 fields carry the pair at
    // 14-15, 17 the point at 14-16, and 19 the point plus the pair at 17-18.
    ReadLevelOptions(t, m == 17 || m == 19, 14, m == 16 || m == 19, m == 16 ? 14 : 17, c);
    c.side = TrimmedUpper(t.Field(0));
    c.pacing = TrimmedUpper(t.Field(1));
    c.pacingValue = t.Number(2);
    // Unlike the cylinder's, the level count goes through LocaleNumber, so it is read in the
    // user's locale.
    c.levels = support::ToInteger(support::LocaleNumber(t.Field(3)));
    c.base = {t.Number(4), t.Number(5), t.Number(6)};
    c.axis = {t.Number(7), t.Number(8), t.Number(9)};
    c.radius0 = t.Number(10) / 2;
    c.radius1 = t.Number(11) / 2;
    c.length = t.Number(12);
    c.sweep = t.Number(13);
    // Unlike the cylinder, the cone refuses an unknown pacing itself, and checks it before the
    // pacing value.
    if (c.pacing != "PA" && c.pacing != "PS") return Refusal{"the pacing " + t.Quoted(1) + " is not PA or PS"};
    if (c.pacingValue == 0) return Refusal{"the pacing value " + t.Quoted(2) + " is 0; the points need a spacing"};
    // One section may have a diameter of 0 or below as long as the other is above 0. Diameters 29
    // and 0 pass; 0 and 0 fail.
    if (!(c.radius0 > 0 || c.radius1 > 0)) {
      return Refusal{"neither diameter " + t.Quoted(10) + " nor " + t.Quoted(11) + " is above 0"};
    }
    if (c.levels < 2) return Refusal{"the number of levels " + t.Quoted(3) + " is below 2"};
    const std::optional<double> sense = SenseOfSide(c.side);
    if (!sense) return Refusal{"the side " + t.Quoted(0) + " is not INT or EXT"};
    c.sense = *sense;
    if (!IsUnitAxis(c.axis)) {
      return Refusal{"the axis " + t.Quoted(7) + "," + t.Quoted(8) + "," + t.Quoted(9) + " is not a unit vector"};
    }
    // Every level is a sweep at the spacing asked for, on a circle no wider
    // than the wider section.
    if (c.sweep == 0 || c.sweep > 360) c.sweep = 360;
    // The wider section sets the PS estimate. The example EXT,PA,2,3 with diameters 29 and 21
    // gives 180 points per level, 540 in all. EXT,PS,1,2 over 90 degrees gives 2π·14.5·90/360/1 ≈
    // 22.8 per level, about 46 in all.
    const double rMax = std::max(std::fabs(c.radius0), std::fabs(c.radius1));
    const double E = std::fabs(c.pacingValue);
    const double perLevel = c.pacing == "PS" ? 2 * 3.14159265358979 * rMax * c.sweep / 360 / E : c.sweep / E;
    if (std::string reason = TooManyLevelPoints(c, perLevel); !reason.empty()) return Refusal{reason};
    return c;
  });
}

FieldGuide CylinderFieldGuide() {
  return {"ScanCylinder",
          "a cylinder (bore or shaft) on levels along its axis",
          "13, 15, 16 or 18",
          {{"0", "INT (bore) or EXT (shaft)"},
           {"1", "PA (field 2 is the angle between points, degrees) or PS (their spacing on the nominal "
                 "circle)"},
           {"2", "pacing value, not 0"},
           {"3", "number of levels, at least 2 (rounded to a whole number)"},
           {"4-6", "base centre X, Y, Z: the axis point of the first level"},
           {"7-9", "axis X, Y, Z, a unit vector, from the first level towards the last"},
           {"10", "diameter"},
           {"11", "length from the first to the last level"},
           {"12", "sweep, degrees; 0 or more than 360 is a full circle"},
           {"13-14", "with 15 fields: UND,break frequency (undulations over the sweep)"},
           {"13-15", "with 16 or 18 fields: a point X, Y, Z; the sweep is centred on its direction"},
           {"16-17", "with 18 fields: UND,break frequency"}},
          {"\"INT,PA,2,4,10,80,-35,0,0,1,30,30,0\"         (the built-in scene's bore, 4 levels)",
           "\"INT,PA,2,4,10,80,-35,0,0,1,30,30,0,UND,15\"  (the same, filtered)",
           "\"INT,PS,0.5,3,10,80,-35,0,0,1,30,30,180,10,95,-20\"  (half of it, centred on +Y)"}};
}

FieldGuide ConeFieldGuide() {
  return {"ScanCone",
          "a cone (conical hole or external cone) on levels between two sections",
          "14, 16, 17 or 19",
          {{"0", "INT (conical hole) or EXT (external cone)"},
           {"1", "PA (field 2 is the angle between points, degrees) or PS (their spacing on the circle of "
                 "the first diameter, scaled to each level)"},
           {"2", "pacing value, not 0"},
           {"3", "number of levels, at least 2 (rounded to a whole number)"},
           {"4-6", "base centre X, Y, Z: the centre of the first section, height 0"},
           {"7-9", "axis X, Y, Z, a unit vector, from the first section towards the second"},
           {"10", "diameter of the first section (at height 0)"},
           {"11", "diameter of the second section (at height H); one of the two greater than 0"},
           {"12", "length H from the first section to the second (the last level), not 0"},
           {"13", "sweep, degrees; 0 or more than 360 is a full circle"},
           {"14-15", "with 16 fields: UND,break frequency (undulations over the sweep)"},
           {"14-16", "with 17 or 19 fields: a point X, Y, Z; the sweep is centred on its direction"},
           {"17-18", "with 19 fields: UND,break frequency"}},
          {"\"EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0\"         (the built-in scene's cone, 3 levels)",
           "\"EXT,PA,2,3,110,20,-18,0,0,1,29,21,16,0,UND,15\"  (the same, filtered)",
           "\"EXT,PS,1,2,110,20,-18,0,0,1,29,21,16,90,110,0,-10,UND,5\"  (a quarter, centred on -Y)"}};
}

}  // namespace instructions
