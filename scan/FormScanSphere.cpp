#include "scan/FormScanSphere.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <string>

#include "agent/ControllerCommands.h"
#include "scan/instructions/SphereInstruction.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "support/modMessageBox.h"

namespace scan {

namespace cc = agent::ControllerCommands;
using ScanMath::Vector;

namespace {

constexpr const char* kFormScanSphereSource = "FormScanSphere";

// Points and directions of the sphere's moves and passes: at least one and
// at most six decimals.
constexpr std::string_view kForm = "0.0#####";

using ScanMath::kRadToDeg;
using ScanMath::Minus;
using ScanMath::Plus;
using ScanMath::Scaled;
using ScanMath::Unit;

}  // namespace

SphereRowFilterResult FilterSphereRows(std::span<const Vector> points, const Vector& centre,
                                       std::span<const std::int32_t> rowCounts,
                                       const modFilters::FilterCoefficients& coefficients,
                                       const std::function<void()>& yield) {
  SphereRowFilterResult result;
  result.points.reserve(points.size());
  result.posts.reserve(rowCounts.size());
  std::vector<double> distances;
  std::vector<double> filtered;
  std::vector<Vector> directions;
  std::size_t j0 = 0;
  for (const std::int32_t count : rowCounts) {
    if (count < 1 || j0 + static_cast<std::size_t>(count) > points.size()) {
      support::Raise(support::kSubscriptOutOfRange, kFormScanSphereSource,
                     "The rows hold more points than were scanned");
    }
    const auto nk = static_cast<std::size_t>(count);
    distances.resize(nk);
    filtered.resize(nk);
    directions.resize(nk);
    for (std::size_t l = 0; l < nk; ++l) {
      if (yield && (j0 + l + 1) % kYieldEvery == 0) yield();
      const Vector& p = points[j0 + l];
      Vector e{p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
      const double x = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
      // A point on the centre has no radial direction to move along.
      if (x == 0) support::Raise(support::kDivisionByZero, kFormScanSphereSource);
      distances[l] = x;
      directions[l] = {e[0] / x, e[1] / x, e[2] / x};
    }
    modFilters::RunLowPassFilter(coefficients, distances, filtered, false);
    std::vector<std::string>& batch = result.posts.emplace_back();
    batch.reserve(nk);
    for (std::size_t l = 0; l < nk; ++l) {
      const Vector q = Plus(centre, directions[l], filtered[l]);
      result.points.push_back({q[0], q[1], q[2]});
      batch.push_back(cc::BufferPoint(q));
      if (yield && (l + 1) % kYieldEvery == 0) yield();
    }
    j0 += nk;
  }
  return result;
}

FormScanSphere::FormScanSphere(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanSphere"), &kSurfaceSettings, parent) {}

double FormScanSphere::ScanDeflection(double speed, double radius, double angle) {
  const double unit = Common().Inches() ? 25.4 : 1.0;
  const double dMax = 0.4 / unit;
  const double dMin = 0.01 / unit;
  const double dyn = radius == 0 ? 0.0 : 1.06122E-4 * speed * speed / radius / std::fabs(std::cos(angle));
  // The sphere's rows are long arcs: K1 follows the dynamic part however
  // large it grows, and a slow scan may run with no deflection at all.
  dScanK1 = ScanMath::MaxValue(dMin, dyn);
  return ScanMath::MinValue(dMax, dSavedKD + dyn);
}

void FormScanSphere::SendMove(const Vector& point, const Vector& direction, std::optional<bool> vError) {
  sCmd = cc::MoveVM(point, kForm, direction, cc::kDirectionForm);
  SendCommand(sCmd, vError);
}

void FormScanSphere::RunScan() {
  // 1., 2. The instruction; a text the scan cannot use ends it before any
  // command is sent.
  const auto parsed = TakeInstruction(instructions::ReadSphereInstruction);
  if (!parsed) return;
  const instructions::SphereInstruction& instruction = *parsed;
  const double b = instruction.spacing;
  const std::int32_t n = instruction.rows;
  Cs_ = instruction.centre;
  A_ = instruction.axis;
  double length = 0;
  R_ = instruction.radius;
  const double v = instruction.startHeight;
  const bool filter = instruction.filter;
  const double fc = instruction.breakFrequency;
  dSense = instruction.sense;

  // 5., 6. From here on every way out restores the settings.
  SaveControllerSettings();
  if (n < 1) {
    RefuseRestoreAndEnd("the number of rows " + instruction.text.Quoted(2) + " is below 1");
    return;
  }
  counts_.assign(static_cast<std::size_t>(n) + 1, 0);

  // 7. Wide spacing or a filtered scan: the controller's own filter off.
  if (filter || b > FilterOffSpacing()) SendFSZero();

  // 8., 9. The start latitude, and the probe centre's offset from the surface.
  if (!(std::fabs(v) < R_)) {
    RefuseRestoreAndEnd("the start height " + instruction.text.Quoted(10) + " is not inside the radius of the sphere");
    return;
  }
  phi0_ = ScanMath::ArcSin(v / R_) / ScanMath::kDegToRad;
  const double d = ScanDeflection(dPrimarySpeed, R_, 0);
  dProbeOffset = dProbeRadius - d;

  // 10. Approach from beyond the pole (ball) or the open side (cavity), then
  // to the equator at longitude 0.
  Vector P, Np;
  ScanMath::SpherePoint(Cs_, A_, R_, 0, 0, dSense, P, Np);
  SendMove(Plus(P, A_, dSense * (dSavedAL + R_)), A_);
  SendMove(P, Np);

  // 11. The rows.
  Vector Pe{}, Ne{};
  lonEnd_ = -180.0 / n;
  for (std::int32_t i = 1; i <= n; ++i) {
    lonStart_ = support::ToLong(lonEnd_ + 180.0 / n) % 360;
    lonEnd_ = support::ToLong(lonStart_ + 180.0) % 360;
    ScanMath::SpherePoint(Cs_, A_, R_, phi0_, static_cast<double>(lonStart_), dSense, Ps_, Ns_);
    if (i > 1 && MoveToNextArc(Pe, Ps_, Cs_, dSense) != 0) {
      RefuseRestoreAndEnd(ControllerRefused("the move to row " + std::to_string(i)));
      return;
    }
    SendCommand(cc::kBeginRun);

    const Vector Pc = Plus(Ps_, Ns_, dProbeOffset);
    if (!SendChecked(cc::MoveWM(Pc, kForm), "the probe centre's move onto row " + std::to_string(i))) return;

    // The row's plane and the probe centre's path in it.
    const Vector H = Plus(Cs_, A_, ScanMath::DotProduct(A_, Minus(Pc, Cs_)));
    Dr_ = Unit(Minus(Pc, H));
    Rs_ = Unit(Minus(Ps_, Cs_));
    ScanMath::CrossProduct(Minus(Ps_, Cs_), A_, Mn_, length);
    Rc_ = R_ + dSense * dProbeOffset;
    const double c = b * Rc_ / R_;

    setup_ = cc::ScanSetupSpacing(std::fabs(c), kForm);
    if (!SendChecked(setup_, "the scan set-up '" + setup_ + "' of row " + std::to_string(i))) return;
    int mode = support::ToInteger(Common().s7());
    bool trackPass = false;
    rowPassesFailed_ = true;
    for (int pass = 1; !RunPass(mode, i, trackPass); ++pass) {
      if (pass >= kMaxPassRepeats) RaiseTooManyPasses(kFormScanSphereSource);
    }

    // Off the surface at the row's end.
    ScanMath::SpherePoint(Cs_, A_, R_, phi0_, lonEnd_, dSense, Pe, Ne);
    if (trackPass) SendCommand(cc::kTrackDone);
    SendCommand(cc::kDwell);
    SendCommand(cc::kEndRun);
    SendMove(Pe, Ne, false);
    if (!Accepted("the move off the end of row " + std::to_string(i))) return;
    // A row whose every pass was refused, after others alike.
    if (!rowPassesFailed_) {
      failedRowsInARow_ = 0;
    } else if (++failedRowsInARow_ >= kMaxFailedStretches) {
      RefuseRestoreAndEnd(FailedStretchesReason("rows", i, lastPassStatus_));
      return;
    }
  }

  // 12. Away along the axis: beyond the pole for a ball, out of the open
  // side for a cavity.
  const Vector T = dSense > 0 ? Plus(Pe, A_, dSavedAL + R_ - v) : Plus(Pe, A_, -dSavedAL - v);
  SendCommand(std::vector<std::string>{std::string(cc::kDwell), std::string(cc::kPosition)});
  const Vector X{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
  SendMove(Plus(X, A_, ScanMath::DotProduct(A_, Minus(T, X))), A_);

  // 13. The filter: a full circle of the probe-centre radius at the spacing
  // of the rows gives the samples per revolution.
  if (filter) {
    iScanFile.Close();
    const double c = b * Rc_ / R_;
    SphereDigitalFilter(support::ToLong(8 * std::atan(1.0) * Rc_ / c), fc, counts_);
  }

  // 14: the settings back, and the end.
  RestoreAndEnd();
}

bool FormScanSphere::RunPass(int& mode, long row, bool& trackPass) {
  trackPass = false;
  switch (mode) {
    case 1:
      sCmd = cc::CircularPassAbout(Mn_, Rs_, Cs_, kForm, Rc_, 2 * (90 - phi0_), kForm);
      break;
    case 2:
      // Back to the row's start before the tracking pass.
      SendCommand(cc::kEndRun);
      SendMove(Ps_, Ns_);
      SendCommand(cc::kBeginRun);
      [[fallthrough]];
    case 0: {
      Vector D;
      double length = 0;
      ScanMath::CrossProduct(Mn_, Dr_, D, length);
      const std::string label = ScanMath::AxisName(D);
      SendCommand(cc::Setting("KD", ScanDeflection(dSecondarySpeed, R_)));
      Vector reversed;
      ScanMath::VectorNegate(Ns_, reversed);
      SendCommand(cc::TrackApproach(reversed));
      SendCommand(setup_);
      Vector Pe, Ne;
      ScanMath::SpherePoint(Cs_, A_, R_, phi0_, lonEnd_, dSense, Pe, Ne);
      sCmd = cc::TrackMoveAbout(label, Mn_, Minus(Pe, Ps_), kForm);
      trackPass = true;
      break;
    }
    default:
      // The controller asks for a pass this scan does not know: it gets the
      // command built last again.
      break;
  }

  SendCommand(std::vector<std::string>{cc::Setting("K1", dScanK1), sCmd, std::string(cc::kReadPoints)});
  lastPassStatus_ = Common().s0();
  const bool online = Common().MpOnline();
  std::int32_t written = 0;
  if (online) {
    if (Common().s0() == 0) {
      rowPassesFailed_ = false;
      const std::int32_t k = support::ToLong(Common().s7());
      SetScanPointCount(k);
      WriteScanPoints(k);
      written = k;
    }
  } else {
    rowPassesFailed_ = false;
    PostNominalRow();
    written = 3;
  }
  // The row counts every point it wrote to the scan-data file, over all its
  // passes: the filter reads the file row by row by these counts, so a
  // failed pass (no points) or a pass broken off and scanned again must not
  // shift the rows that follow.
  counts_[static_cast<std::size_t>(row)] += written;

  if (trackPass || !online || Common().ScanDeflectStatus() == 1) return true;

  // A deflection fault broke the pass off: back to the row's start, on the
  // pass the controller asks for next.
  mode = support::ToInteger(static_cast<double>(Common().ScanDeflectStatus()));
  SendCommand(cc::kPosition);
  const Vector X{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
  const Vector U = Unit(Minus(X, Cs_));
  const Vector P = Plus(Cs_, U, Rc_);
  sCmd = cc::MoveVM(P, kForm, Scaled(U, dSense), cc::kDirectionForm);
  RecoverToArcStart(P, Ps_, Cs_, Mn_, dSense);
  return false;
}

void FormScanSphere::PostNominalRow() {
  const double latitudes[] = {phi0_, 90, phi0_};
  const double longitudes[] = {static_cast<double>(lonStart_), (lonStart_ + lonEnd_) / 2, lonEnd_};
  std::vector<std::string> batch;
  for (int k = 0; k < 3; ++k) {
    Vector p, normal;
    ScanMath::SpherePoint(Cs_, A_, R_, latitudes[k], longitudes[k], dSense, p, normal);
    iScanFile.WritePoint({p[0], p[1], p[2]});
    batch.push_back(cc::BufferPoint(p));
  }
  SendCommand(batch);
  SetScanPointCount(3);
}

long FormScanSphere::MoveToNextArc(const Vector& Pa, const Vector& Pb, const Vector& C, double sense) {
  double rA = 0;
  const Vector a = Unit(Minus(Pa, C), &rA);
  const Vector e = Unit(Minus(Pb, C));
  Vector K;
  double length = 0;
  ScanMath::CrossProduct(a, e, K, length);
  const double theta = 2 * ScanMath::ArcSin(ScanMath::Distance3D(Pa[0], Pa[1], Pa[2], Pb[0], Pb[1], Pb[2]) / (2 * rA)) *
                       kRadToDeg;
  const double q = rA + sense * (dProbeRadius + dSavedCL);

  // The probe leaves and reaches the surface on its free side: outwards
  // from a ball, inwards in a cavity, so that it never stands in the wall.
  sCmd = cc::MoveVM(Pa, kForm, Scaled(a, sense), kForm);
  SendCommand(sCmd, false);
  if (Common().s0() == 0) {
    SendCommand(cc::kDwell);
    sCmd = cc::CircleMoveCW(K, a, C, kForm, q, theta);
    SendCommand(sCmd, false);
  }
  if (Common().s0() == 0) {
    sCmd = cc::MoveVM(Pb, kForm, Scaled(e, sense), kForm);
    SendCommand(sCmd, false);
  }
  return Common().s0();
}

long FormScanSphere::RecoverToArcStart(const Vector& P, const Vector& T, const Vector& C, const Vector& Ax,
                                       double sense) {
  double rP = 0;
  const Vector u = Unit(Minus(P, C), &rP);
  const Vector w = Unit(Minus(T, C));
  double theta = 2 * ScanMath::ArcSin(ScanMath::Distance3D(P[0], P[1], P[2], T[0], T[1], T[2]) / (2 * rP)) *
                 kRadToDeg;
  // The probe is turned back against the direction of travel: past the far
  // side of the circle the way back is the long one.
  Vector travel;
  double length = 0;
  ScanMath::CrossProduct(Ax, w, travel, length);
  if (ScanMath::DotProduct(u, travel) < 0) theta = 360 - theta;
  const double q = rP + sense * (dProbeRadius + dSavedCL);

  const std::string F = LinearFormat();
  SendCommand(std::vector<std::string>{cc::MoveVM(P, F, Scaled(u, sense), F), std::string(cc::kDwell),
                                       cc::Setting("TU", dSavedTU, F), cc::Setting("SD", dPrimarySpeed),
                                       cc::CircleMoveCW(Ax, u, C, F, q, -theta), cc::Setting("SD", dSavedSD)});
  if (Common().s0() != 0) {
    SendCommand(cc::kManual);
  } else {
    sCmd = cc::TrackTolerance(0.1 * dSavedKD);
    bTTApplied = SendCommand(sCmd);
    sCmd = cc::MoveVM(T, F, Scaled(w, sense), F);
    SendCommand(sCmd, false);
  }
  return Common().s0();
}

bool FormScanSphere::SphereDigitalFilter(long lPtsPerRev, double dBreakFreq,
                                         const std::vector<std::int32_t>& vIndex) {
  try {
    const std::string rawPath = PointFilePath(kScanDataFile);
    if (!support::FileExists(rawPath)) {
      support::Raise(support::kFileNotFound, kFormScanSphereSource, "File not found");
    }
    // A fit the host refused leaves the centre of an earlier fit in its
    // table: points filtered about it would be posted as this sphere's
    // measurement, so nothing is posted and the scan ends as failed.
    if (!SendCommand(cc::kFitSphere) || Common().s0() != 0) {
      Refuse(ControllerRefused("the sphere fit '" + std::string(cc::kFitSphere) + "'") +
             ": no filtered point was posted");
      return false;
    }
    const Vector Q{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
    if (!std::isfinite(Q[0]) || !std::isfinite(Q[1]) || !std::isfinite(Q[2])) {
      Refuse("the sphere fit '" + std::string(cc::kFitSphere) + "' gave no usable centre: no filtered point was posted");
      return false;
    }
    SendCommand(cc::kPostFit);

    const std::vector<Vector> points = ReadPointFile(rawPath);
    if (points.empty()) {
      Refuse("the scan-data file holds no points: there is nothing to filter");
      return false;
    }

    iScanFile.Open(PointFilePath(kFilteredDataFile), PointFile::Mode::kReplace);
    const modFilters::FilterCoefficients coefficients =
        modFilters::ButterworthCoefficients(static_cast<double>(lPtsPerRev), dBreakFreq);
    SendCommand(cc::kClearBuffer);

    const std::span<const std::int32_t> rows =
        vIndex.size() > 1 ? std::span<const std::int32_t>(vIndex).subspan(1) : std::span<const std::int32_t>();
    std::size_t j0 = 0;
    for (const std::int32_t count : rows) {
      // Row by row, so that a row posts only once it is filtered.
      const std::int32_t one[] = {count};
      if (count < 1 || j0 + static_cast<std::size_t>(count) > points.size()) {
        support::Raise(support::kSubscriptOutOfRange, kFormScanSphereSource,
                       "The rows hold more points than were scanned");
      }
      const SphereRowFilterResult row = FilterSphereRows(std::span<const Vector>(points).subspan(j0, count), Q, one,
                                                         coefficients, [this] { PumpMessages(); });
      for (const Vector& p : row.points) iScanFile.WritePoint(p);
      SendCommand(row.posts.front());
      j0 += static_cast<std::size_t>(count);
    }
    return true;
  } catch (const support::RuntimeError& error) {
    FilterFailed("the rows", error);
    return false;
  }
}

}  // namespace scan
