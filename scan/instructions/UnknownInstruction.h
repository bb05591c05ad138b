// The unknown contour's instruction, 15 or 16 fields, every one upper-cased:
// a field read without effect, pacing "S", the track's direction (X, +X,
// -X, Y, +Y, -Y, Z, +Z, -Z), point increment, start point X, Y, Z, surface
// direction at the start X, Y, Z, end point X, Y, Z, whether to move back
// off the surface at the end, the set-up's mode ("INTERNAL" or "USER"),
// and optionally "APPEND".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "geometry/ScanMath.h"
#include "scan/instructions/InstructionText.h"

namespace instructions {

struct UnknownInstruction {
  std::vector<std::string> fields;  // every field upper-cased
  std::string direction;            // field 2
  double spacing = 0;               // field 3, not 0
  ScanMath::Vector start{};
  ScanMath::Vector normal{};        // away from the material
  ScanMath::Vector end{};
  std::string mode;                 // field 14: "INTERNAL", "USER" or another (none sent)
  bool append = false;              // 16 fields, the last "APPEND"

  // Field 13 as a Boolean ("True", "False" or a number); raises error 13
  // for another text.
  bool RetractAtEnd() const;
};

// Reads an unknown-contour instruction; refuses a count other than 15 or 16
// (or a closing comma), a pacing other than S, a direction the track does
// not know and a spacing of 0, in that order.
Parsed<UnknownInstruction> ReadUnknownInstruction(std::string_view text);

// What `tracera list` says of ScanUnknown.
FieldGuide UnknownFieldGuide();

}  // namespace instructions
