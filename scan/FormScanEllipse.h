// The ellipse scan: one tracking pass round an ellipse in the working
// plane, paced by angle about its centre. The simplest of the closed
// contours: it saves no controller settings, reads no command status and
// never repeats a pass. Off line it posts the nominal contour points.
//
// Instruction, exactly 9 fields: side ("INT" inner contour, "EXT" outer),
// pacing ("PA" an angle step in degrees, "PS" a step along the contour),
// the step (not 0; its sign turns the tracking direction), centre X, Y, Z,
// first and second half axis (both greater than 0), and the rotation of the
// first half axis in the working plane, in degrees.
#pragma once

#include "scan/ScanWindow.h"
#include "support/TextRules.h"

namespace scan {

class FormScanEllipse : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanEllipse(QWidget* parent = nullptr);

 protected:
  void RunScan() override;

 private:
  // The contour point at the polar angle theta (degrees) about the centre,
  // in the working plane through it, and its unit outward normal in the
  // plane's first and second axis.
  support::AxisArray ContourPoint(double theta, double& nx, double& ny) const;

  // Axis numbers of the working plane's first axis, second axis and normal.
  int s1_ = 2, s2_ = 3, s3_ = 4;
  support::AxisArray c_;  // the centre
  double A_ = 0, B_ = 0, rotation_ = 0;
};

}  // namespace scan
