#include "scan/FormScanLine.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <utility>

#include "agent/ControllerCommands.h"
#include "scan/instructions/LineInstruction.h"
#include "support/LargeTables.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "support/modMessageBox.h"

namespace scan {

namespace cc = agent::ControllerCommands;
using ScanMath::Vector;

namespace {

// The style number of the standard message box with the error icon and an
// OK button.
constexpr int kErrorBoxStyle = 16;

}  // namespace

std::vector<Vector> FilterAcrossLine(std::span<const Vector> points, const Vector& linePoint, const Vector& across,
                                     double increment, double cutoff, const modFilters::SampleYield& yield) {
  // Samples every increment, waves to keep longer than cutoff: the cutoff
  // frequency per sample is increment / cutoff, which a sampled profile can
  // only carry below one half. A cutoff of 0 divides by zero.
  if (!instructions::LineCutoffCarried(increment, cutoff)) {
    support::Raise(support::kInvalidCall, "FilterLinePoints",
                   "The cutoff wavelength must be longer than two point increments");
  }
  const modFilters::FilterCoefficients c = modFilters::ButterworthCoefficients(cutoff, increment);
  const std::size_t n = points.size();
  std::vector<double> d = support::LargeTable<double>(n);
  for (std::size_t j = 0; j < n; ++j) {
    Vector offset;
    ScanMath::VectorSubtract(points[j], linePoint, offset);
    d[j] = ScanMath::DotProduct(across, offset);
  }
  std::vector<double> y = support::LargeTable<double>(n);
  if (n > 0) modFilters::RunLowPassFilter(c, d, y, false, yield);
  std::vector<Vector> filtered = support::LargeTable<Vector>(n);
  for (std::size_t j = 0; j < n; ++j) {
    filtered[j] = ScanMath::Plus(points[j], across, y[j] - d[j]);
  }
  return filtered;
}

QVariantList WriteFilteredPoints(PointFile& file, std::span<const Vector> filtered,
                                 const std::function<void()>& yield) {
  QVariantList batch;
  support::ReserveLarge(batch, filtered.size() + 1);
  batch.append(QString::fromLatin1(cc::kClearBuffer));
  for (std::size_t j = 1; j <= filtered.size(); ++j) {
    batch.append(WritePointAndBufferText(file, filtered[j - 1]));
    if (j % kYieldEvery == 0 && yield) yield();
  }
  return batch;
}

std::function<void()> ThrottledYield(std::function<void()> pump) {
  auto since = std::make_shared<QElapsedTimer>();
  return [since, pump = std::move(pump)] {
    if (since->isValid() && since->elapsed() < kYieldIntervalMs) return;
    pump();
    since->start();
  };
}

FormScanLine::FormScanLine(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanLine"), &kLineSettings, parent) {}

bool FormScanLine::AxisVectorFromName(const std::string& text, Vector& v) {
  return instructions::AxisDirectionFromName(text, v);
}

void FormScanLine::RunScan() {
  try {
    Scan();
  } catch (...) {
    // The framework restores and ends; the scan-data file must not stay open.
    iScanFile.CloseQuietly();
    throw;
  }
}

void FormScanLine::Scan() {
  // 1., 2., 3. The instruction and the side the probe works from; a bad one
  // ends the command before anything is sent.
  const auto parsed = TakeInstruction(instructions::ReadLineInstruction);
  if (!parsed) return;
  const instructions::LineInstruction& instruction = *parsed;
  const double l = instruction.increment;
  const Vector& S = instruction.start;
  const Vector& E = instruction.end;
  const std::string& axisLetter = instruction.axisLetter;
  const Vector& K = instruction.sideDirection;

  // 4. The settings saved.
  SaveControllerSettings();

  // 5. A filtered scan needs the controller's own filter off.
  const bool filtering = instruction.filter;
  double w = 0;
  if (filtering) {
    w = instruction.CutoffWavelength();
    SendFSZero();
  }

  // 6. The line, and the probe direction across it in the working plane.
  Vector D;
  ScanMath::VectorSubtract(E, S, D);
  double L = 0;
  ScanMath::Normalize(D, L);
  if (L == 0 || L / l < 2) {
    RefuseRestoreAndEnd(L == 0 ? std::string("the end point is the start point: the line has no length")
                               : "the line is shorter than two point spacings of " + instruction.text.Quoted(1));
    return;
  }
  support::AxisArray normal;
  normal(static_cast<int>(Common().s3())) = 1;
  normal(static_cast<int>(Common().s1())) = 0;
  normal(static_cast<int>(Common().s2())) = 0;
  const Vector N{normal(2), normal(3), normal(4)};
  Vector P;
  double crossLength = 0;
  ScanMath::CrossProduct(D, N, P, crossLength);
  // A line along the working plane's normal has no direction across it in
  // that plane: the scan goes on as the controller answers, but the reason
  // is the plane, and that is what the user must hear first.
  if (crossLength == 0)
    Refuse("the line runs along the working plane's normal, so no probe direction across it lies in that plane; "
           "scan it in a working plane that holds it (YZ or ZX for a line along Z)");
  Vector A = P;
  if (!(ScanMath::DotProduct(P, K) > 0)) ScanMath::VectorNegate(P, A);

  // 7. The scan-data file anew, and the linear format.
  iScanFile.Open(PointFilePath(kScanDataFile), PointFile::Mode::kReplace);
  const std::string F = LinearFormat();

  // 8. To the start, pressed onto the surface by the deflection, and the
  // controller's scan set-up.
  SendCommand(cc::kBeginRun);
  SendCommand(cc::MoveVM(S, F, A));
  const double r = dProbeRadius;
  Vector T = S;
  ScanMath::VectorAddScaled(T, A, r - dSavedKD);
  SendCommand(cc::MoveWM(T, F));
  const std::string C = cc::ScanSetupAxis(axisLetter, l, cc::kGeneral);
  if (!SendChecked(C, "the scan set-up '" + C + "'", std::nullopt)) return;
  std::int16_t M = support::ToInteger(Common().s7());
  bool done = false;

  // 9. Passes towards the end point. Mode 1 scans along the offset line;
  // modes 0 and 2 track the surface to the end point and are the last pass.
  bool gaveUp = false;
  for (int pass = 1;; ++pass) {
    if (M == 1) {
      T = E;
      ScanMath::VectorAddScaled(T, A, r - dSavedKD);
      done = false;
    } else if (M == 0 || M == 2) {
      done = true;
      if (M == 2) SendCommand(cc::MoveVM(S, F, A));
      Vector reversed;
      ScanMath::VectorNegate(A, reversed);
      SendCommand(cc::TrackApproach(reversed));
      SendCommand(C);
      T = E;
    }
    std::vector<std::string> batch{cc::MoveAM(T, F)};
    const bool online = Common().MpOnline();
    if (online) {
      batch.emplace_back(cc::kReadPoints);
      SendCommand(batch);
      if (Common().s0() == 0) {
        const std::int32_t n = support::ToLong(Common().s7());
        SetScanPointCount(n);
        WriteScanPoints(n, kYieldEvery);
      }
    } else {
      // Off line the nominal end points stand in for the scan.
      batch.push_back(cc::BufferPoint(S, F));
      batch.push_back(cc::BufferPoint(E, F));
      SendCommand(batch);
    }
    const int deflectStatus = online ? Common().ScanDeflectStatus() : 1;
    if (done || !online || deflectStatus == 1) break;
    if (pass >= kMaxPasses) {
      Refuse("the deflection watch broke off " + std::to_string(kMaxPasses) + " passes in a row");
      gaveUp = true;
      break;
    }
    // Back off the surface and to the start, then a pass in the mode the
    // deflection state asks for.
    M = support::ToInteger(static_cast<double>(deflectStatus));
    MoveOffSurface(A, F);
    SendCommand(cc::MoveVM(S, F, A));
  }

  // 10. Off the surface.
  if (done) SendCommand(cc::kTrackDoneZero);
  SendCommand(cc::kEndRun);
  MoveOffSurface(A, F);
  iScanFile.Close();

  // 11. A scan that never completed a pass has nothing to smooth.
  if (filtering && !gaveUp) FilterLinePoints(instruction.side, l, w);

  // 12: the settings back, and the end.
  RestoreAndEnd();
}

void FormScanLine::MoveOffSurface(const Vector& A, const std::string& F) {
  SendCommand(cc::kPosition);
  Vector Q{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
  ScanMath::VectorAddScaled(Q, A, -dProbeRadius);
  SendCommand(cc::MoveVM(Q, F, A));
}

bool FormScanLine::FilterLinePoints(const std::string& keyword, double l, double w) {
  try {
    // 1., 2. The controller's line and the direction across it on the named side.
    const bool fitted = SendCommand(cc::FitLine(keyword));
    // A fit the controller refused leaves no line to measure across: the
    // points stay as scanned.
    if (!fitted || Common().s0() != 0) return false;
    const Vector L0{Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
    Vector U{Common().s(14, 0), Common().s(15, 0), Common().s(16, 0)};
    SendCommand(cc::kPostFit);
    double length = 0;
    ScanMath::Normalize(U, length);
    Vector K{};
    AxisVectorFromName(keyword, K);
    Vector W;
    double wLength = 0;
    ScanMath::CrossProduct(K, U, W, wLength);
    Vector V;
    double vLength = 0;
    ScanMath::CrossProduct(U, W, V, vLength);
    // A line with no direction, or one running along the side itself, has
    // no deviations across it on that side.
    if (length == 0 || wLength == 0) return false;

    // 3., 4. The scanned points.
    const std::function<void()> yield = ThrottledYield([this] { PumpMessages(); });
    const std::vector<Vector> points = ReadPointFile(PointFilePath(kScanDataFile), kYieldEvery, yield);
    if (points.size() < 2) return false;

    // 5., 6., 8. Deviations across the line, filtered.
    const std::vector<Vector> filtered = FilterAcrossLine(points, L0, V, l, w);

    // 7., 8. The filtered file and the refill of the controller's buffer.
    iScanFile.Open(PointFilePath(kFilteredDataFile), PointFile::Mode::kReplace);
    const QVariantList batch = WriteFilteredPoints(iScanFile, filtered, yield);

    // 9. The filtered points into the controller's buffer.
    SendCommand(batch);
    iScanFile.Close();
    return true;
  } catch (const support::RuntimeError& error) {
    iScanFile.CloseQuietly();
    std::string reason = "the filter of the line failed: " + RunTimeErrorReason(error.Number(), error.Description());
    // The numbers the rule was applied to, so that the user sees what to change.
    if (error.Number() == support::kInvalidCall)
      reason += " (the cutoff " + support::GeneralText(w) + " against twice the spacing " +
                support::GeneralText(2 * l) + ")";
    Refuse(reason);
    // Once the scan has ended (aborted meanwhile) nobody waits for the report.
    if (HasScanObject()) {
      modMessageBox::ShowMessageBox(
          QString::number(error.Number()) + QStringLiteral(": ") + QString::fromStdString(error.Description()),
          kErrorBoxStyle);
    }
    return false;
  }
}

}  // namespace scan
