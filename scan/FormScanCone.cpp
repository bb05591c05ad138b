#include "scan/FormScanCone.h"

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

constexpr LevelScanRules kConeRules{
    "FormScanCone", &cc::FitCone,
    /*circleCentreInLinearForm=*/false,
    /*trackSendsK1=*/false,
    /*offlinePointsInOneRequest=*/true,
    /*designPerLevel=*/true,
};

// The cone's moves onto the surface write their points to the micrometre
// fraction the directions have.
constexpr std::string_view kPointForm = cc::kDirectionForm;

// The point of the axis (through B along A) at the height of p.
ScanMath::Vector AxisPointAt(const ScanMath::Vector& B, const ScanMath::Vector& A, const ScanMath::Vector& p) {
  ScanMath::Vector fromBase{};
  ScanMath::VectorSubtract(p, B, fromBase);
  ScanMath::Vector centre = B;
  ScanMath::VectorAddScaled(centre, A, ScanMath::DotProduct(A, fromBase));
  return centre;
}

}  // namespace

FormScanCone::FormScanCone(QWidget* parent)
    : LevelScanWindow(*FindScanWindowStyle("FormScanCone"), kConeRules, parent) {}

void FormScanCone::RunScan() {
  // 1. to 5. The instruction, its options by its length: the cone's two
  // sections H apart along the axis; what cannot be scanned ends the command
  // before anything is sent.
  const auto parsed = TakeInstruction(instructions::ReadConeInstruction);
  if (!parsed) return;
  const instructions::ConeInstruction& instruction = *parsed;
  const bool filterOn = instruction.filter;
  const double fc = instruction.breakFrequency;
  const std::optional<Vector>& Q = instruction.point;
  const std::string& side = instruction.side;
  const std::string& pacing = instruction.pacing;
  const double E = instruction.pacingValue;
  const std::int16_t n = instruction.levels;
  TakeSurface(instruction);
  const double r0 = instruction.radius0;
  const double r1 = instruction.radius1;
  const double H = instruction.length;
  const double O = instruction.sweep;

  // 6., 7. The settings saved, the probe offset by the kept deflection,
  // and the sweep (0 or beyond a turn: a full turn).
  SaveControllerSettings();
  dProbeOffset = dProbeRadius - dSavedKD;
  F_ = LinearFormat();
  ResetLevelCounts(n);
  std::vector<long> W(static_cast<std::size_t>(n), 0);
  const Vector& A = surface_.A;
  const Vector& B = surface_.B;

  // 8. The change of radius per unit of height.
  if (H == 0) {
    RefuseRestoreAndEnd("the length " + instruction.text.Quoted(12) + " between the two sections is 0");
    return;
  }
  const double sl = Divide(r1 - r0, H);
  surface_.radius = r0;
  surface_.slope = sl;

  // 9. The sweep.
  double a0 = 0, a1 = 0;
  SweepAngles(Q, a0, a1);

  // 10. A hole is entered from beyond the second section; an external cone
  // from before the first, where it is wider (a cylinder from beyond).
  const bool fromBeyond = side == "INT" || r0 == r1;
  {
    Vector P{}, Np{};
    SurfaceAt(0, a0, P, Np);
    ScanMath::VectorAddScaled(P, A, fromBeyond ? dSavedAL + H : -dSavedAL);
    SendMove(P, Np, kPointForm);
    if (!Accepted("the approach move")) return;
  }

  // 11. The levels, from the first section to the second, back and forth.
  int S = 1;
  Vector Pe{}, Ne{};
  for (int i = 0; i < n; ++i) {
    Level level;
    level.i = i;
    level.S = S;
    level.h = H / (n - 1) * i;
    level.a0 = a0;
    level.a1 = a1;
    SurfaceAt(level.h, a0, level.P0, level.N0);
    SendMove(level.P0, level.N0, kPointForm);
    if (!Accepted("the move to the start of level " + std::to_string(i + 1))) return;
    SendCommand(cc::kBeginRun);

    // This level's radius sets its deflection and its probe-centre circle.
    Vector Ch = AxisPointAt(B, A, level.P0);
    Vector radial{};
    ScanMath::VectorSubtract(level.P0, Ch, radial);
    double rh = 0;
    ScanMath::Normalize(radial, rh);
    const double d = ScanDeflection(dPrimarySpeed, rh);
    dProbeOffset = dProbeRadius - d;
    SendCommand(cc::Setting("KD", d));
    Vector Pc = level.P0;
    ScanMath::VectorAddScaled(Pc, level.N0, dProbeOffset);
    if (!SendChecked(cc::MoveWM(Pc, kPointForm), "the probe centre's move onto level " + std::to_string(i + 1))) {
      return;
    }
    level.Ch = AxisPointAt(B, A, Pc);
    ScanMath::VectorSubtract(Pc, level.Ch, level.R0);
    ScanMath::Normalize(level.R0, level.Rp);

    // Spacing by angle, or by distance scaled with the first radius.
    level.c = pacing == "PA" ? 2 * level.Rp * std::sin(E / 2 * ScanMath::kDegToRad) : Divide(E * level.Rp, r0);
    W[static_cast<std::size_t>(i)] = support::ToLong(Divide(std::atan(1.0) * level.Rp * O, 45 * level.c));
    if (!bFSChanged && (filterOn || level.c > FilterOffSpacing())) SendFSZero();

    level.setup = cc::ScanSetupSpacing(std::fabs(level.c), cc::kGeneral);
    if (!SendChecked(level.setup, "the scan set-up '" + level.setup + "' of level " + std::to_string(i + 1),
                     std::nullopt)) {
      return;
    }
    const int M = support::ToInteger(Common().s7());
    level.X = level.P0;
    level.Xn = level.N0;
    level.trackRadius = level.Rp;

    if (!ScanLevel(level, M, Pe, Ne)) return;
    std::swap(a0, a1);
    S = -S;
  }

  // 12. Off along the axis, on the side of the approach.
  Vector retreat = Pe;
  ScanMath::VectorAddScaled(retreat, A, fromBeyond ? dSavedAL : -(dSavedAL + H));
  SendMove(retreat, Ne, F_);

  // 13. The filter, each level for its own points over the sweep.
  if (filterOn) {
    iScanFile.Close();
    FilterScanLevels(A, W, fc, Q.has_value());
  }

  // 14: the settings back, and the end.
  RestoreAndEnd();
}

void FormScanCone::RecoverLevel(Level& level) {
  SendCommand(cc::kPosition);
  const Vector X{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
  // The probe centre at the level's start with the kept deflection.
  Vector T = level.P0;
  ScanMath::VectorAddScaled(T, level.N0, dProbeRadius - dSavedKD);
  RecoverToArcStart(X, T, level.Ch, surface_.A, dSense, level.S);
  SurfaceAt(level.h, level.a0, level.P0, level.N0);
  SendMove(level.P0, level.N0, F_);
  level.X = level.P0;
  level.Xn = level.N0;
}

}  // namespace scan
