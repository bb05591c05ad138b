/*
 * Builds the track zone dialog from a fixed design: one length box under mnemonic KT, recorded as
 * TrackMoveZone. SetupDialog does the querying, sending and recording.
 */
#include "setup/FormTrackZone.h"

namespace setup {

namespace {

SetupDialog::Design TrackZoneDesign() {
  return {
      .windowClass = "FormTrackZone",
      .captionString = 124191,
      .size = {3795, 1290},
      .helpContext = 27007,
      .mnemonic = "KT",
      .instructionName = "TrackMoveZone ",
      .unitsInches = 124034,
      .unitsMillimetres = 124035,
      .values = {{"lblTrackZone", 124193, {60, 60}, "txtDistance", {60, 330, 1485, 285}, "lblUnits", {1650, 360}}},
  };
}

}  // namespace

FormTrackZone::FormTrackZone(QWidget* parent) : SetupDialog(TrackZoneDesign(), parent) {}

}  // namespace setup
