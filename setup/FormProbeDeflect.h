// The probe deflection dialog: the soft probe's scanning deflection, a
// length, read with "KD", sent back with "KD value" and recorded as a
// "SoftProbeDeflection " instruction.
#pragma once

#include "setup/SetupDialog.h"

namespace setup {

class FormProbeDeflect : public SetupDialog {
  Q_OBJECT

 public:
  explicit FormProbeDeflect(QWidget* parent = nullptr);

  // The deflection box.
  QLineEdit* txtDeflection() const { return ValueBox(0); }
};

}  // namespace setup
