// The track target zone dialog: the controller's track move target zone, a
// length, read with "KT", sent back with "KT value" and recorded as a
// "TrackMoveZone " instruction.
#pragma once

#include "setup/SetupDialog.h"

namespace setup {

class FormTrackZone : public SetupDialog {
  Q_OBJECT

 public:
  explicit FormTrackZone(QWidget* parent = nullptr);

  // The zone box.
  QLineEdit* txtDistance() const { return ValueBox(0); }
};

}  // namespace setup
