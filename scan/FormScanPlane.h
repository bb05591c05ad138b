// The plane scan: a flat surface scanned with the soft probe along parallel
// straight lines that run to and fro (a serpentine) between the start of the
// first line, its end, and the width that a third point gives. Each line is
// a plain pass or a track pass as the controller answers its set-up; a pass
// the deflection watch faults is scanned again from the line's start. The
// points of every pass are appended to the scan-data file; off line the
// nominal points go to the controller as "BM " points instead.
//
// Instruction (15 fields or more, those after the 15th ignored): pacing
// "PS", point spacing (not 0), number of lines (at least 2), start point of
// the first line on the surface, unit surface normal out of the material,
// end point of the first line, a point whose distance across from the first
// line is the width.
#pragma once

#include "geometry/ScanMath.h"
#include "scan/ScanWindow.h"

namespace scan {

class FormScanPlane : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanPlane(QWidget* parent = nullptr);

  // The most passes one line may take: a deflection watch that keeps
  // reporting a fault would otherwise have the line scanned for ever.
  static constexpr int kMaxPassesPerLine = 10;

 protected:
  void RunScan() override;

 private:
  // How a line's passes ended.
  enum class LineEnd { kDone, kTooManyPasses };

  // Runs the passes of one line from the mode its set-up answered; the probe
  // centre runs from ls to le. trackPass tells whether the last pass tracked.
  LineEnd ScanLine(int mode, const ScanMath::Vector& ls, const ScanMath::Vector& le, bool& trackPass);
  // Off line: the nominal points of the line from ls to le, every spacing,
  // into the scan-data file and to the controller.
  void PostNominalLine(const ScanMath::Vector& ls, const ScanMath::Vector& le);
  // Sends "VM " to point with the probing direction N. A move that cannot
  // be written is never sent (it raises).
  void SendMove(const ScanMath::Vector& point);
  // The position the last "IM" reported.
  ScanMath::Vector ReportedPosition();

  std::string linear_;         // F: the scan object's length pattern
  double spacing_ = 0;         // s, as the instruction gives it
  ScanMath::Vector normal_{};  // N
  std::string setup_;          // the set-up command of every line
  bool linePassesFailed_ = false;  // every pass of the current line was refused
  long lastPassStatus_ = 0;    // Common s0 of the last pass
};

}  // namespace scan
