#include "scan/FormScanEllipse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "agent/ControllerCommands.h"
#include "geometry/ScanMath.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;

namespace {

// An instruction the ellipse takes: exactly eight commas, and something
// after the last one.
bool HasNineFields(const std::string& text) {
  if (std::count(text.begin(), text.end(), ',') != 8) return false;
  const std::string_view last = std::string_view(text).substr(text.rfind(',') + 1);
  return last.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace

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
  // 1. The instruction; every field is compared in upper case.
  if (!HasNineFields(sInstruction) || SplitInstruction() != 9) {
    RefuseAndEnd("the instruction does not have the 9 fields an ellipse takes");
    return;
  }
  const std::string side = Keyword(0);
  const std::string pacing = Keyword(1);
  const double w = FieldNumber(2);
  c_(2) = FieldNumber(3);
  c_(3) = FieldNumber(4);
  c_(4) = FieldNumber(5);
  A_ = FieldNumber(6);
  B_ = FieldNumber(7);
  rotation_ = FieldNumber(8);
  if (w == 0) {
    RefuseAndEnd("the pacing value " + Quoted(2) + " is 0; the points need a spacing");
    return;
  }
  if (A_ <= 0 || B_ <= 0) {
    RefuseAndEnd("the axes " + Quoted(6) + " and " + Quoted(7) + " are not both above 0");
    return;
  }

  // 2., 3. The angle step about the centre: given, or the whole number of
  // steps of about w round the ellipse's mean circle.
  const double rm = std::sqrt((A_ * A_ + B_ * B_) / 2);
  double phi = 0;
  if (pacing == "PA") {
    phi = w;
  } else if (pacing == "PS") {
    const double g = support::RoundHalfEven(std::fabs(2 * std::numbers::pi * rm / w));
    if (g < 5) {
      RefuseAndEnd("the spacing " + Quoted(2) + " gives fewer than 5 points round the ellipse");
      return;
    }
    phi = 360 / g;
  } else {
    RefuseAndEnd("the pacing " + Quoted(1) + " is not PA or PS");
    return;
  }

  if (!(360 / std::fabs(phi) <= kMaxScanPoints)) {
    RefuseAndEnd(TooManyPointsReason("the angle step " + Quoted(2), 360 / std::fabs(phi)));
    return;
  }

  // 4. The side of the material; s turns the outward normal towards it:
  // +1 for an inner contour, -1 for an outer one.
  if (!TakeSide(side, 0)) return;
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
