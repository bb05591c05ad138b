#include "scan/FormScanCircle3D.h"

#include <cmath>

#include "agent/ControllerCommands.h"
#include "scan/RadialProfile.h"
#include "scan/instructions/Circle3DInstruction.h"
#include "support/LargeTables.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;
namespace rp = RadialProfile;

namespace {

constexpr const char* kFormScanCircle3DSource = "FormScanCircle3D";

// 2 pi, as the scan has always used it for the nominal points off line.
constexpr double kTwoPi = 6.28318530717958;

using ScanMath::kRadToDeg;
using ScanMath::Minus;
using ScanMath::Plus;
using ScanMath::Scaled;
using ScanMath::Vector;

}  // namespace

FormScanCircle3D::FormScanCircle3D(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanCircle3D"), &kCircle3DSettings, parent) {}

void FormScanCircle3D::CirclePoint(double radius, double angle, Vector& point, Vector& normal) const {
  ScanMath::ConePoint(c_, a_, radius, 0, 0, angle, dSense, point, normal);
}

bool FormScanCircle3D::SendMove(const Vector& point, const Vector& direction, std::optional<bool> vError) {
  sCommand = cc::MoveVM(point, F_, direction);
  return SendCommand(sCommand, vError);
}

bool FormScanCircle3D::IsRejectedPoint(long k) const {
  return k >= 0 && static_cast<std::size_t>(k) < rejectedFlag_.size() && rejectedFlag_[static_cast<std::size_t>(k)];
}

void FormScanCircle3D::RunScan() {
  // 1. to 4. The instruction: the circle, the options by the field count,
  // the arc and the side of the material; one the scan cannot use ends it
  // before any command.
  const auto parsed = TakeInstruction(instructions::ReadCircle3DInstruction);
  if (!parsed) return;
  const instructions::Circle3DInstruction& instruction = *parsed;
  const std::string& pacing = instruction.pacing;
  const double C = instruction.pacingValue;
  c_ = instruction.centre;
  a_ = instruction.axis;
  const double R = instruction.radius;
  const double O = instruction.sweep;
  const bool und = instruction.und;
  const bool sig = instruction.sig;
  double B = instruction.cutoff;
  const std::string& sigText = instruction.sigCode;
  const double a0 = instruction.startAngle;
  const double a1 = instruction.endAngle;
  dSense = instruction.sense;

  // 5., 6. Settings, and the circle the probe centre travels on.
  SaveControllerSettings();
  const double E = ScanDeflection(dPrimarySpeed, R, 0.01);
  dProbeOffset = dProbeRadius - E;
  const double Rp = R + dSense * dProbeOffset;

  // 7., 8. The point spacing on that path; beyond a quarter millimetre, or
  // for a filtered profile, the controller's own filter goes off.
  const double H = pacing == "PA" ? 2 * Rp * std::sin(0.5 * C * ScanMath::kDegToRad) : C * Rp / R;
  if (und || H > FilterOffSpacing()) SendFSZero();

  // 9: the linear format of the moves, and the run begins.
  F_ = LinearFormat();
  SendCommand(cc::kBeginRun);
  if (und) SendFSZero();

  // 10., 11. Down along the axis onto the start of the arc.
  Vector P0{}, N0{};
  CirclePoint(R, a0, P0, N0);
  Vector S = P0;  // where the tracking chord starts
  Vector u0 = Minus(P0, c_);
  double length = 0;
  ScanMath::Normalize(u0, length);
  SendMove(Plus(P0, a_, dSavedAL), N0);
  SendMove(P0, N0, false);
  if (!Accepted("the move to the start of the arc")) return;

  // 12. The probe centre onto its path.
  Vector Pc{}, Nc{};
  CirclePoint(Rp, a0, Pc, Nc);
  SendCommand(cc::Setting("K1", dScanK1));
  if (!SendChecked(cc::MoveWM(Pc, F_), "the probe centre's move onto its path")) return;

  // 13. The set-up; the controller answers with the kind of pass.
  const std::string G = cc::ScanSetupSpacing(std::fabs(H), cc::kGeneral);
  if (!SendChecked(G, "the scan set-up '" + G + "'")) return;
  int M = support::ToInteger(Common().s7());
  bool done = false;
  Vector T = Pc, N = Nc;  // where the next pass starts

  // 14. Passes, until one comes through or a tracking pass has run.
  for (int pass = 1;; ++pass) {
    std::string X;
    if (M == 1) {
      X = cc::CircularPassAbout(a_, u0, c_, F_, Rp, O);
      done = false;
    } else if (M == 0 || M == 2) {
      done = true;
      if (M == 2) SendMove(T, N);
      Vector t0{};
      ScanMath::CrossProduct(a_, u0, t0, length);
      const std::string L = ScanMath::AxisName(t0);
      SendCommand(cc::Setting("KD", ScanDeflection(dSecondarySpeed, R, 0.01)));
      SendCommand(cc::Setting("K1", dScanK1));
      Vector reversed{};
      ScanMath::VectorNegate(N, reversed);
      SendCommand(cc::TrackApproach(reversed));
      SendCommand(G);
      CirclePoint(R, a1, T, N);  // the end of the arc
      X = O != 360 ? cc::TrackMoveAbout(L, a_, Minus(T, S), F_) : cc::TrackMoveAbout(L, a_);
    } else {
      // A mode the scan does not know: the controller gets the last command again.
      X = sCommand;
    }
    sCommand = X;

    const bool online = Common().MpOnline();
    if (online) {
      SendCommand(std::vector<std::string>{X, std::string(cc::kReadPoints)}, false);
      if (Common().s0() == 0) {
        SetScanPointCount(support::ToLong(Common().s7()));
        WriteScanDataFile(ScanPointCount());
      }
    } else {
      // Off line nothing moves: the nominal points of the arc stand in.
      SendCommand(std::vector<std::string>{X});
      iScanFile.Open(PointFilePath(kScanDataFile), PointFile::Mode::kReplace);
      const long n = support::ToLong(support::RoundHalfEven(kTwoPi * Rp * (O / 360) / H));
      SetScanPointCount(n);
      std::vector<std::string> batch;
      for (long i = 0; i < n; ++i) {
        Vector Q{}, unused{};
        CirclePoint(R, O / static_cast<double>(n) * static_cast<double>(i) + a0, Q, unused);
        batch.push_back(cc::BufferPoint(Q));
        iScanFile.WritePoint(Q);
        for (int k = 0; k < 3; ++k) Common().put_s9(i, k, Q[static_cast<std::size_t>(k)]);
      }
      if (!batch.empty()) SendCommand(batch);
      iScanFile.Close();
    }
    if (done || !online || Common().ScanDeflectStatus() == 1) break;
    if (pass >= kMaxPassRepeats) RaiseTooManyPasses(kFormScanCircle3DSource);

    // The controller broke the pass off: from where the probe stopped, back
    // along the circle to the start, and again in the mode it asks for.
    M = support::ToInteger(Common().ScanDeflectStatus());
    SendCommand(cc::kPosition);
    Vector q{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
    const double h = ScanMath::PlaneDistance(c_, a_, q);
    q = Plus(q, a_, -h);
    Vector e = Minus(q, c_);
    if (dSense == -1) ScanMath::VectorNegate(e, e);
    ScanMath::Normalize(e, length);
    S = Plus(c_, e, dSense * R);
    SendMove(S, e);
    CirclePoint(R, a0, T, N);
    ReturnToArcStart(S, T, c_, a_, dSense);
    SendMove(T, N);
  }

  // 15. Off the circle: up along the axis to the approach height.
  if (done) {
    SendCommand(cc::kTrackDone);
    SendCommand(cc::kEndRun);
    SendCommand(cc::kPosition);
    const Vector q{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
    const double h = ScanMath::PlaneDistance(c_, a_, q);
    SendCommand(cc::MoveAM(Plus(q, a_, dSavedAL - h), F_));
  } else {
    SendCommand(cc::kEndRun);
    Vector Pe{}, Ne{};
    CirclePoint(R, a1, Pe, Ne);
    SendMove(Pe, Ne);
    SendMove(Plus(Pe, a_, dSavedAL), Ne);
  }

  // 16., 17. Outliers out, radii filtered. A step that could not finish
  // (its fit failed, its code is unusable) ends the scan before anything
  // is posted from stale or missing values.
  if (sig && RejectCircle3DOutliers(a_, dSense, sigText, !und) != 0) {
    EmptyFilteredDataFile();
    RestoreAndEnd();
    return;
  }
  if (und) {
    const long n = ScanPointCount();
    B = rp::UsableCutoff(B, static_cast<double>(n) * 360 / O);
    if (rp::IsFilterCutoff(B)) {
      if (FilterCircle3DRadii(a_, !sig, B, O, n) != 0) EmptyFilteredDataFile();
    } else if (!sig) {
      CopyPointFile(PointFilePath(kScanDataFile), PointFilePath(kFilteredDataFile));
    }
  }

  // 18: the settings back, and the end.
  RestoreAndEnd();
}

long FormScanCircle3D::ReturnToArcStart(const Vector& q, const Vector& p0, const Vector& c, const Vector& a, double D) {
  Vector u1 = Minus(q, c);
  double r1 = 0;
  ScanMath::Normalize(u1, r1);
  Vector u2 = Minus(p0, c);
  double length = 0;
  ScanMath::Normalize(u2, length);

  // The central angle from the stop point back to the start, the long way
  // round when the start lies behind.
  const double L = ScanMath::Distance3D(q[0], q[1], q[2], p0[0], p0[1], p0[2]);
  double phi = 2 * ScanMath::ArcSin(L / (2 * r1)) * kRadToDeg;
  Vector across{};
  ScanMath::CrossProduct(a, u2, across, length);
  if (ScanMath::DotProduct(u1, across) < 0) phi = 360 - phi;

  // Clear of the surface by the clearance, round at the first scan speed.
  const double t = r1 + D * (dProbeRadius + dSavedCL);
  SendCommand(std::vector<std::string>{cc::MoveVM(q, F_, Scaled(u1, D), F_), std::string(cc::kDwell),
                                       cc::Setting("TU", dSavedTU, F_), cc::Setting("SD", dPrimarySpeed),
                                       cc::CircleMoveCW(a, u1, c, F_, t, -phi), cc::Setting("SD", dSavedSD)});
  if (Common().s0() != 0) {
    SendCommand(cc::kManual);
  } else {
    const double k = 0.1 * dSavedKD;
    bTTApplied = SendCommand(cc::TrackTolerance(k));
    SendCommand(cc::MoveVM(p0, F_, Scaled(u2, D), F_));
  }
  return Common().s0();
}

long FormScanCircle3D::RejectCircle3DOutliers(const Vector& a, double D, const std::string& sigText, bool noUND) {
  try {
    // The circle about the axis: its scatter, centre and radius, compensated
    // by the probe. A fit that failed leaves nothing to judge points by.
    if (const long status = FitCircleAbout(a); status != 0) return status;
    const double sigma = Common().s7();
    const Vector f{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
    const double fitted = Common().s(6, 0);
    const double Rf = ProbeCompensatedRadius(fitted, Common().s4());

    const long n = BufferPointCount(kFormScanCircle3DSource);
    rejectedFlag_.assign(static_cast<std::size_t>(n) + 1, 0);
    RejectBufferOutliers(
        n, sigText, sigma, noUND, readBack_, [&](const Vector& Pk) { return D * (rp::PlaceAbout(Pk, f, a).radius - Rf); },
        [this](long k) { rejectedFlag_[static_cast<std::size_t>(k)] = 1; });
    return 0;
  } catch (const support::RuntimeError& error) {
    return StepFailed(error);
  }
}

long FormScanCircle3D::FitCircleAbout(const Vector& a) {
  const std::string fit = cc::FitCircleAbout(a);
  SendCommand(fit);
  const long status = Common().s0();
  if (status != 0) Refuse(ControllerRefused("the circle fit '" + fit + "'") + ": no point of it was posted");
  return status;
}

long FormScanCircle3D::FilterCircle3DRadii(const Vector& a, bool noSIG, double B, double O, long n) {
  try {
    // The axis of the measured circle, freshly fitted: the radii are taken
    // about it, never about an earlier fit's.
    if (const long status = FitCircleAbout(a); status != 0) return status;
    const Vector f{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};

    if (n < 0) support::Raise(support::kSubscriptOutOfRange, kFormScanCircle3DSource, "A negative point count");
    const auto count = static_cast<std::size_t>(n);
    if (!noSIG && count > readBack_.size()) {
      support::Raise(support::kSubscriptOutOfRange, kFormScanCircle3DSource,
                     "Fewer points were read back than were scanned");
    }
    std::vector<rp::AxialPlace> places(count);
    std::vector<double> radii(count);
    for (std::size_t i = 1; i <= count; ++i) {
      const Vector Pk = noSIG ? CommonPoint(static_cast<long>(i - 1)) : readBack_[i - 1];
      places[i - 1] = rp::PlaceAbout(Pk, f, a);
      // A point on the axis has no radius to be moved along.
      if (places[i - 1].radius == 0) support::Raise(support::kDivisionByZero, kFormScanCircle3DSource);
      radii[i - 1] = places[i - 1].radius;
      if (i % 100 == 0) PumpMessages();
    }

    std::vector<double> filtered(count);
    rp::FilterRadii(radii, filtered, static_cast<double>(n) * 360 / O, B, O == 360);

    std::vector<double>().swap(radii);
    PostFilteredPoints(count, noSIG, [&](std::size_t l) { return rp::AtRadius(places[l - 1], filtered[l - 1]); });
    return 0;
  } catch (const support::RuntimeError& error) {
    return StepFailed(error);
  }
}

}  // namespace scan
