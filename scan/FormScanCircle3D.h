// The circle-in-3D scan: a bore or boss, or an arc of one, in any plane of
// space, given by its centre and the unit normal of its plane (the axis).
// The probe comes down along the axis to the start of the arc, scans it in
// one circular pass ("CQ S,") or tracks it ("TM " about the axis) as the
// controller chooses, goes back along the circle to the start and tries
// again whenever the controller reports a bad deflection, and leaves the
// circle upwards along the axis. The points go to the scan-data file, are
// optionally cleared of outliers (SIG) and low-pass filtered on their
// distances from the fitted axis (UND), and go back to the controller.
//
// Instruction: side ("INT" bore, "EXT" boss), pacing ("PA" an angle step in
// degrees, "PS" a step along the circle), the step (not 0), centre X, Y, Z,
// axis X, Y, Z, diameter, sweep in degrees (0 a full circle); then by the
// field count: 13 one option pair, 14 a direction point (the middle of the
// arc), 15 two pairs, 16 a point and a pair, 18 a point and two pairs. A
// pair is "UND",cutoff or "SIG",code (P3, N2, ...).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geometry/ScanMath.h"
#include "scan/ScanWindow.h"

namespace scan {

class FormScanCircle3D : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanCircle3D(QWidget* parent = nullptr);

 protected:
  void RunScan() override;

 private:
  using Vector = ScanMath::Vector;

  // Back along the circle from the stop point q to the start point p0 (both
  // on the nominal circle) after a pass the controller broke off, then the
  // track tolerance again and a move onto p0. The status of the last move.
  long ReturnToArcStart(const Vector& q, const Vector& p0, const Vector& c, const Vector& a, double D);
  // SIG: fits the circle about axis a, reads every point back from the last
  // to the first and takes out those further from the fitted circle than the
  // code allows on its side (D: -1 bore, +1 boss). Writes the kept points to
  // the filtered-data file when noUND. 0, or the number of what went wrong:
  // a run-time error, or the controller's status of a fit that failed.
  long RejectCircle3DOutliers(const Vector& a, double D, const std::string& sigText, bool noUND);
  // UND: moves each of the n points along its radius from the fitted axis to
  // its low-pass filtered distance, and posts those SIG kept and writes them
  // to the filtered-data file. The points come from Common (and go back
  // there) when noSIG, else from those SIG read back. 0, or as above.
  long FilterCircle3DRadii(const Vector& a, bool noSIG, double B, double O, long n);
  bool IsRejectedPoint(long k) const override;
  // Sends the circle fit about axis a; a fit the controller refused is kept
  // as the reason (no point of it was posted). Common s0 of the fit.
  long FitCircleAbout(const Vector& a);

  // Builds the move "VM " point "," direction into sCommand and sends it.
  // A move that cannot be written raises and is never sent.
  bool SendMove(const Vector& point, const Vector& direction, std::optional<bool> vError = std::nullopt);
  // The nominal circle's point at angle (degrees about the axis, from
  // column 0 of its frame) and radius, with its normal towards the probe.
  void CirclePoint(double radius, double angle, Vector& point, Vector& normal) const;

  // The circle.
  Vector c_{};     // centre
  Vector a_{};     // axis, a unit vector
  std::string F_;  // the linear format

  double dProbeOffset = 0;
  std::string sCommand;  // the last command text built
  // The points SIG took out: rejectedFlag_[k] for point k (from 1). Point
  // numbers are not held to 16 bits, so long scans can be cleared too.
  std::vector<char> rejectedFlag_;
  std::vector<Vector> readBack_;  // point k (from 1) of the buffer at k - 1
};

}  // namespace scan
