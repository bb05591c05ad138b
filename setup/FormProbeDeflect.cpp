/*
 * Builds the probe deflection dialog from a fixed design: one value box, caption and unit string
 * numbers for inches or millimetres, mnemonic KD and help context. SetupDialog does all the
 * querying, sending and recording.
 */
#include "setup/FormProbeDeflect.h"

namespace setup {

namespace {

SetupDialog::Design ProbeDeflectDesign() {
  return {
      .windowClass = "FormProbeDeflect",
      .captionString = 124245,
      .size = {3810, 1320},
      .helpContext = 27020,
      .mnemonic = "KD",
      .instructionName = "SoftProbeDeflection ",
      .unitsInches = 124034,
      .unitsMillimetres = 124035,
      .values = {{"lblDeflection", 124246, {60, 0}, "txtDeflection", {60, 240, 1485, 285}, "lblUnits", {1650, 300}}},
  };
}

}  // namespace

FormProbeDeflect::FormProbeDeflect(QWidget* parent) : SetupDialog(ProbeDeflectDesign(), parent) {}

}  // namespace setup
