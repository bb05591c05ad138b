#include "scan/FormScanPlane.h"

#include <cmath>
#include <string>
#include <vector>

#include "agent/ControllerCommands.h"
#include "scan/instructions/PlaneInstruction.h"
#include "support/TextRules.h"

namespace scan {

namespace cc = agent::ControllerCommands;
using ScanMath::Vector;

FormScanPlane::FormScanPlane(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanPlane"), &kPlaneSettings, parent) {}

void FormScanPlane::SendMove(const Vector& point) { ScanWindow::SendMove(point, normal_, linear_); }

Vector FormScanPlane::ReportedPosition() { return {Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)}; }

void FormScanPlane::RunScan() {
  // 1.-3. The instruction; a bad one ends the command before anything is sent.
  linear_ = LinearFormat();
  const auto parsed = TakeInstruction(instructions::ReadPlaneInstruction);
  if (!parsed) return;

  // 4. The direction of the first line and the step across to the next.
  const instructions::PlaneInstruction& instruction = *parsed;
  spacing_ = instruction.spacing;
  const long lines = instruction.lines;
  const Vector& p1 = instruction.start;
  normal_ = instruction.normal;
  const Vector& p3 = instruction.side;
  const Vector& d = instruction.direction;
  const double length = instruction.length;
  Vector k = instruction.step;

  // 5. The width, with the step pointing from the first line towards P3.
  double width = ScanMath::PlaneDistance(p1, k, p3);
  if (width < 0) {
    ScanMath::VectorNegate(k, k);
    width = -width;
  }

  // 6.-8. Settings, then down onto the start along the normal.
  SaveControllerSettings();
  const double al = dSavedAL;
  const double pr = dProbeRadius;
  const double kd = dSavedKD;
  SendCommand(cc::kBeginRun);
  Vector above = p1;
  ScanMath::VectorAddScaled(above, normal_, al);
  SendMove(above);
  SendMove(p1);

  // 9. The lines, every other one run back.
  setup_ = cc::ScanSetupSpacing(std::fabs(spacing_), cc::kGeneral);
  bool trackPass = false;
  int failedLines = 0;
  for (long i = 0; i < lines; ++i) {
    const double t = width / static_cast<double>(lines - 1) * static_cast<double>(i);
    Vector ls = p1;
    ScanMath::VectorAddScaled(ls, k, t);
    Vector le{};
    if (i % 2 == 0) {
      le = ls;
      ScanMath::VectorAddScaled(le, d, length);
    } else {
      le = ls;
      ScanMath::VectorAddScaled(ls, d, length);
    }
    // The probe centre runs pressed in by the deflection.
    ScanMath::VectorAddScaled(ls, normal_, pr - kd);
    ScanMath::VectorAddScaled(le, normal_, pr - kd);

    SendCommand(cc::MoveWM(ls, linear_));
    if (!SendChecked(setup_, "the scan set-up '" + setup_ + "' of line " + std::to_string(i + 1), std::nullopt)) {
      return;
    }
    const int mode = support::ToInteger(Common().s7());
    if (ScanLine(mode, ls, le, trackPass) == LineEnd::kTooManyPasses) {
      RefuseRestoreAndEnd("the deflection watch broke off " + std::to_string(kMaxPassesPerLine) + " passes of line " +
                          std::to_string(i + 1) + " in a row");
      return;
    }
    // Lines in a row whose every pass was refused: the path finds no surface.
    if (!linePassesFailed_) {
      failedLines = 0;
    } else if (++failedLines >= kMaxFailedStretches) {
      RefuseRestoreAndEnd(FailedStretchesReason("lines", i + 1, lastPassStatus_));
      return;
    }
    if (trackPass && i < lines - 1) {
      SendCommand(std::vector<std::string>{std::string(cc::kTrackDoneZero), std::string(cc::kBeginRun)});
      trackPass = false;
    }
  }

  // 10., 11. Off the surface and back along the normal.
  if (trackPass) SendCommand(cc::kTrackDoneZero);
  SendCommand(std::vector<std::string>{std::string(cc::kEndRun), std::string(cc::kDwell),
                                       std::string(cc::kPosition)});
  Vector x = ReportedPosition();
  ScanMath::VectorAddScaled(x, normal_, -pr);
  SendMove(x);
  ScanMath::VectorAddScaled(x, normal_, al);
  SendMove(x);

  // 12: the settings back, and the end.
  RestoreAndEnd();
}

FormScanPlane::LineEnd FormScanPlane::ScanLine(int mode, const Vector& ls, const Vector& le, bool& trackPass) {
  const double offset = dProbeRadius - dSavedKD;
  linePassesFailed_ = true;
  for (int pass = 1;; ++pass) {
    // A track pass probes against the normal and follows the surface; mode
    // 1 runs straight; another mode leaves the kind of pass as it was.
    if (mode == 0 || mode == 2) {
      SendCommand(cc::TrackApproach(ScanMath::Scaled(normal_, -1)));
      SendCommand(setup_);
      trackPass = true;
    } else if (mode == 1) {
      trackPass = false;
    }
    SendCommand(std::vector<std::string>{cc::MoveAM(le, linear_), std::string(cc::kReadPoints)});
    lastPassStatus_ = Common().s0();

    const bool online = Common().MpOnline();
    if (online) {
      // A pass the controller refused leaves no points of its own.
      if (Common().s0() == 0) {
        linePassesFailed_ = false;
        const std::int32_t count = support::ToLong(Common().s7());
        SetScanPointCount(count);
        WriteScanPoints(count);
      }
    } else {
      linePassesFailed_ = false;
      PostNominalLine(ls, le);
    }

    if (trackPass || !online || Common().ScanDeflectStatus() == 1) return LineEnd::kDone;
    if (pass >= kMaxPassesPerLine) return LineEnd::kTooManyPasses;

    // The deflection watch faulted the pass: lift to the surface under the
    // probe, go back to the line's start and scan it again in the mode the
    // watch asks for.
    mode = support::ToInteger(static_cast<double>(Common().ScanDeflectStatus()));
    SendCommand(cc::kPosition);
    Vector over = ReportedPosition();
    ScanMath::VectorAddScaled(over, normal_, -offset);
    SendMove(over);
    Vector start = ls;
    ScanMath::VectorAddScaled(start, normal_, -offset);
    SendMove(start);
  }
}

void FormScanPlane::PostNominalLine(const Vector& ls, const Vector& le) {
  Vector v{};
  ScanMath::VectorSubtract(le, ls, v);
  double lineLength = 0;
  ScanMath::Normalize(v, lineLength);
  // The spacing's sign only says nothing here: the set-up paces by its size
  // too, and a negative one would leave the line without points.
  const double step = std::fabs(spacing_);
  const std::int32_t count = support::ToLong(lineLength / step + 1);
  SetScanPointCount(count);
  std::vector<std::string> batch;
  Vector q = ls;
  ScanMath::VectorAddScaled(q, normal_, dSavedKD);  // the probe centre without deflection
  for (std::int32_t j = 0; j < count; ++j) {
    if (j > 0) ScanMath::VectorAddScaled(q, v, step);
    iScanFile.WritePoint(q);
    batch.push_back(cc::BufferPoint(q));
  }
  if (!batch.empty()) SendCommand(batch);
}

}  // namespace scan
