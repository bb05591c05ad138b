#include "scan/FormScanUnknown.h"

#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "agent/CommandObjects.h"
#include "agent/ControllerCommands.h"
#include "geometry/ScanMath.h"
#include "host/HostContext.h"
#include "scan/instructions/UnknownInstruction.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "support/modMessageBox.h"

namespace scan {

namespace cc = agent::ControllerCommands;

namespace {

constexpr const char* kFormScanUnknownSource = "FormScanUnknown";
// The run-time error of a scan whose points did not fit in memory.
constexpr long kOutOfMemory = 7;

// Point-cloud event codes of the stream.
constexpr int kPointsFollow = 0;
constexpr int kAllPointsSent = 1;
constexpr int kStreamAborted = 4;
// The host's event type of a point-cloud stream, and the code of one point.
constexpr long kPointCloudEventType = 16;
constexpr qint16 kPointCode = 2;
// The icon of an error message.
constexpr int kCriticalIcon = 16;

}  // namespace

FormScanUnknown::FormScanUnknown(QWidget* parent)
    : ScanWindow(*FindScanWindowStyle("FormScanUnknown"), nullptr, parent) {}

void FormScanUnknown::CompleteScan(bool vAborted) {
  auto* scan = qobject_cast<agent::ScanUnknown*>(ScanObject());
  if (scan == nullptr) {
    Unload();
    return;
  }
  scan->AgentComplete(vAborted);
}

void FormScanUnknown::PointCloudEvent(int code) {
  if (auto* scan = qobject_cast<agent::ScanUnknown*>(ScanObject())) scan->PointCloudEvent(code);
}

void FormScanUnknown::PostPoint(const ScanMath::Vector& p) {
  agent::CommandObject* scan = ScanObject();
  if (scan == nullptr) support::Raise(support::kObjectNotSet, kFormScanUnknownSource, "The scan has ended");
  const host::HostContextPtr context = scan->HeldContext();
  if (!context) support::Raise(support::kObjectNotSet, kFormScanUnknownSource, "The host is not available");
  const QVariant zero = QVariant::fromValue<qint16>(0);
  context->MonitorEventPost(kPointCloudEventType, {QVariant::fromValue<qint16>(kPointCode), p[0], p[1], p[2], zero,
                                                   zero, zero, QVariant(false)});
}

void FormScanUnknown::AbortScan() {
  AbortButton()->setEnabled(false);
  bAborted = true;
  iScanFile.CloseQuietly();
  if (auto* scan = qobject_cast<agent::ScanUnknown*>(ScanObject())) {
    // The user's abort always ends the window, whatever the host answers.
    try {
      scan->PointCloudEvent(kStreamAborted);
      scan->setScanAborted(true);
      scan->AgentComplete(true);
    } catch (...) {
    }
  }
  Unload();
}

void FormScanUnknown::RunScan() {
  try {
    Scan();
  } catch (const support::RuntimeError& error) {
    FailScan(error.Number(), error.Source(), error.Description());
  } catch (const std::bad_alloc&) {
    FailScan(kOutOfMemory, kFormScanUnknownSource,
             "Out of memory: the scan's points did not fit in the memory of this computer");
  } catch (const std::exception& error) {
    FailScan(support::kInvalidCall, kFormScanUnknownSource, error.what());
  }
}

void FormScanUnknown::FailScan(long number, const std::string& source, const std::string& description) {
  // Once the user has aborted, the host has heard the end already.
  if (bAborted || IsUnloaded()) return;
  Refuse(RunTimeErrorReason(number, description));
  try {
    if (HasScanObject()) {
      Common();  // the message needs the host's common data still there
      modMessageBox::ShowMessageBox(QString::number(number) + " - " + QString::fromStdString(description),
                                    kCriticalIcon, QString::fromStdString(source));
    }
  } catch (...) {
  }
  try {
    PointCloudEvent(kStreamAborted);
  } catch (...) {
  }
  iScanFile.CloseQuietly();
  try {
    CompleteScan(true);
  } catch (...) {
  }
}

void FormScanUnknown::Scan() {
  // 1. The working plane and the instruction, every field upper-cased.
  const long s1 = Common().s1();
  Common().s2();
  Common().s3();
  const auto parsed = instructions::ReadUnknownInstruction(sInstruction);
  if (!parsed && parsed.refusal().errorNumber != 0) {
    const instructions::Refusal& error = parsed.refusal();
    support::Raise(error.errorNumber, error.errorSource, error.reason);
  }
  if (!parsed) {
    Refuse(parsed.refusal().reason);
    CompleteScan(true);
    return;
  }

  // 2. What the scan cannot do has ended it before any command.
  const instructions::UnknownInstruction& instruction = *parsed;
  const bool append = instruction.append;
  const std::string& direction = instruction.direction;
  const double d = instruction.spacing;
  ScanMath::Vector S = instruction.start;
  ScanMath::Vector N = instruction.normal;
  const ScanMath::Vector E = instruction.end;

  // 3. The scan-data file: added to, or anew.
  iScanFile.Open(PointFilePath(kScanDataFile), append ? PointFile::Mode::kAppend : PointFile::Mode::kReplace);

  // 4. The probe and the clearances of the approach.
  const std::string F = LinearFormat();
  SendCommand(cc::Query("PR"));
  const double r = Common().s7() / 2;
  SendCommand(cc::Query("AL"));
  const double L = Common().s7();
  SendCommand(cc::Query("CL"));
  const double C = Common().s7();
  SendCommand(cc::kBeginRun);

  // 5., 6. Above the start point along its surface direction, then down.
  ScanMath::Vector Q;
  ScanMath::VectorCopy(S, Q);
  ScanMath::VectorAddScaled(Q, N, L + r + C);
  SendCommand(cc::MoveAM(Q, F));
  if (L != 0) SendMove(S, N, F);

  // 7. to 10. Probe against the surface and track it to the end point.
  ScanMath::Vector reversed;
  ScanMath::VectorNegate(N, reversed);
  SendCommand(cc::TrackApproach(reversed));
  const std::string& mode = instruction.mode;
  SendCommand(cc::ScanSetupSpacing(std::fabs(d), F, mode == "INTERNAL" || mode == "USER" ? mode : ""));
  SendCommand(cc::TrackMoveTo(direction, cc::PlaneName(s1), E, F));
  SendCommand(cc::kReadPoints);
  SetScanPointCount(support::ToLong(Common().s7()));

  // 11. Off the surface where the track ended, along its last normal.
  if (instruction.RetractAtEnd()) {
    SendCommand(cc::kDwell);
    SendCommand(cc::kPosition);
    S = {Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
    SendCommand(cc::kTrackDone);
    N = {Common().s7(), Common().s8(), Common().s10()};
    ScanMath::VectorCopy(S, Q);
    ScanMath::VectorAddScaled(Q, N, L + r + C);
    SendCommand(cc::MoveAM(Q, F));
  }

  // 12. An abort has told the host already; the window is going.
  if (bAborted) return;

  // 13. to 15. The points to the file and, one by one, to the host.
  PointCloudEvent(kPointsFollow);
  const std::int32_t n = ScanPointCount();
  for (std::int32_t j = 0; j < n; ++j) {
    const ScanMath::Vector p = CommonPoint(j);
    iScanFile.WriteTrimmedPoint(p);
    PostPoint(p);
  }
  iScanFile.Close();
  PointCloudEvent(kAllPointsSent);
  CompleteScan(false);
}

}  // namespace scan
