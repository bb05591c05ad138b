// The unknown-contour scan: a free-form contour with no nominal shape. The
// probe is set down at a start point on the surface and tracks the surface
// in the working plane towards an end point; the points the host collects
// go to the scan-data file and stream to the host one by one as point-cloud
// events. This is the one scan window the user sees (centred, on top), with
// a working "Abort Scan" button; it saves and restores no settings and tells
// the host it has finished through the scan object's AgentComplete, then
// stays until the host terminates the command.
//
// Instruction (15 or 16 fields, upper-cased): unused, kind "S", direction
// keyword ("X", "+X", "-X", ... "-Z"), point spacing, start point X, Y, Z,
// surface direction at the start X, Y, Z (away from the material), end point
// X, Y, Z, return flag (a Boolean text), set-up mode ("INTERNAL" or
// "USER"), and optionally "APPEND" to add to the scan-data file.
#pragma once

#include <QVariant>
#include <string>
#include <vector>

#include "scan/ScanWindow.h"

namespace scan {

class FormScanUnknown : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanUnknown(QWidget* parent = nullptr);

  // Ends the scan towards the host: AgentComplete(vAborted) through the scan
  // object, or unloads the window when the scan object has gone.
  void CompleteScan(bool vAborted);

 protected:
  void RunScan() override;
  // Stops the scan at once: the scan-data file closed, the host told that
  // the stream was aborted, a waiting command aborted, the window unloaded.
  void AbortScan() override;

 private:
  void Scan();
  // The run-time error's way out: the message, the stream marked aborted,
  // the file closed, the host told.
  void FailScan(long number, const std::string& source, const std::string& description);
  // Posts one point of the stream to the host (event 16, point code 2).
  void PostPoint(const ScanMath::Vector& p);
  // The scan object's point-cloud event, when the scan object is still held.
  void PointCloudEvent(int code);

  bool bAborted = false;
};

}  // namespace scan
