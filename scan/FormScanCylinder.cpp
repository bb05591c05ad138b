#include "scan/FormScanCylinder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "agent/ControllerCommands.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;

namespace {

constexpr LevelScanRules kCylinderRules{
    "FormScanCylinder", &cc::FitCylinder,
    /*circleCentreInLinearForm=*/true,
    /*trackSendsK1=*/true,
    /*offlinePointsInOneRequest=*/false,
    /*designPerLevel=*/false,
};

}  // namespace

FormScanCylinder::FormScanCylinder(QWidget* parent)
    : LevelScanWindow(*FindScanWindowStyle("FormScanCylinder"), kCylinderRules, parent) {}

void FormScanCylinder::RunScan() {
  // 1., 2. The instruction's length tells which options it carries.
  const int m = SplitInstruction();
  if (m != 13 && m != 15 && m != 16 && m != 18) {
    RefuseAndEnd("the instruction has " + std::to_string(m) + " fields; a cylinder takes 13, 15, 16 or 18");
    return;
  }
  bool filterOn = false;
  double fc = 0;
  std::optional<Vector> Q;
  if (m == 16 || m == 18) Q = Vector{FieldNumber(13), FieldNumber(14), FieldNumber(15)};
  if (m == 15 || m == 18) {
    const int k = m == 15 ? 13 : 16;
    filterOn = Keyword(k) == "UND";
    fc = support::LocaleNumber(Field(k + 1));
  }

  // 3. The cylinder.
  const std::string side = Keyword(0);
  const std::string pacing = Keyword(1);
  const double N = FieldNumber(2);
  const std::int16_t n = support::ToInteger(FieldNumber(3));
  surface_.B = {FieldNumber(4), FieldNumber(5), FieldNumber(6)};
  surface_.A = {FieldNumber(7), FieldNumber(8), FieldNumber(9)};
  r_ = FieldNumber(10) / 2;
  const double L = FieldNumber(11);
  double O = FieldNumber(12);

  // 4., 5. What cannot be scanned ends the command before anything is sent.
  if (!TakeSide(side, 0)) return;
  if (N == 0) {
    RefuseAndEnd("the pacing value " + Quoted(2) + " is 0; the points need a spacing");
    return;
  }
  if (n < 2) {
    RefuseAndEnd("the number of levels " + Quoted(3) + " is below 2");
    return;
  }
  if (!IsUnitAxis(surface_.A)) {
    RefuseAndEnd("the axis " + Quoted(7) + "," + Quoted(8) + "," + Quoted(9) + " is not a unit vector");
    return;
  }
  {
    // Every level is a sweep of the nominal circle at the spacing asked for.
    const double sweep = O == 0 || O > 360 ? 360 : O;
    const double perLevel =
        pacing == "PS" ? 2 * 3.14159265358979 * std::fabs(r_) * sweep / 360 / std::fabs(N) : sweep / std::fabs(N);
    const double points = static_cast<double>(n) * std::max(1.0, perLevel);
    if (!(points <= kMaxScanPoints)) {
      RefuseAndEnd(TooManyPointsReason("the " + std::to_string(n) + " levels at the pacing value " + Quoted(2),
                                       points));
      return;
    }
  }

  // 6., 7., 8. The sweep (0 or beyond a turn: a full turn), the surface,
  // and the settings saved.
  if (O == 0 || O > 360) O = 360;
  surface_.O = O;
  surface_.radius = r_;
  surface_.slope = 0;
  SaveControllerSettings();
  ResetLevelCounts(n);
  const double sense = dSense;
  const Vector& A = surface_.A;

  // 9. The probe centre runs on a circle off the surface by the probe
  // radius less the scan deflection.
  const double d = ScanDeflection(dPrimarySpeed, r_);
  dProbeOffset = dProbeRadius - d;
  const double Rp = r_ + sense * dProbeOffset;

  // 10. The spacing of the points on that circle.
  double c = 0;
  if (pacing == "PA") {
    c = 2 * Rp * std::sin(N / 2 * ScanMath::kDegToRad);
  } else if (pacing == "PS") {
    c = Divide(N * Rp, r_);
  } else {
    RefuseRestoreAndEnd("the pacing " + Quoted(1) + " is not PA or PS");
    return;
  }

  // 11., 12. Wide spacing and the filter both need the controller's own
  // filter off.
  if (filterOn || c > FilterOffSpacing()) SendFSZero();
  F_ = LinearFormat();

  // 13. The sweep.
  double a0 = 0, a1 = 0;
  SweepAngles(Q, a0, a1);

  // 14. The levels, from the base along the axis, back and forth.
  double h = 0;
  int S = 1;
  Vector Pe{}, Ne{};
  for (int i = 0; i < n; ++i) {
    SendCommand(cc::Setting("KD", dSavedKD));
    SendCommand(cc::kBeginRun);
    SendCommand(cc::kCircleUser);
    if (i > 0) h = h + L / (n - 1);

    Level level;
    level.i = i;
    level.S = S;
    level.h = h;
    level.a0 = a0;
    level.a1 = a1;
    level.Ch = surface_.B;
    ScanMath::VectorAddScaled(level.Ch, A, h);
    SurfaceAt(h, a0, level.P0, level.N0);
    ScanMath::VectorSubtract(level.P0, level.Ch, level.R0);
    double length = 0;
    ScanMath::Normalize(level.R0, length);

    // From beyond the last level along the axis, then onto the start.
    if (i == 0) {
      Vector approach = level.P0;
      ScanMath::VectorAddScaled(approach, A, dSavedAL + L);
      SendMove(approach, level.N0, F_);
    }
    SendMove(level.P0, level.N0, F_, false);
    if (!Accepted("the move to the start of level " + std::to_string(i + 1))) return;
    ConeAt(Rp, 0, h, a0, level.X, level.Xn);
    SendCommand(cc::Setting("K1", dScanK1));
    if (!SendChecked(cc::MoveWM(level.X, F_), "the probe centre's move onto level " + std::to_string(i + 1))) return;
    level.setup = cc::ScanSetupSpacing(std::fabs(c), cc::kGeneral);
    if (!SendChecked(level.setup, "the scan set-up '" + level.setup + "' of level " + std::to_string(i + 1))) return;
    const int M = support::ToInteger(Common().s7());
    level.Rp = Rp;
    level.c = c;
    level.trackRadius = r_;

    const bool trackPass = RunLevelPasses(level, M);
    if (!FinishLevel(level, trackPass, Pe, Ne)) {
      RefuseRestoreAndEnd(ControllerRefused("the move off the end of level " + std::to_string(i + 1)));
      return;
    }
    if (!KeepsFindingPoints(level)) return;
    std::swap(a0, a1);
    S = -S;
  }

  // 15. Off along the axis.
  Vector retreat = Pe;
  ScanMath::VectorAddScaled(retreat, A, dSavedAL);
  SendMove(retreat, Ne, F_);

  // 16. The filter, for the points over the sweep of one level.
  if (filterOn) {
    iScanFile.Close();
    const long W = support::ToLong(Divide(std::atan(1.0) * Rp * O, 45 * c));
    const std::vector<long> perLevel(static_cast<std::size_t>(n), W);
    FilterScanLevels(A, perLevel, fc, Q.has_value());
  }

  // 17: the settings back, and the end.
  RestoreAndEnd();
}

void FormScanCylinder::RecoverLevel(Level& level) {
  const Vector& A = surface_.A;
  const double sense = dSense;
  SendCommand(cc::kPosition);
  const Vector X{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
  // The probe position brought into the level's plane, and the surface
  // normal there.
  const double t = ScanMath::PlaneDistance(level.Ch, A, X);
  Vector Xp = X;
  ScanMath::VectorAddScaled(Xp, A, -t);
  Vector Nx{};
  ScanMath::VectorSubtract(Xp, level.Ch, Nx);
  for (double& v : Nx) v = sense * v;
  double length = 0;
  ScanMath::Normalize(Nx, length);
  Vector off = X;
  ScanMath::VectorAddScaled(off, Nx, -dProbeRadius);
  SendMove(off, Nx, F_);
  Vector Xs = Xp;
  ScanMath::VectorAddScaled(Xs, Nx, -dProbeRadius);
  SendMove(Xs, Nx, F_);
  SurfaceAt(level.h, level.a0, level.P0, level.N0);
  level.X = level.P0;
  level.Xn = level.N0;
  RecoverToArcStart(Xs, level.P0, level.Ch, A, sense, level.S);
}

}  // namespace scan
