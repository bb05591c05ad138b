#include "scan/FormScanCone.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "agent/ControllerCommands.h"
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

std::string TrimmedUpper(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
  for (char& ch : trimmed) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return trimmed;
}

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
  // 1., 2. The instruction's length tells which options it carries.
  const int m = SplitInstruction();
  if (m != 14 && m != 16 && m != 17 && m != 19) {
    RefuseAndEnd("the instruction has " + std::to_string(m) + " fields; a cone takes 14, 16, 17 or 19");
    return;
  }
  bool filterOn = false;
  double fc = 0;
  std::optional<Vector> Q;
  if (m == 17 || m == 19) Q = Vector{FieldNumber(14), FieldNumber(15), FieldNumber(16)};
  if (m == 16 || m == 19) {
    const int k = m == 16 ? 14 : 17;
    filterOn = Keyword(k) == "UND";
    fc = support::LocaleNumber(Field(k + 1));
  }

  // 3. The cone: two sections H apart along the axis.
  const std::string side = TrimmedUpper(Field(0));
  const std::string pacing = TrimmedUpper(Field(1));
  const double E = FieldNumber(2);
  const std::int16_t n = support::ToInteger(support::LocaleNumber(Field(3)));
  surface_.B = {FieldNumber(4), FieldNumber(5), FieldNumber(6)};
  surface_.A = {FieldNumber(7), FieldNumber(8), FieldNumber(9)};
  const double r0 = FieldNumber(10) / 2;
  const double r1 = FieldNumber(11) / 2;
  const double H = FieldNumber(12);
  double O = FieldNumber(13);

  // 4., 5. What cannot be scanned ends the command before anything is sent.
  if (pacing != "PA" && pacing != "PS") {
    RefuseAndEnd("the pacing " + Quoted(1) + " is not PA or PS");
    return;
  }
  if (E == 0) {
    RefuseAndEnd("the pacing value " + Quoted(2) + " is 0; the points need a spacing");
    return;
  }
  if (!(r0 > 0 || r1 > 0)) {
    RefuseAndEnd("neither diameter " + Quoted(10) + " nor " + Quoted(11) + " is above 0");
    return;
  }
  if (n < 2) {
    RefuseAndEnd("the number of levels " + Quoted(3) + " is below 2");
    return;
  }
  if (!TakeSide(side, 0)) return;
  if (!IsUnitAxis(surface_.A)) {
    RefuseAndEnd("the axis " + Quoted(7) + "," + Quoted(8) + "," + Quoted(9) + " is not a unit vector");
    return;
  }
  {
    // Every level is a sweep at the spacing asked for, on a circle no wider
    // than the wider section.
    const double sweep = O == 0 || O > 360 ? 360 : O;
    const double rMax = std::max(std::fabs(r0), std::fabs(r1));
    const double perLevel =
        pacing == "PS" ? 2 * 3.14159265358979 * rMax * sweep / 360 / std::fabs(E) : sweep / std::fabs(E);
    const double points = static_cast<double>(n) * std::max(1.0, perLevel);
    if (!(points <= kMaxScanPoints)) {
      RefuseAndEnd(TooManyPointsReason("the " + std::to_string(n) + " levels at the pacing value " + Quoted(2),
                                       points));
      return;
    }
  }

  // 6., 7. The settings saved, the probe offset by the kept deflection,
  // and the sweep (0 or beyond a turn: a full turn).
  SaveControllerSettings();
  dProbeOffset = dProbeRadius - dSavedKD;
  F_ = LinearFormat();
  if (O == 0 || O > 360) O = 360;
  surface_.O = O;
  ResetLevelCounts(n);
  std::vector<long> W(static_cast<std::size_t>(n), 0);
  const Vector& A = surface_.A;
  const Vector& B = surface_.B;

  // 8. The change of radius per unit of height.
  if (H == 0) {
    RefuseRestoreAndEnd("the length " + Quoted(12) + " between the two sections is 0");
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

    const bool trackPass = RunLevelPasses(level, M);
    if (!FinishLevel(level, trackPass, Pe, Ne)) {
      RefuseRestoreAndEnd(ControllerRefused("the move off the end of level " + std::to_string(i + 1)));
      return;
    }
    if (!KeepsFindingPoints(level)) return;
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
