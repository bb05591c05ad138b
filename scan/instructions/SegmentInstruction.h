// The segment's instruction: "0" starts a new path; otherwise the point
// increment, a comma and a move command holding "AM" or "WM" (in any case),
// the segment's end, e.g. "0.5,AM X205,Y9.3,Z0".
#pragma once

#include <string>
#include <string_view>

#include "scan/instructions/InstructionText.h"

namespace instructions {

struct SegmentInstruction {
  bool newPath = false;     // the text is "0": the points collected so far go
  std::string spacingText;  // the text before the first comma
  double spacing = 0;       // read leniently, not 0
  std::string move;         // the text after it, blanks trimmed, as given
  std::string moveKeyword;  // the same upper-cased, as the controller gets it
};

// Reads a segment instruction; a text without a comma stops the reading
// with error 5, a spacing of 0 or a move with neither AM nor WM is refused.
Parsed<SegmentInstruction> ReadSegmentInstruction(std::string_view text);

// What `tracera list` says of ScanSegment.
FieldGuide SegmentFieldGuide();

}  // namespace instructions
