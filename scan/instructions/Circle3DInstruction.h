// The instruction of a circle in any plane: side ("INT" bore, "EXT" boss),
// pacing ("PA" about the centre, "PS" by distance), pacing value, centre X,
// Y, Z, axis X, Y, Z (the normal of the circle's plane), diameter and sweep
// in degrees (0 is a full circle). What follows the sweep goes by the field
// count: a direction point, the middle of the arc (14, 16 or 18 fields),
// and option pairs "UND",cutoff and "SIG",code (one with 13 or 16 fields,
// two with 15 or 18); with 11, 12, 17, 19 or more fields nothing more is
// read.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/ScanMath.h"
#include "scan/instructions/InstructionText.h"

namespace instructions {

struct Circle3DInstruction {
  InstructionText text;
  std::string side;             // "INT" or "EXT"
  double sense = -1;            // -1 for a bore, +1 for a boss
  std::string pacing;           // "PA" or "PS"
  double pacingValue = 0;       // not 0
  ScanMath::Vector centre{};
  ScanMath::Vector axis{};      // as given
  double radius = 0;            // half the diameter, above 0
  double sweep = 360;           // degrees; 0 as given reads as 360
  bool hasPoint = false;        // a direction point was given
  ScanMath::Vector point{};     // the direction point, the middle of the arc
  double startAngle = 0;        // degrees in the axis frame: centred on the point, else 0
  double endAngle = 360;        // startAngle + sweep, or 360 without a point
  bool und = false;             // low-pass filter of the radii
  double cutoff = 0;            // its undulations per revolution
  bool sig = false;             // outlier rejection
  std::string sigCode;          // its code as given ("P3")
  // The pairs the scan took, in the order given: "UND" or "SIG" and the
  // value as given.
  std::vector<std::pair<std::string, std::string>> pairsRead;
};

// Reads a circle-in-3D instruction; refuses 10 or fewer fields, an unknown
// pacing, a pacing value of 0, a diameter not above 0 and an unknown side,
// in that order. Of two pairs the first decides what the second may still
// add: after UND only SIG, after SIG only UND.
Parsed<Circle3DInstruction> ReadCircle3DInstruction(std::string_view text);

// What `tracera list` says of ScanCircle3D.
FieldGuide Circle3DFieldGuide();

}  // namespace instructions
