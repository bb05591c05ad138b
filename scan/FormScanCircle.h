// The circle scan: a bore or boss in the host's working plane, scanned with
// the soft probe from a start angle over a sweep, its points read into the
// scan-data file, optionally cleared of outliers (SIG) and low-pass filtered
// on their radii (UND), the results posted back to the controller.
//
// Instruction: side ("INT" bore, "EXT" boss), pacing ("PA" about the centre,
// "PS" by distance), signed increment, centre X, Y, Z, diameter, start angle
// and sweep in degrees (0 is a full circle); with 11 fields one pair
// "UND",cutoff or "SIG",code; with 13 fields "UND",cutoff,"SIG",code.
#pragma once

#include <string>
#include <vector>

#include "geometry/ScanMath.h"
#include "scan/ScanWindow.h"
#include "support/TextRules.h"

namespace scan {

class FormScanCircle : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanCircle(QWidget* parent = nullptr);

 protected:
  void RunScan() override;

 private:
  // SIG: fits a circle to the buffer, reads every point back from the last
  // to the first and takes out those further than M times the fit's scatter
  // on the tested side (code "P" plus M: outside the material; any other
  // letter: inside). Writes the kept points to the filtered-data file when
  // writeFile. 0, or the number of the run-time error that ended it.
  long RejectCircleOutliers(double k, const std::string& code, bool writeFile);
  // UND: moves each of the N points radially from the fitted centre to its
  // low-pass filtered radius, posts the points SIG kept and writes them to
  // the filtered-data file; the points come from Common (and go back there)
  // when fromCommon, else from those SIG read back. 0, or the error number.
  long FilterCircleRadii(bool fromCommon, double cutoff, double sweep, long N);
  bool IsRejectedPoint(long i) const override { return rejected_.IsRejectedPoint(i); }
  // Sends "BC"; raises error 5 unless the controller completed the fit
  // with a finite centre and radius.
  void FitBufferCircle();

  // The point at radius and angle (radians) about the centre, in the working
  // plane through the centre.
  support::AxisArray PlanePoint(double radius, double angle) const;
  // The circle's unit normal at angle (radians): outward for a boss, inward
  // for a bore, so that it points from the material into free space.
  support::AxisArray Normal(double angle) const;
  // Point p as an axis-indexed array.
  static support::AxisArray AsAxisArray(const ScanMath::Vector& p);

  // Axis numbers of the working plane's first axis, second axis and normal.
  long s1_ = 2, s2_ = 3, s3_ = 4;
  support::AxisArray c_;  // the centre
  double dProbeOffset = 0;
  RejectedPoints rejected_;
  std::vector<ScanMath::Vector> readBack_;  // point j (from 1) of the buffer at j - 1
};

}  // namespace scan
