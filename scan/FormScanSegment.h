// The segment scan: one piece of a path that the host builds up segment by
// segment. Each instruction carries a point spacing and one move command of
// the controller's language; the window sets up the scan with that spacing,
// posts the move and appends the points it returns to the scan-data file, so
// that the file collects the whole path. The instruction "0" deletes the file
// and so starts a new path. Nothing is saved or restored around a segment.
//
// Instruction: "0", or spacing "," move command (for example
// "0.5,AM X10,Y0,Z5"; further commas belong to the move command, which is
// upper-cased and must contain "AM" or "WM").
#pragma once

#include "scan/ScanWindow.h"

namespace scan {

class FormScanSegment : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanSegment(QWidget* parent = nullptr);

 protected:
  void RunScan() override;
};

}  // namespace scan
