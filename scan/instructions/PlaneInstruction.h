// The plane's instruction, scanned along parallel lines run to and fro:
// pacing ("PS"), point spacing, number of lines, start of the first line
// X, Y, Z, surface normal X, Y, Z, end of the first line X, Y, Z, and a
// point on the side the lines step to. Fields after the 15th are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/ScanMath.h"
#include "scan/instructions/InstructionText.h"

namespace instructions {

struct PlaneInstruction {
  InstructionText text;
  std::string pacing;            // "PS"
  double spacing = 0;            // not 0
  std::int32_t lines = 0;        // at least 2
  ScanMath::Vector start{};      // P1, the start of the first line
  ScanMath::Vector normal{};     // as given
  ScanMath::Vector end{};        // P2, the end of the first line
  ScanMath::Vector side{};       // P3, on the side the lines step to
  ScanMath::Vector direction{};  // the unit direction of the first line
  double length = 0;             // the first line's length
  ScanMath::Vector step{};       // the unit step across: direction x normal
};

// Reads a plane instruction; refuses fewer than 15 fields, a pacing other
// than PS, fewer than 2 lines, a spacing of 0, a first line without length,
// a normal along the first line and more points than the controller's table
// holds, in that order. A line count beyond a 32-bit whole number stops the
// reading with error 6.
Parsed<PlaneInstruction> ReadPlaneInstruction(std::string_view text);

// What `tracera list` says of ScanPlane.
FieldGuide PlaneFieldGuide();

}  // namespace instructions
