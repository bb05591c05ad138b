// The sphere's instruction, scanned along meridian rows over its pole: side
// ("EXT" a ball, "INT" a cavity), point spacing, number of rows, centre X,
// Y, Z, axis towards the pole X, Y, Z, diameter and start height along the
// axis from the centre; with exactly 13 fields "UND",break frequency.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/ScanMath.h"
#include "scan/instructions/InstructionText.h"

namespace instructions {

struct SphereInstruction {
  InstructionText text;
  std::string side;            // "INT" or "EXT"
  double sense = 1;            // -1 for a cavity, +1 for a ball
  double spacing = 0;          // above 0
  std::int32_t rows = 0;       // at least 1, refused by the scan after its save
  ScanMath::Vector centre{};
  ScanMath::Vector axis{};     // made a unit vector (a zero axis stays zero)
  double radius = 0;           // half the diameter, above 0
  double startHeight = 0;      // inside the radius, refused by the scan after its save
  bool filter = false;         // 13 fields, field 11 "UND"
  double breakFrequency = 0;   // undulations a turn
  std::string breakFrequencyText;  // as given
};

// Reads a sphere instruction; refuses fewer than 11 fields, a spacing not
// above 0, a diameter not above 0, an unknown side and more points than the
// controller's table holds, in that order.
Parsed<SphereInstruction> ReadSphereInstruction(std::string_view text);

// What `tracera list` says of ScanSphere.
FieldGuide SphereFieldGuide();

}  // namespace instructions
