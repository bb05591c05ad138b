/*
 * Builds the track speed dialog from a fixed design with two value boxes placed one below the
 * other. SetupDialog fills these from s7 and s8 after the KS query, and sends both values back in
 * one command.
 */
#include "setup/FormTrackSpeed.h"

namespace setup {

namespace {

// Positions are in twips, which SetupDialog divides by 15 to get pixels: the second box at y 960
// lands at 64 px.
SetupDialog::Design TrackSpeedDesign() {
  return {
      .windowClass = "FormTrackSpeed",
      .captionString = 124190,
      .size = {3810, 1470},
      .helpContext = 27006,
      .mnemonic = "KS",
      .instructionName = "TrackSpeed ",
      .unitsInches = 124184,
      .unitsMillimetres = 124185,
      .values = {{"lblTrackSpeed(0)", 124268, {60, 90}, "txtSpeed(0)", {60, 330, 1485, 285}, "lblUnits(0)",
                  {1650, 360}},
                 {"lblTrackSpeed(1)", 124269, {60, 720}, "txtSpeed(1)", {60, 960, 1485, 285}, "lblUnits(1)",
                  {1650, 990}}},
  };
}

}  // namespace

FormTrackSpeed::FormTrackSpeed(QWidget* parent) : SetupDialog(TrackSpeedDesign(), parent) {}

}  // namespace setup
