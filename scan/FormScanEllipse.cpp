#include "scan/FormScanEllipse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "agent/ControllerCommands.h"
#include "geometry/ScanMath.h"
#include "scan/instructions/EllipseInstruction.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;

FormScanEllipse::FormScanEllipse(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanEllipse"), nullptr, parent) {}

support::AxisArray FormScanEllipse::ContourPoint(double theta, double& nx, double& ny) const {
  double x = 0, y = 0;
  ScanMath::EllipsePoint(x, y, nx, ny, A_, B_, rotation_, theta);
  support::AxisArray p;
  p(s1_) = c_(s1_) + x;
  p(s2_) = c_(s2_) + y;
  p(s3_) = c_(s3_);
  return p;
}

void FormScanEllipse::RunScan() {
  // 1. to 4. The instruction, every field compared in upper case: the angle
  // step about the centre (given, or the whole number of steps of about the
  // spacing round the ellipse's mean circle) and the side, +1 for an inner
  // contour, -1 for an outer one.
  const auto parsed = TakeInstruction(instructions::ReadEllipseInstruction);
  if (!parsed) return;
  const instructions::EllipseInstruction& instruction = *parsed;
  const double w = instruction.step;
  for (int axis = 2; axis <= 4; ++axis) c_(axis) = instruction.centre[static_cast<std::size_t>(axis - 2)];
  A_ = instruction.halfAxisA;
  B_ = instruction.halfAxisB;
  rotation_ = instruction.rotation;
  const double phi = instruction.angleStep;
  // s turns the outward normal towards the material: +1 for an inner
  // contour, -1 for an outer one.
  dSense = -instruction.sense;
  const double s = -dSense;

  // 5: the working plane, the scan-data file anew, the linear format.
  s1_ = static_cast<int>(Common().s1());
  s2_ = static_cast<int>(Common().s2());
  s3_ = static_cast<int>(Common().s3());
  PointFile file;
  file.Open(PointFilePath(kScanDataFile), PointFile::Mode::kReplace);
  const std::string F = LinearFormat();

  // 6., 7. To the start at angle 0, probing towards the material.
  SendCommand(cc::kBeginRun);
  SendCommand(cc::kCircleUser);
  double nx = 0, ny = 0;
  const support::AxisArray P = ContourPoint(0, nx, ny);
  support::AxisArray V;
  V(s1_) = -s * nx;
  V(s2_) = -s * ny;
  V(s3_) = 0;
  SendCommand(cc::MoveVM(P.Values(), F, V.Values()));

  // 8., 9. Track with the probe pressed against the contour, travelling
  // round it the way the step's sign and the side ask.
  support::AxisArray K;
  K(s1_) = -V(s1_);
  K(s2_) = -V(s2_);
  K(s3_) = 0;
  SendCommand(cc::TrackApproach(K.Values()));
  const double theta = (ScanMath::VectorAngle2D(K(s2_), K(s1_)) + s * (w > 0 ? 1.0 : -1.0) * 90) * ScanMath::kDegToRad;
  support::AxisArray Tangent;
  Tangent(s1_) = std::cos(theta);
  Tangent(s2_) = std::sin(theta);
  Tangent(s3_) = 0;
  const std::string L = ScanMath::AxisName(Tangent.Values());

  // 10., 11. The set-up about the centre, and the tracking pass.
  SendCommand(cc::ScanSetupPolar(c_(s1_), c_(s2_), phi, F));
  SendCommand(cc::TrackMove(L, cc::PlaneName(s1_)));

  // 12., 13. The points: the controller's on line; off line the nominal
  // contour every phi degrees, each posted on its own.
  if (Common().MpOnline()) {
    SendCommand(cc::kReadPoints);
    SetScanPointCount(support::ToLong(Common().s7()));
  } else {
    const long n = support::ToLong(support::RoundHalfEven(360 / phi));
    SetScanPointCount(n);
    for (long j = 1; j <= n; ++j) {
      const support::AxisArray Q = ContourPoint(static_cast<double>(j - 1) * phi, nx, ny);
      // The host's point table holds X, Y, Z, whatever the working plane.
      for (int k = 0; k < 3; ++k) Common().put_s9(j - 1, k, Q(k + 2));
      SendCommand(cc::BufferPoint(Q.Values()));
    }
  }

  // 14., 15. The tracking pass ends; the points go to the scan-data file.
  SendCommand(cc::kTrackDone);
  for (long j = 0; j < ScanPointCount(); ++j) file.WritePoint(CommonPoint(j));
  file.Close();

  // 16: the end (the ellipse saved no settings).
  EndScan();
}

}  // namespace scan
