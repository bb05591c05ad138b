// The cylinder scan: a bore ("INT") or a shaft ("EXT") scanned with the soft
// probe on levels from the base centre along the axis, each level a circle
// (or an arc of the sweep) run in the opposite direction of the one before;
// with "UND" the levels are low-pass filtered on their distances from the
// fitted axis and posted.
//
// Instruction (13, 15, 16 or 18 fields): side, pacing ("PA" the angle
// between points in degrees, "PS" their spacing on the nominal circle), its
// value, the number of levels, base centre X, Y, Z, unit axis X, Y, Z,
// diameter, length from the first to the last level, sweep in degrees (0 or
// more than 360 is a full turn); with 15 fields "UND",break frequency; with
// 16 a start-direction point X, Y, Z on which the sweep is centred; with 18
// the point and then "UND",break frequency.
#pragma once

#include "scan/LevelScan.h"

namespace scan {

class FormScanCylinder : public LevelScanWindow {
  Q_OBJECT

 public:
  explicit FormScanCylinder(QWidget* parent = nullptr);

 protected:
  void RunScan() override;
  // "IM", off the surface and into the level's plane, then round to the start.
  void RecoverLevel(Level& level) override;

 private:
  double r_ = 0;  // nominal radius
};

}  // namespace scan
