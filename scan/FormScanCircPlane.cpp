/*
 * Scans a flat circular face as concentric rings. RunScan reads the instruction, saves controller
 * settings and builds a frame on the face's axis. For each ring it moves to the start at angle 0,
 * sets the spacing and runs passes, repeating a pass when the deflection watch breaks it off.
 * Finally it lifts clear and restores the settings. RunScan sets centre_, axis_, frame_ and
 * linear_ before RingPoint and SendMove use them. Every checked step that fails returns at once.
 */
#include "scan/FormScanCircPlane.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "agent/ControllerCommands.h"
#include "scan/instructions/CircPlaneInstruction.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;
using ScanMath::Vector;

namespace {

constexpr const char* kFormScanCircPlaneSource = "FormScanCircPlane";

}  // namespace

FormScanCircPlane::FormScanCircPlane(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanCircPlane"), &kCircPlaneSettings, parent) {}

// Takes the point (r cos θ, r sin θ, 0) in frame_, maps it out of the frame and adds centre_. For
// example r = 10 at 90 degrees is about (0, 10, 0) in the frame.
Vector FormScanCircPlane::RingPoint(double r, double thetaDeg) const {
  const double theta = thetaDeg * ScanMath::kDegToRad;
  Vector p{};
  ScanMath::FromFrame({r * std::cos(theta), r * std::sin(theta), 0}, frame_, p);
  ScanMath::VectorAdd(centre_, p, p);
  return p;
}

void FormScanCircPlane::SendMove(const Vector& point, std::optional<bool> vError) {
  ScanWindow::SendMove(point, axis_, linear_, vError);
}

// Reads Common().s at (2,0), (3,0) and (4,0) as x, y and z; it is called right after a kPosition
// command.
Vector FormScanCircPlane::ReportedPosition() { return {Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)}; }

void FormScanCircPlane::RunScan() {
  // 1. The instruction; a bad one ends the command before anything is sent.
  const auto parsed = TakeInstruction(instructions::ReadCircPlaneInstruction);
  if (!parsed) return;
  const instructions::CircPlaneInstruction& instruction = *parsed;
  const std::string& spacingMode = instruction.pacing;
  const double w = instruction.pacingValue;
  const std::int16_t rings = instruction.rings;
  centre_ = instruction.centre;
  Vector a = instruction.axis;
  const double endRadius = instruction.endRadius;
  const double startRadius = instruction.startRadius;
  linear_ = LinearFormat();

  // 2., 3. Settings; the centre raised to the probe centre's height (by the
  // axis as given), then the face's frame.
  SaveControllerSettings();
  // raised is offset along a before a is normalised, so the offset scales with the axis as given.
  // For example an axis of (0,0,2) with k = 1 puts raised 2 above the centre.
  const double k = dProbeRadius - dSavedKD;
  Vector raised = centre_;
  ScanMath::VectorAddScaled(raised, a, k);
  double axisLength = 0;
  ScanMath::Normalize(a, axisLength);
  axis_ = a;
  ScanMath::AxisFrame(axis_, frame_);
  double r = startRadius;
  double ringStep = 0;
  // Equal radii leave ringStep at 0, so every ring has the same radius.
  if (endRadius == startRadius) {
    r = endRadius;
  } else {
    // One ring cannot run from one diameter to another.
    if (rings - 1 == 0) {
      const instructions::InstructionText& t = instruction.text;
      RefuseRestoreAndEnd("one ring cannot run from the diameter " + t.Quoted(10) + " to the diameter " + t.Quoted(9) +
                          ": the number of rings " + t.Quoted(2) + " must be at least 2 when they differ");
      return;
    }
    // The check above keeps this division from being by zero. For example radii 10 to 30 over 3
    // rings give a step of 10, so the rings are at 10, 20 and 30.
    ringStep = (endRadius - startRadius) / (rings - 1);
  }

  // 4. Down onto the first ring's start from above.
  Vector p = RingPoint(r, 0);
  ScanMath::VectorAddScaled(p, axis_, dSavedAL);
  SendMove(p, false);
  if (!Accepted("the move above the first ring")) return;
  ScanMath::VectorAddScaled(p, axis_, -dSavedAL);
  SendMove(p, false);
  if (!Accepted("the move down onto the first ring")) return;

  // 5. The rings.
  const double fsLimit = FilterOffSpacing();
  bool done = false;
  for (int i = 0; i < rings; ++i) {
    SendCommand(cc::kBeginRun);
    // In "PA" mode w is an angle in degrees turned into arc length. For example r = 10 and w = 36
    // give 2π, about 6.28. Otherwise w is used as the distance itself.
    const double spacing = spacingMode == "PA" ? 2 * std::numbers::pi * r * (w / 360) : w;
    if (spacing > fsLimit) SendFSZero();

    const Vector s = RingPoint(r, 0);
    const std::string ring = " of ring " + std::to_string(i + 1);
    SendMove(s, false);
    if (!Accepted("the move to the start" + ring)) return;
    // t is the ring start raised by k; u is the unit direction from raised to t, the starting
    // direction of the circular pass.
    Vector t = s;
    ScanMath::VectorAddScaled(t, axis_, k);
    Vector u{};
    ScanMath::VectorSubtract(t, raised, u);
    double uLength = 0;
    ScanMath::Normalize(u, uLength);
    if (!SendChecked(cc::MoveWM(t, linear_), "the probe centre's move onto the start" + ring)) return;
    const std::string setup = cc::ScanSetupSpacing(std::fabs(spacing), cc::kGeneral);
    if (!SendChecked(setup, "the scan set-up '" + setup + "'" + ring)) return;

    int mode = support::ToInteger(Common().s7());
    done = false;
    // Mode 1 makes a full 360-degree circular pass and leaves done false. Modes 0 and 2 trace
    // chord moves and set done (mode 2 first returns to t). Any other mode sends no motion.
    for (int pass = 1;; ++pass) {
      if (mode == 1) {
        SendCommand(cc::CircularPassAbout(axis_, u, raised, cc::kDirectionForm, r, 360));
        done = false;
      } else if (mode == 0 || mode == 2) {
        done = true;
        if (mode == 2) SendMove(t);
        SendCommand(cc::TrackApproach(ScanMath::Scaled(axis_, -1)));
        SendCommand(setup);
        const std::int16_t moves = ChordPointCount(r);
        for (int j = 1; j <= moves; ++j) SendCommand(cc::MoveAM(RingPoint(r, 360.0 * j / moves), linear_));
      }

      const bool online = Common().MpOnline();
      if (online) {
        SendCommand(cc::kReadPoints);
        const std::int32_t count = support::ToLong(Common().s7());
        SetScanPointCount(count);
        WriteScanPoints(count);
      } else {
        // Offline, three points at 0, 120 and 240 degrees are buffered and written to the scan
        // file instead.
        for (const double theta : {0.0, 120.0, 240.0}) {
          const Vector q = RingPoint(r, theta);
          SendCommand(cc::BufferPoint(q, linear_));
          iScanFile.WritePoint(q);
        }
      }
      // The pass loop ends after a chord pass, when offline, or when ScanDeflectStatus is 1.
      // Otherwise the pass repeats, up to kMaxPassesPerRing times.
      if (done || !online || Common().ScanDeflectStatus() == 1) break;
      if (pass >= kMaxPassesPerRing) {
        std::string reason = "the deflection watch broke off ";
        reason += std::to_string(kMaxPassesPerRing);
        reason += " passes";
        reason += ring;
        reason += " in a row";
        RefuseRestoreAndEnd(reason);
        return;
      }

      // The deflection watch faulted the pass: from where the probe stopped,
      // back round the ring to its start, and again in the mode it asks for.
      mode = support::ToInteger(static_cast<double>(Common().ScanDeflectStatus()));
      SendCommand(cc::kPosition);
      Vector q = ReportedPosition();
      // Projects the stopped position onto the face plane by removing its distance from the plane
      // along axis_.
      ScanMath::VectorAddScaled(q, axis_, -ScanMath::PlaneDistance(centre_, axis_, q));
      ReturnToRingStart(q, s, centre_, axis_);
    }

    // Lift off the face.
    if (done) SendCommand(cc::kTrackDoneZero);
    SendCommand(cc::kEndRun);
    SendCommand(cc::kPosition);
    Vector lift = ReportedPosition();
    ScanMath::VectorAddScaled(lift, axis_, -k);
    SendMove(lift, false);
    // substr(3) drops " of", so the text reads "after ring N".
    if (!Accepted("the lift off the face after" + ring.substr(3))) return;
    r += ringStep;
  }

  // 6. Retract above the face.
  if (done) SendCommand(cc::kTrackDoneZero);
  SendCommand(cc::kPosition);
  SendCommand(cc::kEndRun);
  Vector q = ReportedPosition();
  // Moves back by k along the axis, then up by dSavedAL.
  ScanMath::VectorAddScaled(q, axis_, -k);
  SendMove(q);
  ScanMath::VectorAddScaled(q, axis_, dSavedAL);
  SendMove(q);

  // 7: the settings back, and the end.
  RestoreAndEnd();
}

// Picks the chord angle beta at which a chord sits half dSavedCL inside the circle: x = (r −
// CL/2)/r, and beta is twice the arc cosine in degrees. The count is ceil(360/beta), at least 3.
// For example r = 10 and CL = 2 give x = 0.9 and beta ≈ 51.7, so 7 points. A non-positive CL or r
// gives 3.
std::int16_t FormScanCircPlane::ChordPointCount(double r) const {
  if (!(dSavedCL > 0 && r > 0)) return 3;
  const double x = (r - 0.5 * dSavedCL) / r;
  const double beta = 2 * ScanMath::ArcCos(x) / ScanMath::kDegToRad;
  return ScanMath::MaxInteger(3, support::ToInteger(ScanMath::Ceiling(360 / beta)));
}

long FormScanCircPlane::ReturnToRingStart(const Vector& q, const Vector& p0, const Vector& c, const Vector& a) {
  Vector u1{};
  ScanMath::VectorSubtract(q, c, u1);
  double r1 = 0;
  ScanMath::Normalize(u1, r1);
  Vector u2{};
  ScanMath::VectorSubtract(p0, c, u2);
  double u2Length = 0;
  ScanMath::Normalize(u2, u2Length);

  const double chord = ScanMath::Distance3D(q[0], q[1], q[2], p0[0], p0[1], p0[2]);
  // phi is the central angle of the chord from q to p0. For example a chord equal to r1 gives 60
  // degrees.
  double phi = 2 * ScanMath::ArcSin(chord / (2 * r1)) * ScanMath::kRadToDeg;
  Vector ahead{};
  double aheadLength = 0;
  ScanMath::CrossProduct(a, u2, ahead, aheadLength);
  // ahead = a × u2 is the tangent direction at p0. When u1 lies against it, the angle is taken as
  // 360 − phi.
  if (ScanMath::DotProduct(u1, ahead) < 0) phi = 360 - phi;

  // Sent as one batch: the move to q, a dwell, the TU setting, the speed dPrimarySpeed for the
  // circle of radius r1 + dProbeRadius + dSavedCL, then SD back to dSavedSD.
  std::vector<std::string> batch;
  batch.push_back(cc::MoveVM(q, linear_, a));
  batch.emplace_back(cc::kDwell);
  batch.push_back(cc::Setting("TU", dSavedTU, linear_));
  batch.push_back(cc::Setting("SD", dPrimarySpeed));
  batch.push_back(cc::CircleMoveCW(a, u1, c, linear_, r1 + dProbeRadius + dSavedCL, -phi));
  batch.push_back(cc::Setting("SD", dSavedSD));
  SendCommand(batch);

  // A non-zero Common().s0() sends kManual. Otherwise a tolerance of 0.1·dSavedKD is applied, its
  // outcome is kept in bTTApplied, and the probe moves to p0.
  if (Common().s0() != 0) {
    SendCommand(cc::kManual);
  } else {
    bTTApplied = SendCommand(cc::TrackTolerance(0.1 * dSavedKD));
    SendMove(p0);
  }
  return Common().s0();
}

}  // namespace scan
