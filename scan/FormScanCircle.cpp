#include "scan/FormScanCircle.h"

#include <cmath>

#include "agent/ControllerCommands.h"
#include "geometry/ScanMath.h"
#include "geometry/modFilters.h"
#include "scan/instructions/CircleInstruction.h"
#include "scan/RadialProfile.h"
#include "support/LargeTables.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;

namespace {

constexpr const char* kFormScanCircleSource = "FormScanCircle";

ScanMath::Vector AsPoint(const support::AxisArray& p) { return p.v; }

}  // namespace

FormScanCircle::FormScanCircle(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanCircle"), &kCircleSettings, parent) {}

support::AxisArray FormScanCircle::AsAxisArray(const ScanMath::Vector& p) {
  support::AxisArray a;
  a(2) = p[0];
  a(3) = p[1];
  a(4) = p[2];
  return a;
}

support::AxisArray FormScanCircle::PlanePoint(double radius, double angle) const {
  support::AxisArray p;
  p(static_cast<int>(s1_)) = c_(static_cast<int>(s1_)) + radius * std::cos(angle);
  p(static_cast<int>(s2_)) = c_(static_cast<int>(s2_)) + radius * std::sin(angle);
  p(static_cast<int>(s3_)) = c_(static_cast<int>(s3_));
  return p;
}

support::AxisArray FormScanCircle::Normal(double angle) const {
  support::AxisArray n;
  n(static_cast<int>(s1_)) = dSense * std::cos(angle);
  n(static_cast<int>(s2_)) = dSense * std::sin(angle);
  n(static_cast<int>(s3_)) = 0;
  return n;
}

void FormScanCircle::RunScan() {
  // 1. The working plane and the instruction.
  s1_ = Common().s1();
  s2_ = Common().s2();
  s3_ = Common().s3();
  const auto parsed = TakeInstruction(instructions::ReadCircleInstruction);
  if (!parsed) return;

  // 2., 3. Its fields, the side of the material among them; a bad one has
  // ended the command before anything is sent.
  const instructions::CircleInstruction& instruction = *parsed;
  const std::string& pacing = instruction.pacing;
  const double increment = instruction.increment;
  for (int axis = 2; axis <= 4; ++axis) c_(axis) = instruction.centre[static_cast<std::size_t>(axis - 2)];
  const double r = instruction.radius;
  const double startAngle = instruction.startAngle;
  const double sweep = instruction.sweep;
  const bool und = instruction.und;
  const bool sig = instruction.sig;
  double cutoff = instruction.cutoff;
  const std::string& sigCode = instruction.sigCode;
  dSense = instruction.sense;

  // 4. Settings, and the circle the probe centre travels on.
  SaveControllerSettings();
  dProbeOffset = dProbeRadius - ScanDeflection(dPrimarySpeed, r);
  const double r2 = r + dSense * dProbeOffset;
  const std::string angular = AngularFormat();
  const std::string linear = LinearFormat();

  // 5. A filtered scan needs the controller's filter off.
  SendCommand(cc::kBeginRun);
  if (und) SendFSZero();

  // 6. To the start of the arc on the nominal circle.
  const double a = startAngle * ScanMath::kDegToRad;
  support::AxisArray p = PlanePoint(r, a);
  if (!SendChecked(cc::MoveVM(p.Values(), linear, Normal(a).Values()), "the move to the start of the arc")) return;

  // 7. The probe centre onto its path, with the pass's deflection.
  p = PlanePoint(r2, a);
  SendCommand(cc::Setting("KD", ScanDeflection(dPrimarySpeed, r)));
  SendCommand(cc::Setting("K1", dScanK1));
  if (!SendChecked(cc::MoveWM(p.Values(), linear), "the probe centre's move onto its path")) return;

  // 8. The scan's set-up: about the centre, or by distance along the path.
  std::string setup;
  if (pacing == "PA") {
    setup = cc::ScanSetupPolar(c_(static_cast<int>(s1_)), c_(static_cast<int>(s2_)), increment, linear);
  } else {
    const double spacing = std::fabs(increment * r2 / r);
    if (spacing > FilterOffSpacing()) SendFSZero();
    setup = cc::ScanSetupSpacing(spacing, linear);
  }
  if (!SendChecked(setup, "the scan set-up '" + setup + "'")) return;

  // 9. The controller's choice of pass.
  const int mode = support::ToInteger(Common().s7());
  const double modeValue = Common().s8();
  SendCommand(cc::kCircleUser);
  const double direction = increment > 0 ? 1.0 : -1.0;
  const double e = (startAngle + sweep * direction) * ScanMath::kDegToRad;
  const std::string plane = cc::PlaneName(s1_);

  // 10. The path: a tracking pass (modes 0 and 2) or a circular pass (mode 1).
  double offset = 0;  // D: how far the tracked surface lies off the nominal circle
  std::string path;
  bool trackPass = false;
  if (mode == 0 || mode == 2) {
    if (mode == 2) offset = -dSense * (modeValue - dSavedKD);
    const double radius = r + offset;
    p = PlanePoint(radius, a);
    const support::AxisArray n = Normal(a);
    if (mode == 2) SendCommand(cc::MoveVM(p.Values(), linear, n.Values()));
    SendCommand(cc::Setting("KD", ScanDeflection(dSecondarySpeed, r)));
    SendCommand(cc::Setting("K1", dScanK1));
    support::AxisArray reversed;
    for (int axis = 2; axis <= 4; ++axis) reversed(axis) = -n(axis);
    SendCommand(cc::TrackApproach(reversed.Values()));
    const double travelAngle =
        (ScanMath::VectorAngle2D(n(static_cast<int>(s2_)), n(static_cast<int>(s1_))) + direction * 90 * dSense) *
        ScanMath::kDegToRad;
    support::AxisArray travel;
    travel(static_cast<int>(s1_)) = std::cos(travelAngle);
    travel(static_cast<int>(s2_)) = std::sin(travelAngle);
    travel(static_cast<int>(s3_)) = 0;
    const std::string travelName = ScanMath::AxisName(travel.Values());
    SendCommand(setup);
    if (sweep != 360) {
      const support::AxisArray end = PlanePoint(radius, e);
      support::AxisArray step;
      for (int axis = 2; axis <= 4; ++axis) step(axis) = end(axis) - p(axis);
      path = cc::TrackMove(travelName, plane, step.Values(), linear);
    } else {
      path = cc::TrackMove(travelName, plane);
    }
    trackPass = true;
  } else if (mode == 1) {
    path = cc::CircularPass(plane, c_(static_cast<int>(s1_)), c_(static_cast<int>(s2_)), r2, startAngle, sweep,
                            linear, angular);
  }

  // 11. The pass itself. Another mode leaves the path empty: the host decides.
  if (!SendChecked(path, "the pass '" + path + "'")) return;

  // 12. The points: read from the controller on line; off line three nominal
  // points at 0, 120 and 240 degrees stand in for them.
  if (Common().MpOnline()) {
    SendCommand(cc::kReadPoints);
    SetScanPointCount(support::ToLong(Common().s7()));
    WriteScanDataFile(ScanPointCount());
  } else {
    iScanFile.Open(PointFilePath(kScanDataFile), PointFile::Mode::kReplace);
    for (const double degrees : {0.0, 120.0, 240.0}) {
      const support::AxisArray q = PlanePoint(r, degrees * ScanMath::kDegToRad);
      SendCommand(cc::BufferPoint(q.Values()));
      iScanFile.WritePoint(AsPoint(q));
    }
    iScanFile.Close();
    SetScanPointCount(3);
  }

  // 13., 14. Off the surface at the end of the arc.
  if (trackPass) SendCommand(cc::kTrackDone);
  const support::AxisArray retract = PlanePoint(r + offset, e);
  SendCommand(cc::MoveVM(retract.Values(), linear, Normal(e).Values()));
  SendCommand(cc::kEndRun);

  // 15. Outliers out; the filtered-data file is theirs when no filter follows.
  // A rejection that failed (no fit, or a code without a usable multiple)
  // has read back no trustworthy points: filtering them would post garbage
  // as the measurement, so the scan ends as failed instead.
  if (sig && RejectCircleOutliers(dSense, sigCode, !und) != 0) {
    EmptyFilteredDataFile();
    RestoreAndEnd();
    return;
  }

  // 16. The low-pass filter, with no more undulations than the points carry.
  if (und) {
    const double perRevolution = static_cast<double>(ScanPointCount()) * 360 / sweep;
    cutoff = RadialProfile::UsableCutoff(cutoff, perRevolution);
    if (RadialProfile::IsFilterCutoff(cutoff)) {
      // A filter that failed has posted nothing; what the filtered-data file
      // held from an earlier scan must not pass for this scan's result.
      if (FilterCircleRadii(!sig, cutoff, sweep, ScanPointCount()) != 0) EmptyFilteredDataFile();
    } else if (!sig) {
      CopyPointFile(PointFilePath(kScanDataFile), PointFilePath(kFilteredDataFile));
    }
  }

  // 17: the settings back, and the end.
  RestoreAndEnd();
}

void FormScanCircle::FitBufferCircle() {
  // A fit the controller did not complete leaves the result table of an
  // earlier command in Common: its centre would be a stale one.
  if (!SendCommand(cc::kFitCircle) || Common().s0() != 0) {
    support::Raise(support::kInvalidCall, kFormScanCircleSource, "The circle fit of the point buffer failed");
  }
  for (int k : {2, 3, 4, 6}) {
    if (!std::isfinite(Common().s(k, 0)))
      support::Raise(support::kInvalidCall, kFormScanCircleSource, "The circle fit gave no usable circle");
  }
}

long FormScanCircle::RejectCircleOutliers(double k, const std::string& code, bool writeFile) {
  try {
    // The fit: its scatter v, centre and radius, compensated by the probe.
    FitBufferCircle();
    const double scatter = Common().s7();
    support::AxisArray centre;
    centre(2) = Common().s(2, 0);
    centre(3) = Common().s(3, 0);
    centre(4) = Common().s(4, 0);
    const double fitted = Common().s(6, 0);
    const int compensation = support::ToInteger(static_cast<double>(Common().s4()));
    const double fittedRadius = ProbeCompensatedRadius(fitted, compensation);

    const long count = BufferPointCount(kFormScanCircleSource);
    const auto deviation = [&](const ScanMath::Vector& point) {
      const support::AxisArray q = AsAxisArray(point);
      return k * (ScanMath::Distance2D(q(static_cast<int>(s1_)), q(static_cast<int>(s2_)),
                                       centre(static_cast<int>(s1_)), centre(static_cast<int>(s2_))) -
                  fittedRadius);
    };
    RejectBufferOutliers(count, code, scatter, writeFile, readBack_, deviation,
                         [this](long j) { rejected_.Add(support::ToInteger(static_cast<double>(j))); });
    return 0;
  } catch (const support::RuntimeError& error) {
    return StepFailed(error);
  }
}

long FormScanCircle::FilterCircleRadii(bool fromCommon, double cutoff, double sweep, long N) {
  if (sweep == 0) return 0;
  try {
    FitBufferCircle();
    support::AxisArray centre;
    centre(2) = Common().s(2, 0);
    centre(3) = Common().s(3, 0);
    centre(4) = Common().s(4, 0);
    s1_ = Common().s1();
    s2_ = Common().s2();
    s3_ = Common().s3();
    const int i1 = static_cast<int>(s1_);
    const int i2 = static_cast<int>(s2_);

    const modFilters::FilterCoefficients coefficients =
        modFilters::ButterworthCoefficients(static_cast<double>(N) * 360 / sweep, cutoff);

    if (N < 0) support::Raise(support::kSubscriptOutOfRange, kFormScanCircleSource, "A negative point count");
    const auto n = static_cast<std::size_t>(N);
    std::vector<support::AxisArray> points = support::LargeTable<support::AxisArray>(n);
    std::vector<double> raw = support::LargeTable<double>(n);
    for (std::size_t i = 1; i <= n; ++i) {
      ScanMath::Vector point;
      if (fromCommon) {
        point = CommonPoint(static_cast<long>(i - 1));
      } else {
        if (i > readBack_.size()) {
          support::Raise(support::kSubscriptOutOfRange, kFormScanCircleSource,
                         "Fewer points were read back than were scanned");
        }
        point = readBack_[i - 1];
      }
      points[i - 1] = AsAxisArray(point);
      raw[i - 1] = ScanMath::Distance2D(points[i - 1](i1), points[i - 1](i2), centre(i1), centre(i2));
      if (i % 100 == 0) PumpMessages();
    }

    std::vector<double> filtered = support::LargeTable<double>(n);
    modFilters::RunLowPassFilter(coefficients, raw, filtered, sweep == 360, {100, [this] { PumpMessages(); }});

    // Every filtered point is worked out before the controller's buffer is
    // cleared: a point that cannot be moved fails the filter while the
    // buffer still holds the scan.
    // Each scanned point is moved where it lies, along its radius.
    for (std::size_t i = 1; i <= n; ++i) {
      support::AxisArray& q = points[i - 1];
      const double x = raw[i - 1];
      // A point on the fitted centre has no radial direction to move along.
      if (x == 0) support::Raise(support::kDivisionByZero, kFormScanCircleSource);
      const double a = q(i1);
      const double b = q(i2);
      q(i1) = filtered[i - 1] * (a - centre(i1)) / x + centre(i1);
      q(i2) = filtered[i - 1] * (b - centre(i2)) / x + centre(i2);
      if (!std::isfinite(q(i1)) || !std::isfinite(q(i2))) support::Raise(support::kOverflow, kFormScanCircleSource);
    }
    // The radii are done with: a large scan posts its batch of texts
    // without them in memory.
    std::vector<double>().swap(raw);
    std::vector<double>().swap(filtered);

    PostFilteredPoints(
        n, fromCommon, [&](std::size_t i) { return AsPoint(points[i - 1]); },
        [&] { std::vector<support::AxisArray>().swap(points); });
    return 0;
  } catch (const support::RuntimeError& error) {
    return StepFailed(error);
  }
}

}  // namespace scan
