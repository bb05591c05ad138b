/*
 * Turns a conical or cylindrical surface into level scans about its axis and filters them
 * afterwards. Each level runs one or more passes: a circular pass or a surface-tracking pass,
 * repeated after a deflection fault until the controller reports a clean pass. counts_ keeps each
 * level's points from its last pass and written_ keeps all points written to the scan-data file,
 * so ResetLevelCounts must size both before any level runs. After the scan, RunFilter reads that
 * file back and fits the axis, then a circle per level. It moves each level's points radially to
 * low-pass filtered distances, writes them to the filtered-data file and posts them to the buffer.
 */
#include "scan/LevelScan.h"

#include <QString>
#include <cmath>
#include <numeric>

#include "agent/ControllerCommands.h"
#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "support/modMessageBox.h"

namespace scan {

namespace cc = agent::ControllerCommands;
using ScanMath::Vector;

namespace {

using ScanMath::kRadToDeg;
using ScanMath::Minus;
using ScanMath::Plus;
using ScanMath::Scaled;
using ScanMath::Unit;

}  // namespace

// Each point's radial distance from the axis through centre is filtered as one profile, closed or
// open with leadIn samples. The point is then put back on its own radial line at the filtered
// distance, so only the distance from the axis changes.
FilteredLevel FilterLevel(std::span<const Vector> level, const Vector& centre, const Vector& axis,
                          const modFilters::FilterCoefficients& coefficients, bool closed, long leadIn) {
  const std::size_t nk = level.size();
  std::vector<Vector> foot(nk), direction(nk);
  std::vector<double> x(nk), y(nk);
  for (std::size_t l = 0; l < nk; ++l) {
    const Vector p{level[l][0], level[l][1], level[l][2]};
    // The foot of the point on the fitted axis, and its radial distance.
    foot[l] = Plus(centre, axis, ScanMath::DotProduct(axis, Minus(p, centre)));
    direction[l] = Unit(Minus(p, foot[l]), &x[l]);
  }
  // x and y are both nk long; y receives the filtered distances in the same order as the points.
  modFilters::RunLowPassFilter(coefficients, x, y, closed, leadIn);
  FilteredLevel out;
  out.points.resize(nk);
  out.commands.resize(nk);
  for (std::size_t l = 0; l < nk; ++l) {
    const Vector q = Plus(foot[l], direction[l], y[l]);
    out.points[l] = q;
    out.commands[l] = cc::BufferPoint(q);
  }
  return out;
}

LevelScanWindow::LevelScanWindow(const ScanWindowStyle& style, const LevelScanRules& rules, QWidget* parent)
    : ScanWindow(style, &kSurfaceSettings, parent), rules_(rules) {}

// A worked case in millimetres: speed 10 and radius 50 give dyn = 1.06122e-4 * 100 / 50 ≈
// 0.000212. dScanK1 is then raised to its 0.01 floor, and the deflection is dSavedKD + 0.000212,
// kept between 0.01 and 0.4.
double LevelScanWindow::ScanDeflection(double speed, double radius) {
  const double unit = Common().Inches() ? 25.4 : 1.0;
  const double dMax = 0.4 / unit;
  const double dMin = 0.01 / unit;
  const double kMax = 0.1 / unit;
  // A zero radius adds no dynamic deflection instead of dividing by zero.
  const double dyn = radius == 0 ? 0.0 : 1.06122E-4 * (speed * speed) / radius;
  // Unlike the deflection, K1 has an upper limit of 0.1 mm.
  dScanK1 = ScanMath::MinValue(kMax, ScanMath::MaxValue(dMin, dyn));
  return ScanMath::MaxValue(dMin, ScanMath::MinValue(dMax, dSavedKD + dyn));
}

void LevelScanWindow::ConeAt(double radius, double slope, double height, double angle, Vector& point,
                             Vector& normal) const {
  ScanMath::ConePoint(surface_.B, surface_.A, radius, slope, height, angle, dSense, point, normal);
}

void LevelScanWindow::SurfaceAt(double height, double angle, Vector& point, Vector& normal) const {
  ConeAt(surface_.radius, surface_.slope, height, angle, point, normal);
}

double LevelScanWindow::Divide(double a, double b) const {
  if (b == 0) support::Raise(support::kDivisionByZero, rules_.source);
  return a / b;
}

// With a reference point the sweep is centred on its angle about the axis. For example, Q at 30°
// with a sweep O of 90 gives a0 = -15 and a1 = 75. Without one the level is a full turn from 0 to
// 360.
void LevelScanWindow::SweepAngles(const std::optional<Vector>& Q, double& a0, double& a1) const {
  if (Q) {
    ScanMath::FrameMatrix frame{};
    ScanMath::AxisFrame(surface_.A, frame);
    Vector q{};
    ScanMath::ToFrame(Minus(*Q, surface_.B), frame, q);
    const double U = ScanMath::VectorAngle2D(q[1], q[0]);
    a0 = U - surface_.O / 2;
    a1 = a0 + surface_.O;
  } else {
    a0 = 0;
    a1 = 360;
  }
}

void LevelScanWindow::TakeSurface(const instructions::LevelInstruction& instruction) {
  surface_.B = instruction.base;
  surface_.A = instruction.axis;
  surface_.O = instruction.sweep;
  dSense = instruction.sense;
}

// Returns false once the scan has been ended, either because the move off the level failed or
// because too many levels in a row found no points.
bool LevelScanWindow::ScanLevel(Level& L, int M, Vector& Pe, Vector& Ne) {
  const bool trackPass = RunLevelPasses(L, M);
  if (!FinishLevel(L, trackPass, Pe, Ne)) {
    RefuseRestoreAndEnd(ControllerRefused("the move off the end of level " + std::to_string(L.i + 1)));
    return false;
  }
  return KeepsFindingPoints(L);
}

void LevelScanWindow::ResetLevelCounts(int n) {
  counts_.assign(static_cast<std::size_t>(n), 0);
  written_.assign(static_cast<std::size_t>(n), 0);
  failedLevelsInARow_ = 0;
}

// The streak counts only consecutive levels whose every pass was refused; a level with one good
// pass resets it to zero.
bool LevelScanWindow::KeepsFindingPoints(const Level& L) {
  if (!levelPassesFailed_) {
    failedLevelsInARow_ = 0;
    return true;
  }
  if (++failedLevelsInARow_ < kMaxFailedStretches) return true;
  RefuseRestoreAndEnd(FailedStretchesReason("levels", L.i + 1, lastPassStatus_));
  return false;
}

bool LevelScanWindow::RunLevelPasses(Level& L, int M) {
  const Vector& A = surface_.A;
  const double O = surface_.O;
  const auto level = static_cast<std::size_t>(L.i);
  // Cleared by the first pass that the controller accepts, or by any off-line pass.
  levelPassesFailed_ = true;
  for (int pass = 1;; ++pass) {
    bool trackPass = false;
    // Mode 1 is a circular pass about the axis. Modes 0 and 2 track the surface, and mode 2 first
    // moves to the level's start point L.X.
    if (M == 1) {
      sCommandText = cc::CircularPassAbout(A, L.R0, L.Ch, rules_.circleCentreInLinearForm ? F_ : cc::kDirectionForm,
                                           L.Rp, L.S * O);
    } else if (M == 0 || M == 2) {
      if (M == 2) SendMove(L.X, L.Xn, F_);
      // The level runs round the axis in the direction of its sign.
      Vector D{};
      double length = 0;
      ScanMath::CrossProduct(A, L.R0, D, length);
      D = Scaled(D, L.S);
      const std::string label = ScanMath::AxisName(D);
      SendCommand(cc::Setting("KD", ScanDeflection(dSecondarySpeed, L.trackRadius)));
      if (rules_.trackSendsK1) SendCommand(cc::Setting("K1", dScanK1));
      SendCommand(cc::TrackApproach(Scaled(L.N0, -1)));
      SendCommand(L.setup);
      Vector Pe{}, Ne{};
      SurfaceAt(L.h, L.a1, Pe, Ne);
      // A part sweep tracks to the level's end point at a1, given relative to the start P0. A full
      // turn tracks round the axis with no end point.
      sCommandText = O < 360 ? cc::TrackMoveAbout(label, A, Minus(Pe, L.P0), F_) : cc::TrackMoveAbout(label, A);
      trackPass = true;
    }
    // Any other mode repeats the command built last.

    const bool online = Common().MpOnline();
    if (online) {
      SendCommand(std::vector<std::string>{sCommandText, std::string(cc::kReadPoints)});
      lastPassStatus_ = Common().s0();
      // counts_ is overwritten with the last good pass's points, while written_ adds up every
      // pass's points because all of them go to the scan-data file. RunFilter needs both to find
      // the last pass in that file.
      if (Common().s0() == 0) {
        levelPassesFailed_ = false;
        const std::int32_t k = support::ToLong(Common().s7());
        SetScanPointCount(k);
        counts_[level] = k;
        written_[level] += k;
        WriteScanPoints(k, kYieldEvery);
      }
    } else {
      levelPassesFailed_ = false;
      PostOfflinePoints(L);
    }

    // A tracking pass, an off-line pass or a deflect status of 1 ends the level. Any other status
    // is a fault, and the status is reused as the next pass's mode.
    if (trackPass || !online || Common().ScanDeflectStatus() == 1) return trackPass;
    if (pass >= kMaxPassRepeats) RaiseTooManyPasses(metaObject()->className());
    // A deflection fault: back to the start, and the mode the host names next.
    M = support::ToInteger(static_cast<double>(Common().ScanDeflectStatus()));
    RecoverLevel(L);
  }
}

void LevelScanWindow::PostOfflinePoints(Level& L) {
  const double O = surface_.O;
  SendCommand(std::vector<std::string>{sCommandText});
  // The nominal points are spaced by L.c along the swept arc. For example, Rp 50, a full turn and
  // spacing 1 give 314.16, which becomes about 314 points, and Divide raises when the spacing is
  // zero.
  const std::int32_t k = support::ToLong(Divide(6.28318530717958 * L.Rp * (O / 360), L.c));
  SetScanPointCount(k);
  // A part sweep run backwards starts at its far end and steps back, so that
  // its points stay on the sweep; a full turn has them all on the circle.
  const double step = O < 360 && L.S < 0 ? -O / k : O / k;
  std::vector<std::string> batch;
  for (std::int32_t j = 0; j < k; ++j) {
    Vector P{}, N{};
    SurfaceAt(L.h, L.a0 + step * j, P, N);
    // The rules choose between one request for the whole level and one request per point.
    if (rules_.offlinePointsInOneRequest) {
      batch.push_back(cc::BufferPoint(P));
    } else {
      SendCommand(cc::BufferPoint(P));
    }
    iScanFile.WritePoint({P[0], P[1], P[2]});
  }
  if (!batch.empty()) SendCommand(batch);
  const auto level = static_cast<std::size_t>(L.i);
  counts_[level] = k;
  written_[level] += k;
}

// The end point is recomputed at a1 and reached with a plain move; the return value is the
// controller's status of that move.
bool LevelScanWindow::FinishLevel(Level& L, bool trackPass, Vector& Pe, Vector& Ne) {
  if (trackPass) SendCommand(cc::kTrackDone);
  SendCommand(cc::kEndRun);
  SurfaceAt(L.h, L.a1, Pe, Ne);
  SendMove(Pe, Ne, F_);
  return Common().s0() == 0;
}

// Moves out from the fault position P along its radial direction, then circles about C at the
// clearance radius q back round to the start T. S chooses a negative turn or the complementary
// positive one.
long LevelScanWindow::RecoverToArcStart(const Vector& P, const Vector& T, const Vector& C, const Vector& A,
                                        double sense, int S) {
  double rP = 0;
  const Vector u = Unit(Minus(P, C), &rP);
  const Vector w = Unit(Minus(T, C));
  // The angle from T round to P in the sense of rotation about the axis.
  double theta =
      2 * ScanMath::ArcSin(Divide(ScanMath::Distance3D(P[0], P[1], P[2], T[0], T[1], T[2]), 2 * rP)) * kRadToDeg;
  // The chord formula gives only the unsigned angle; for example, a chord equal to rP gives
  // 2·asin(0.5) = 60°. The side of P relative to A × w then turns it into the full 0 to 360 range.
  Vector side{};
  double length = 0;
  ScanMath::CrossProduct(A, w, side, length);
  if (ScanMath::DotProduct(u, side) < 0) theta = 360 - theta;
  const double phi = S == 1 ? -theta : 360 - theta;
  // Clear of the surface by the clearance distance all the way round.
  const double q = rP + sense * (dProbeRadius + dSavedCL);
  const std::vector<std::string> batch{
      cc::MoveVM(P, F_, Scaled(u, sense), F_),
      std::string(cc::kDwell),
      cc::Setting("TU", dSavedTU, F_),
      cc::Setting("SD", dPrimarySpeed),
      cc::CircleMoveCW(A, u, C, F_, q, phi),
      cc::Setting("SD", dSavedSD),
  };
  // The speed is lowered to the primary speed only for the circle and restored in the same batch.
  SendCommand(batch);
  // When the recovery is refused, the controller is put into manual and the non-zero status is
  // returned to the caller.
  if (Common().s0() != 0) {
    SendCommand(cc::kManual);
  } else {
    // Before the final approach to T, the track tolerance is tightened to a tenth of the kept
    // deflection.
    bTTApplied = SendCommand(cc::TrackTolerance(0.1 * dSavedKD));
    SendCommand(cc::MoveVM(T, F_, Scaled(w, sense), F_), false);
  }
  return Common().s0();
}

bool LevelScanWindow::FilterScanLevels(const Vector& A, std::span<const long> W, double fc, bool bOpen) {
  try {
    return RunFilter(A, W, fc, bOpen);
  } catch (const support::RuntimeError& error) {
    FilterFailed("the levels", error);
    return false;
  }
}

bool LevelScanWindow::FitLevelCircle(const std::vector<std::string>& fit, std::size_t level, Vector& Qc) {
  // A level whose circle the host did not fit has no centre to filter about:
  // the filtered points stop there, and what the filtered-data file holds of
  // the levels before is no result either.
  const bool done = SendCommand(fit) && Common().s0() == 0;
  Qc = {Common().s(2, 0), Common().s(3, 0), Common().s(4, 0)};
  if (!done || !std::isfinite(Qc[0]) || !std::isfinite(Qc[1]) || !std::isfinite(Qc[2])) {
    const std::string what = "the circle fit '" + fit.back() + "' of level " + std::to_string(level);
    const std::string reason =
        done ? what + " gave no usable centre" : ControllerRefused(what);
    iScanFile.CloseQuietly();
    iScanFile.Open(PointFilePath(kFilteredDataFile), PointFile::Mode::kReplace);
    iScanFile.CloseQuietly();
    Refuse(reason + ": the filter stopped there");
    return false;
  }
  return true;
}

// Fails without raising when a fit is refused or the file is empty. It raises when a level's block
// runs past the end of the file, and FilterScanLevels turns that raise into false.
bool LevelScanWindow::RunFilter(const Vector& A, std::span<const long> W, double fc, bool bOpen) {
  const std::vector<Vector> points = ReadPointFile(PointFilePath(kScanDataFile));

  // A fit the host refused leaves the axis of an earlier fit in its table:
  // points filtered about it would be posted as this part's measurement, so
  // nothing is posted and the scan ends as failed.
  const std::string axisFit = rules_.fitAxis(A);
  if (!SendCommand(axisFit) || Common().s0() != 0) {
    Refuse(ControllerRefused("the axis fit '" + axisFit + "'") + ": no filtered point was posted");
    return false;
  }
  // The fitted axis direction is read from fields 14 to 16 of the common data and normalised; a
  // zero or missing vector fails the finiteness check.
  const Vector fitted{Common().s(14, 0), Common().s(15, 0), Common().s(16, 0)};
  const Vector U = Unit(fitted);
  if (!std::isfinite(U[0]) || !std::isfinite(U[1]) || !std::isfinite(U[2])) {
    Refuse("the axis fit '" + axisFit + "' gave no usable axis: no filtered point was posted");
    return false;
  }
  SendCommand(cc::kPostFit);

  // The lead-in of a closed profile comes from the first level for all.
  const long m = bOpen || counts_.empty() ? 0 : support::ToLong(0.1 * static_cast<double>(counts_[0]));
  // This check comes after the axis fit, so an empty file still costs one fit request.
  if (points.empty()) {
    Refuse("the scan-data file holds no points: there is nothing to filter");
    return false;
  }

  iScanFile.Open(PointFilePath(kFilteredDataFile), PointFile::Mode::kReplace);
  modFilters::FilterCoefficients coefficients;
  // Unless the rules design filters per level, one filter is designed from the first level's
  // samples per revolution and used for every level.
  if (!rules_.designPerLevel) coefficients = modFilters::ButterworthCoefficients(static_cast<double>(W[0]), fc);
  SendCommand(cc::kClearBuffer);

  std::size_t blockStart = 0;
  for (std::size_t k = 0; k < counts_.size(); ++k) {
    // The level is its last complete pass: the end of its block of points.
    const auto nk = static_cast<std::size_t>(counts_[k]);
    // The last pass is at the end of the level's block. For example, written_ = {400, 360} and
    // counts_ = {200, 360} give a j0 of 200 for level 1 and 400 for level 2.
    const std::size_t j0 = blockStart + static_cast<std::size_t>(written_[k]) - nk;
    blockStart += static_cast<std::size_t>(written_[k]);
    if (j0 + nk > points.size()) {
      support::Raise(support::kSubscriptOutOfRange, rules_.source, "The scan-data file ends before level " +
                                                                       std::to_string(k + 1) + " does");
    }
    const std::span<const Vector> level(points.data() + j0, nk);
    if (rules_.designPerLevel) coefficients = modFilters::ButterworthCoefficients(static_cast<double>(W[k]), fc);

    std::vector<std::string> fit;
    fit.reserve(nk + 2);
    fit.emplace_back(cc::kClearBufferInternal);
    for (std::size_t l = 0; l < nk; ++l) {
      fit.push_back(cc::BufferPointInternal(level[l]));
      if ((l + 1) % kYieldEvery == 0) PumpMessages();
    }
    fit.push_back(cc::FitCircleInternalAbout(U));
    Vector Qc{};
    if (!FitLevelCircle(fit, k + 1, Qc)) return false;
    SendCommand(cc::kPostFit);

    // The closed lead-in m comes from the first level, which is 36 points when that level has 360.
    const FilteredLevel filtered = FilterLevel(level, Qc, U, coefficients, !bOpen, m);
    for (std::size_t l = 0; l < nk; ++l) {
      iScanFile.WriteTrimmedPoint(filtered.points[l]);
      if ((l + 1) % kYieldEvery == 0) PumpMessages();
    }
    // The filtered points are posted as one batch per level, after that level has been written to
    // the file.
    SendCommand(filtered.commands);
  }
  return true;
}

}  // namespace scan
