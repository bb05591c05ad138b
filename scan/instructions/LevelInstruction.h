// The instructions of the two features scanned on levels along an axis,
// the cylinder and the cone. The field count tells which options follow the
// feature: a point whose direction the sweep is centred on, and a pair
// "UND",break frequency.
//
// Cylinder: side ("INT" bore, "EXT" shaft), pacing ("PA" angle between
// points, "PS" their spacing), pacing value, number of levels, base centre
// X, Y, Z, axis X, Y, Z, diameter, length, sweep; 13, 15 (UND), 16 (point)
// or 18 (point and UND) fields.
//
// Cone: the same up to the axis, then the diameters of the first and the
// second section, the length between them, sweep; 14, 16 (UND), 17 (point)
// or 19 (point and UND) fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "geometry/ScanMath.h"
#include "scan/instructions/InstructionText.h"

namespace instructions {

// What the cylinder and the cone share.
struct LevelInstruction {
  InstructionText text;
  std::string side;                       // "INT" or "EXT"
  double sense = -1;                      // -1 inside (a bore, a conical hole), +1 outside
  std::string pacing;                     // "PA" or "PS"; any other is refused by the scan later
  double pacingValue = 0;                 // not 0
  std::int16_t levels = 0;                // at least 2
  ScanMath::Vector base{};                // the axis point of the first level
  ScanMath::Vector axis{};                // a unit vector
  double sweep = 360;                     // degrees; 0 or more than 360 read as 360
  std::optional<ScanMath::Vector> point;  // the sweep is centred on its direction
  bool filter = false;                    // the pair's keyword is "UND"
  double breakFrequency = 0;              // its value, in the user's locale
  std::string breakFrequencyText;         // its value as given
};

struct CylinderInstruction : LevelInstruction {
  double radius = 0;  // half the diameter
  double length = 0;  // from the first level to the last
};

struct ConeInstruction : LevelInstruction {
  double radius0 = 0;  // half the diameter of the first section
  double radius1 = 0;  // half the diameter of the second section
  double length = 0;   // between the sections; 0 is refused by the scan after its save
};

// True for an axis of unit length (to a thousandth). Any other length
// would space the levels and tilt the probing directions wrongly, so the
// scans refuse it before anything moves.
bool IsUnitAxis(const ScanMath::Vector& axis);

// Reads a cylinder instruction; refuses another field count, an unknown
// side, a pacing value of 0, fewer than 2 levels, an axis that is no unit
// vector and more points than the controller's table holds, in that order.
// The UND value is read in the user's locale: one that is no number stops
// the reading with error 13.
Parsed<CylinderInstruction> ReadCylinderInstruction(std::string_view text);

// Reads a cone instruction; refuses another field count, an unknown pacing,
// a pacing value of 0, no diameter above 0, fewer than 2 levels, an unknown
// side, an axis that is no unit vector and more points than the
// controller's table holds, in that order. The level count and the UND
// value are read in the user's locale.
Parsed<ConeInstruction> ReadConeInstruction(std::string_view text);

// What `tracera list` says of ScanCylinder and ScanCone.
FieldGuide CylinderFieldGuide();
FieldGuide ConeFieldGuide();

}  // namespace instructions
