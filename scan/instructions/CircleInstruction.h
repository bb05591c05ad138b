// The circle's instruction: side ("INT" bore, "EXT" boss), pacing ("PA"
// about the centre, "PS" by distance), signed increment, centre X, Y, Z,
// diameter, start angle and sweep in degrees (0 is a full circle); with 11
// fields one pair "UND",cutoff or "SIG",code; with 13 fields
// "UND",cutoff,"SIG",code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/instructions/InstructionText.h"

namespace instructions {

struct CircleInstruction {
  InstructionText text;
  std::string side;    // "INT" or "EXT"
  double sense = -1;   // -1 for a bore, +1 for a boss
  std::string pacing;  // "PA" or "PS"
  double increment = 0;            // not 0; its sign is the scan direction
  std::array<double, 3> centre{};  // X, Y, Z
  double radius = 0;               // half the diameter, above 0
  double startAngle = 0;           // degrees
  double sweep = 360;              // degrees; 0 as given reads as 360
  bool und = false;                // low-pass filter of the radii
  double cutoff = 0;               // its undulations per revolution
  std::string cutoffText;          // the cutoff's field as given
  bool sig = false;                // outlier rejection
  std::string sigCode;             // its code as given ("P3")
};

// Reads a circle instruction; refuses too few fields, an unknown pacing, an
// increment of 0, a diameter not above 0 and an unknown side, in that order.
// Option pairs the scan does not read are left out, never refused.
Parsed<CircleInstruction> ReadCircleInstruction(std::string_view text);

// The highest low-pass cutoff (undulations per revolution) a circular
// profile of p points per revolution can carry: 500 from 2500 points, 150
// from 750, 50 from 250, 15 from 75, else 0.
double MaxFilterCutoff(double p);
// The cutoff a circular profile of pointsPerRevolution points a turn can
// carry: the request, lowered to the highest the point density allows.
double UsableCutoff(double requested, double pointsPerRevolution);
// True for the cutoffs the filter is made for: 15, 50, 150 and 500
// undulations a turn. Any other leaves a profile unfiltered.
bool IsFilterCutoff(double cutoff);

// The SIG option's rule: a letter and a whole number H. "P3" rejects the
// points standing more than 3 sigma out of the material; "N2" (any letter
// but P) those more than 2 sigma into it.
struct SigmaRule {
  std::int16_t multiple = 0;  // H
  bool positiveSide = false;  // the letter is "P" (in any case)
};

// The rule of a SIG code. Its tail after the first character is read as a
// number in the user's locale and rounded (halves to even); a tail that is
// no number raises error 13, one beyond 16 bits error 6. Read when the scan
// rejects, after its passes: a code it cannot use ends it there.
SigmaRule ReadSigmaRule(std::string_view code);

// What `tracera list` says of ScanCircle.
FieldGuide CircleFieldGuide();

}  // namespace instructions
