// The sphere scan: a ball ("EXT") or a spherical cavity ("INT") scanned
// along meridian rows. Every row starts at the start latitude on one side,
// runs over the pole of the sphere's axis and ends at the same latitude on
// the far side; the rows are turned about the axis by 180 / rows degrees
// against each other, and between two rows the probe travels on a
// clearance circle about the centre. A row that the controller reports as
// broken off by a deflection fault is scanned again after a clearance move
// back to its start. Optionally ("UND") the radial distances of every row
// from the fitted centre are low-pass filtered and the filtered points
// posted back.
//
// Instruction: side, point spacing, number of rows, centre X, Y, Z, axis
// X, Y, Z, diameter, start height along the axis from the centre; with
// exactly 13 fields also "UND" and the break frequency (undulations per
// revolution).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geometry/ScanMath.h"
#include "geometry/modFilters.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"

namespace scan {

// The filter of the sphere's rows, apart from the window so that it can be
// measured on its own: every point's distance from the fitted centre,
// filtered row by row as an open profile, and the point moved along its
// radial direction to the filtered distance.
struct SphereRowFilterResult {
  std::vector<ScanMath::Vector> points;         // the filtered points, in scan order
  std::vector<std::vector<std::string>> posts;  // one batch of "BM " texts per row
};

// Filters points (in scan order, rows one after the other; rowCounts holds
// each row's number of points) about the fitted centre. Raises 9 when the
// rows need more points than there are or a row is empty, 11 for a point on
// the centre. yield, when set, runs after every 25th point read and every
// 25th point of a row moved.
SphereRowFilterResult FilterSphereRows(std::span<const ScanMath::Vector> points, const ScanMath::Vector& centre,
                                       std::span<const std::int32_t> rowCounts,
                                       const modFilters::FilterCoefficients& coefficients,
                                       const std::function<void()>& yield = {});

class FormScanSphere : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanSphere(QWidget* parent = nullptr);

  // The filter of the scanned rows: has the controller fit the sphere to
  // its buffer, moves every raw point of the scan-data file radially from
  // the fitted centre to its low-pass filtered distance (each row an open
  // profile of vIndex[k] points, k from 1; element 0 is unused), writes the
  // filtered-data file and posts the points with "BM ", a batch per row.
  // lPtsPerRev: samples per revolution; dBreakFreq: the cutoff in
  // undulations per revolution. True when the filtered points were posted;
  // a run-time error is shown in the system's message box and gives false.
  bool SphereDigitalFilter(long lPtsPerRev, double dBreakFreq, const std::vector<std::int32_t>& vIndex);

 protected:
  void RunScan() override;

 private:
  using Vector = ScanMath::Vector;

  // The deflection of a pass at speed over a sphere of radius: the kept
  // deflection plus 1.06122e-4 speed^2 / radius / |cos(angle)|, at most
  // 0.4 mm and without a lower limit; sets dScanK1 to the dynamic part, at
  // least 0.01 mm and without an upper limit (limits divided by 25.4 in
  // inches).
  double ScanDeflection(double speed, double radius, double angle = 0);

  // The move from the end point Pa of a row to the start point Pb of the
  // next, on a clearance circle about the centre C. Common s0 of the last
  // move sent.
  long MoveToNextArc(const Vector& Pa, const Vector& Pb, const Vector& C, double sense);
  // After a deflection fault: from the probe position P (on the probe-centre
  // sphere) back to the row's start T on a clearance circle about C in the
  // row's plane (normal Ax). Common s0 after the recovery.
  long RecoverToArcStart(const Vector& P, const Vector& T, const Vector& C, const Vector& Ax, double sense);
  // One pass of the row scan: the pass mode's commands, the points read,
  // the row's count. True when the row is done.
  // trackPass tells whether it was a tracking pass.
  bool RunPass(int& mode, long row, bool& trackPass);
  // Appends the nominal points of an off-line row to the scan-data file and
  // posts them; the row counts 3 points.
  void PostNominalRow();

  // Builds the "VM " move to point with direction into sCmd and sends it. A
  // move that cannot be written is never sent (it raises).
  void SendMove(const Vector& point, const Vector& direction, std::optional<bool> vError = std::nullopt);

  // --- The scan's state ---------------------------------------------------

  double dProbeOffset = 0;  // probe radius minus the scan deflection
  std::string sCmd;         // the command built last
  Vector Cs_{};             // the sphere's centre
  Vector A_{};              // its unit axis
  double R_ = 0;            // nominal radius
  double phi0_ = 0;         // start latitude, degrees
  double Rc_ = 0;           // radius of the probe-centre sphere
  std::string setup_;       // the row's "AS S,I" set-up
  std::vector<std::int32_t> counts_;  // points of each row, from 1
  bool rowPassesFailed_ = false;      // every pass of the current row was refused
  int failedRowsInARow_ = 0;          // rows in a row whose every pass was refused
  long lastPassStatus_ = 0;           // Common s0 of the last pass
  // The row being scanned: start and end longitudes, start point and
  // normal, start direction, row-plane normal and direction of travel.
  long lonStart_ = 0;
  double lonEnd_ = 0;
  Vector Ps_{}, Ns_{}, Rs_{}, Mn_{}, Dr_{};
};

}  // namespace scan
