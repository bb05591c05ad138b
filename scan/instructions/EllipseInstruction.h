// The ellipse's instruction, exactly 9 fields: side ("INT" inner contour,
// "EXT" outer), pacing ("PA" an angle step about the centre, "PS" a step
// along the contour), step (its sign is the scan direction), centre X, Y,
// Z, the two half axes and the rotation of the first in degrees.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "scan/instructions/InstructionText.h"

namespace instructions {

struct EllipseInstruction {
  InstructionText text;
  std::string side;                // "INT" or "EXT"
  double sense = 1;                // +1 for an inner contour, -1 for an outer one
  std::string pacing;              // "PA" or "PS"
  double step = 0;                 // not 0
  std::array<double, 3> centre{};  // X, Y, Z
  double halfAxisA = 0;            // along the plane's first axis before rotation, above 0
  double halfAxisB = 0;            // above 0
  double rotation = 0;             // degrees
  double angleStep = 0;            // degrees about the centre: the step, or 360 over the steps round
};

// Reads an ellipse instruction; refuses a text without exactly 8 commas and
// something after the last, a step of 0, a half axis not above 0, fewer than
// 5 steps round (PS), an unknown pacing, more points than the controller's
// table holds and an unknown side, in that order.
Parsed<EllipseInstruction> ReadEllipseInstruction(std::string_view text);

// What `tracera list` says of ScanEllipse.
FieldGuide EllipseFieldGuide();

}  // namespace instructions
