// The circular-plane scan: a flat face scanned with the soft probe along
// concentric rings about its centre, from a start radius to an end radius.
// Each ring is one circular pass ("CQ S,") or a polygon of "AM " moves that
// the probe tracks, as the controller answers the ring's set-up; a pass the
// deflection watch faults is followed by a move back along the ring to its
// start and scanned again. The points of every pass are appended to the
// scan-data file; off line three nominal points a ring go to the controller
// as "BM " points instead.
//
// Instruction (exactly 11 fields): spacing mode "PA" (an angle step in
// degrees) or "PS" (a step along the ring), the step (not 0), the number of
// rings (at least 1), centre, axis (normal of the face), end diameter and
// start diameter (both greater than 0).
#pragma once

#include <cstdint>
#include <string>

#include "geometry/ScanMath.h"
#include "scan/ScanWindow.h"

namespace scan {

class FormScanCircPlane : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanCircPlane(QWidget* parent = nullptr);

  // The most passes one ring may take: a deflection watch that keeps
  // reporting a fault would otherwise have the ring scanned for ever.
  static constexpr int kMaxPassesPerRing = 10;

 protected:
  void RunScan() override;

 private:
  // The number of "AM " moves of a polygon pass round a ring of radius r:
  // chords that stay within half the clearance of the ring, at least 3.
  std::int16_t ChordPointCount(double r) const;
  // After a faulted pass: from the stop point q (in the face's plane)
  // round the ring back to its start p0, clear of the face by the probe and
  // the clearance; the track tolerance again, then onto p0. Common s0.
  long ReturnToRingStart(const ScanMath::Vector& q, const ScanMath::Vector& p0, const ScanMath::Vector& c,
                         const ScanMath::Vector& a);
  // The point of the ring of radius r at theta degrees (0 is the frame's
  // first direction).
  ScanMath::Vector RingPoint(double r, double thetaDeg) const;
  // Sends "VM " to point with the probing direction a; vError as
  // SendCommand. A move that cannot be written is never sent (it raises).
  void SendMove(const ScanMath::Vector& point, std::optional<bool> vError = std::nullopt);
  // The position the last "IM" reported.
  ScanMath::Vector ReportedPosition();

  std::string linear_;            // F: the scan object's length pattern
  ScanMath::Vector centre_{};     // c
  ScanMath::Vector axis_{};       // a, normalised
  ScanMath::FrameMatrix frame_{};  // the frame of a
};

}  // namespace scan
