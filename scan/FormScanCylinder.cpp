#include "scan/FormScanCylinder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "agent/ControllerCommands.h"
#include "scan/instructions/LevelInstruction.h"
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
  // 1. to 5. The instruction, its options by its length; what cannot be
  // scanned ends the command before anything is sent.
  const auto parsed = TakeInstruction(instructions::ReadCylinderInstruction);
  if (!parsed) return;
  const instructions::CylinderInstruction& instruction = *parsed;
  const bool filterOn = instruction.filter;
  const double fc = instruction.breakFrequency;
  const std::optional<Vector>& Q = instruction.point;
  const std::string& pacing = instruction.pacing;
  const double N = instruction.pacingValue;
  const std::int16_t n = instruction.levels;
  TakeSurface(instruction);
  r_ = instruction.radius;
  const double L = instruction.length;
  const double O = instruction.sweep;

  // 6., 7., 8.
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
    RefuseRestoreAndEnd("the pacing " + instruction.text.Quoted(1) + " is not PA or PS");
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

    if (!ScanLevel(level, M, Pe, Ne)) return;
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
