// The line's instruction: pacing ("PX", "PY" or "PZ" a point every
// increment along that machine axis, "PS" along the path), point increment,
// start X, Y, Z, end X, Y, Z, and the side of the free space the probe
// presses from (X, +X, -X, Y, +Y, -Y, Z, +Z, -Z); with exactly 11 fields
// "RWC",cutoff wavelength filters the deviations across the line.
#pragma once

#include <string>
#include <string_view>

#include "geometry/ScanMath.h"
#include "scan/instructions/InstructionText.h"

namespace instructions {

struct LineInstruction {
  InstructionText text;
  std::string pacing;          // "PX", "PY", "PZ" or "PS"
  std::string axisLetter;      // "X", "Y", "Z" or "S": the pacing's second letter
  double increment = 0;        // not 0
  ScanMath::Vector start{};
  ScanMath::Vector end{};
  std::string side;            // field 8 upper-cased: the side's name
  ScanMath::Vector sideDirection{};  // the unit machine axis it names
  bool filter = false;         // 11 fields, field 9 "RWC"

  // The cutoff wavelength of the filter, field 10 read in the user's
  // locale; raises error 9 when it was not given, 13 when it is no number.
  double CutoffWavelength() const;
};

// The unit machine axis of a side's name (X, +X, -X, Y, +Y, -Y, Z, +Z or
// -Z, in any case) into v; false for another name.
bool AxisDirectionFromName(const std::string& name, ScanMath::Vector& v);

// The line's cutoff rule: a profile sampled every increment carries waves
// longer than twice the increment, so the filter takes a cutoff wavelength
// of 0 (no filter) or one for which increment / cutoff lies between 0 and
// one half.
bool LineCutoffCarried(double increment, double cutoff);

// Reads a line instruction; refuses 8 or fewer fields, an unknown pacing,
// an increment of 0 and an unknown side, in that order. A line too short
// for two increments is refused by the scan after its save.
Parsed<LineInstruction> ReadLineInstruction(std::string_view text);

// What `tracera list` says of ScanLine.
FieldGuide LineFieldGuide();

}  // namespace instructions
