// The scan speed dialog: the controller's two scan (track) speeds, read with
// "KS", sent back with "KS first,second" and recorded as a "TrackSpeed "
// instruction.
#pragma once

#include "setup/SetupDialog.h"

namespace setup {

class FormTrackSpeed : public SetupDialog {
  Q_OBJECT

 public:
  explicit FormTrackSpeed(QWidget* parent = nullptr);

  // Speed box i (0 first speed, 1 second speed).
  QLineEdit* txtSpeed(int i) const { return ValueBox(i); }
};

}  // namespace setup
