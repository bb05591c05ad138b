// The cone scan: a conical hole ("INT") or an external cone ("EXT") scanned
// with the soft probe on levels between two circular sections, in the manner
// of the cylinder scan but with a radius, a deflection and a point spacing of
// each level's own, and an approach from the side of either section.
//
// Instruction (14, 16, 17 or 19 fields): side, pacing ("PA" the angle
// between points in degrees, "PS" their spacing on the circle of the first
// radius), its value, the number of levels, base centre X, Y, Z (the centre
// of the first section), unit axis X, Y, Z, the diameter at the base, the
// diameter at the second section, the length between the two sections (not
// 0), sweep in degrees (0 or more than 360 is a full turn); with 16 fields
// "UND",break frequency; with 17 a start-direction point X, Y, Z on which the
// sweep is centred; with 19 the point and then "UND",break frequency.
#pragma once

#include "scan/LevelScan.h"

namespace scan {

class FormScanCone : public LevelScanWindow {
  Q_OBJECT

 public:
  explicit FormScanCone(QWidget* parent = nullptr);

 protected:
  void RunScan() override;
  // "IM", round to the level's start, then onto the start point.
  void RecoverLevel(Level& level) override;
};

}  // namespace scan
