// The instruction of a circular plane, a flat round face scanned along
// rings about its centre: pacing ("PA" about the centre, "PS" by distance;
// only its first two letters count), pacing value, number of rings, centre
// X, Y, Z, axis X, Y, Z (the face's normal), end diameter (the last ring)
// and start diameter (the first). Exactly 11 fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/ScanMath.h"
#include "scan/instructions/InstructionText.h"

namespace instructions {

struct CircPlaneInstruction {
  InstructionText text;
  std::string pacing;           // "PA" or "PS"
  double pacingValue = 0;       // not 0
  std::int16_t rings = 0;       // above 0
  ScanMath::Vector centre{};
  ScanMath::Vector axis{};      // as given
  double endRadius = 0;         // half the end diameter, above 0
  double startRadius = 0;       // half the start diameter, above 0
};

// Reads a circular-plane instruction; refuses a count other than 11, an
// unknown pacing, a pacing value of 0, no rings, a diameter not above 0 and
// more points than the controller's table holds, in that order. A ring
// count beyond a 16-bit whole number stops the reading with error 6.
Parsed<CircPlaneInstruction> ReadCircPlaneInstruction(std::string_view text);

// What `tracera list` says of ScanCircPlane.
FieldGuide CircPlaneFieldGuide();

}  // namespace instructions
