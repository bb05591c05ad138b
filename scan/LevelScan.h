// What the cylinder and the cone scan share: a surface of revolution scanned
// on circular levels along its axis, each level in the opposite direction of
// the one before. Per level the controller chooses the pass (a circle pass
// "CQ S," about the axis, or a tracking pass "TM " after "AK "); a deflection
// fault brings the probe back to the level's start on a clearance circle and
// the level is scanned again; off line the nominal points are posted with
// "BM ". With UND the host fits the axis and a circle on every level, and
// each level's radial distances are low-pass filtered and posted.
//
// A feature window sets up each level (its radius, deflection and spacing
// are its own) and hands it to RunLevelPasses; the pass loop, the recovery
// circle, the offline points, the end of a level and the filter live here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/ScanMath.h"
#include "geometry/modFilters.h"
#include "scan/PointFiles.h"
#include "scan/ScanWindow.h"
#include "scan/instructions/LevelInstruction.h"

namespace scan {

// The points of a filtered level and the "BM " texts that post them: the
// part of the filter that needs neither the window nor the host.
struct FilteredLevel {
  std::vector<ScanMath::Vector> points;
  std::vector<std::string> commands;
};

// Moves each of the level's points radially from the fitted axis (the line
// through centre along the unit axis) to its low-pass filtered distance.
// leadIn and closed as modFilters::RunLowPassFilter; raises its errors.
FilteredLevel FilterLevel(std::span<const ScanMath::Vector> level, const ScanMath::Vector& centre,
                          const ScanMath::Vector& axis, const modFilters::FilterCoefficients& coefficients, bool closed,
                          long leadIn);

// How the two features differ inside the shared steps.
struct LevelScanRules {
  const char* source;              // the window class, for run-time errors
  std::string (*fitAxis)(std::span<const double> axis);  // the host's fit of all points near axis: "BI " or "BK "
  bool circleCentreInLinearForm;   // "CQ S," centre in LinearFormat, else in "0.000000"
  bool trackSendsK1;               // a tracking pass sends "K1 " after its "KD "
  bool offlinePointsInOneRequest;  // the nominal "BM " points go as one batch
  bool designPerLevel;             // filter coefficients per level (from its own W)
};

class LevelScanWindow : public ScanWindow {
  Q_OBJECT

 protected:
  using Vector = ScanMath::Vector;

  LevelScanWindow(const ScanWindowStyle& style, const LevelScanRules& rules, QWidget* parent);

  // The nominal surface: radius at height 0 on the axis through base, slope
  // its change per unit of height (0: a cylinder). The side of the material
  // is the window's dSense.
  struct Surface {
    Vector B{};
    Vector A{};
    double radius = 0;
    double slope = 0;
    double O = 360;  // sweep in degrees
  };

  // One level while its passes run.
  struct Level {
    int i = 0;         // level number from 0
    int S = 1;         // +1 from a0 to a1, -1 back
    double h = 0;      // height along the axis
    double a0 = 0;     // where this level starts and ends (degrees)
    double a1 = 0;
    Vector Ch{};       // level centre on the axis
    Vector R0{};       // radial direction at the start
    double Rp = 0;     // radius of the probe-centre path
    double c = 0;      // point spacing on that path
    Vector P0{}, N0{};  // start point on the surface and its normal
    Vector X{}, Xn{};   // the point and normal computed last: a mode-2 pass moves there first
    double trackRadius = 0;  // the radius a tracking pass's deflection is worked out for
    std::string setup;       // the level's "AS S,I" set-up command
  };

  // The deflection for a scan at speed round a circle of radius, from the
  // kept deflection: dSavedKD + 1.06122e-4 speed^2 / radius (0 for radius 0),
  // held between 0.01 and 0.4 mm; sets dScanK1 to the dynamic part held
  // between 0.01 and 0.1 mm. Limits divided by 25.4 in inches.
  double ScanDeflection(double speed, double radius);

  // The nominal point at height and angle on the cone of radius and slope
  // about the surface's axis, and its normal times dSense.
  void ConeAt(double radius, double slope, double height, double angle, Vector& point, Vector& normal) const;
  // The same on the scanned surface itself.
  void SurfaceAt(double height, double angle, Vector& point, Vector& normal) const;

  // a / b, raising 11 for b = 0 as the machine's arithmetic would.
  double Divide(double a, double b) const;
  // The sweep's start and end angles: centred on the direction of Q from the
  // base when a start-direction point is given, else 0 and 360.
  void SweepAngles(const std::optional<Vector>& Q, double& a0, double& a1) const;

  // The surface's axis (base, direction) and sweep, and the side of the
  // material (dSense), as the instruction gives them.
  void TakeSurface(const instructions::LevelInstruction& instruction);

  // Scans a level that is set up: its passes from pass mode M (the set-up's
  // answer) until one ends it, then off the end of its sweep (Pe, Ne). False
  // when the scan has ended as failed: the move off the end was refused, or
  // the last kMaxFailedStretches levels found no points.
  bool ScanLevel(Level& level, int M, Vector& Pe, Vector& Ne);
  // The feature's way back to the level's start after a deflection fault;
  // it leaves level.P0, N0, X and Xn for the next pass.
  virtual void RecoverLevel(Level& level) = 0;

  // The clearance move back to the level's start T after a deflection fault
  // with the probe at P: round the axis A through C on a circle clear of the
  // surface, then "VM " to T. Returns Common s0 of the circle batch.
  long RecoverToArcStart(const Vector& P, const Vector& T, const Vector& C, const Vector& A, double sense, int S);

  // UND: the host fits the axis (near A) and a circle on each level; each
  // level's distances from the fitted axis are low-pass filtered at fc for
  // W of its points over the sweep, written to the filtered-data file and
  // posted. The profile is open when bOpen (a start-direction point was
  // given). True when the points were posted; a run-time error is shown in
  // the standard message box and gives false.
  bool FilterScanLevels(const Vector& A, std::span<const long> W, double fc, bool bOpen);

  // Starts the per-level point counts for n levels.
  void ResetLevelCounts(int n);

  Surface surface_;
  std::string F_;             // the scan object's LinearFormat
  double dProbeOffset = 0;    // probe radius minus the scan deflection
  std::string sCommandText;   // the scan command built last; kept between passes

 private:
  // Runs the passes of a level until one ends it, starting with pass mode M;
  // true when the last pass was a tracking pass.
  bool RunLevelPasses(Level& level, int M);
  // Closes a level: "AD" after a tracking pass, "BF", then "VM " to the end
  // of the sweep (Pe, Ne). False when that move failed (Common s0).
  bool FinishLevel(Level& level, bool trackPass, Vector& Pe, Vector& Ne);
  // After a level: false, with the scan ended as failed, once every pass of
  // the last kMaxFailedStretches levels was refused (a non-zero s0).
  bool KeepsFindingPoints(const Level& level);
  void PostOfflinePoints(Level& level);
  bool RunFilter(const Vector& A, std::span<const long> W, double fc, bool bOpen);
  // Sends a level's circle fit (its points and "BC INTERNAL,V"); the fitted
  // centre in Qc. False, with the scan's reason kept and the filtered-data
  // file emptied, when the host did not fit it.
  bool FitLevelCircle(const std::vector<std::string>& fit, std::size_t level, Vector& Qc);

  const LevelScanRules& rules_;
  // Per level: the points of its last complete pass (what the filter takes
  // as the level), and every point written to the scan-data file for it
  // (also those of passes a deflection fault cut short).
  std::vector<long> counts_;
  std::vector<long> written_;
  bool levelPassesFailed_ = false;  // every pass of the current level was refused
  int failedLevelsInARow_ = 0;
  long lastPassStatus_ = 0;  // Common s0 of the last pass
};

}  // namespace scan
