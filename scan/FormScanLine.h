// The line scan: a straight line on a part surface, scanned with the soft
// probe from a start to an end point while the probe presses against the
// surface from the named side. Its points go to the scan-data file; on
// request the controller fits a line through them, the points' deviations
// across that line are low-pass filtered (RWC) and the smoothed points are
// posted back to the controller.
//
// Instruction: pacing ("PX", "PY", "PZ" by a machine axis, "PS" along the
// path), point increment, start X, Y, Z, end X, Y, Z, side ("X", "+X", "-X",
// "Y", ... "-Z": where the free space lies); with exactly 11 fields "RWC" and
// the cutoff wavelength of the filter.
#pragma once

#include <cstddef>
#include <QVariantList>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "geometry/ScanMath.h"
#include "geometry/modFilters.h"
#include "scan/ScanWindow.h"

namespace scan {

// The points of a line scan moved across their fitted line onto the low-pass
// filtered profile of their deviations: each point P goes to
// P + (y - d) * across, where d = across . (P - linePoint) is its deviation
// and y the filter's output for it. The filter is the second-order low-pass
// for samples every `increment` with the cutoff wavelength `cutoff` (both in
// the same unit), run once forwards from its steady state at the first
// deviation. Raises error 5 unless the cutoff wavelength is longer than two
// increments (shorter waves cannot be told apart at that spacing, and a
// negative one gives no filter), 11 for a cutoff of 0.
std::vector<ScanMath::Vector> FilterAcrossLine(std::span<const ScanMath::Vector> points,
                                               const ScanMath::Vector& linePoint, const ScanMath::Vector& across,
                                               double increment, double cutoff,
                                               const modFilters::SampleYield& yield = {});

// Writes the filtered points to file, one line each, and gives the request
// that refills the controller's buffer with them, as the host's array of
// texts: "CB", then one "BM " per point in general number text. Calls yield
// after every 25th point.
QVariantList WriteFilteredPoints(PointFile& file, std::span<const ScanMath::Vector> filtered,
                                 const std::function<void()>& yield = {});

// A yield for the point loops: calls pump when at least kYieldIntervalMs have
// passed since it last did. The loops yield every 25 points; handing control
// to the window at most every few milliseconds keeps it as responsive, while
// a million points do not pay for 80,000 passes of the event loop.
inline constexpr int kYieldIntervalMs = 5;
std::function<void()> ThrottledYield(std::function<void()> pump);

class FormScanLine : public ScanWindow {
  Q_OBJECT

 public:
  explicit FormScanLine(QWidget* parent = nullptr);

  // The most passes one scan runs. A host that keeps reporting a deflection
  // state the scan has no pass for would otherwise have it scan the same
  // line for ever; after this many the scan gives up as failed.
  static constexpr int kMaxPasses = 8;

  // The unit vector of a side keyword ("X" or "+X", "-X", ... "-Z", any
  // case) into v, and true; false with v unchanged for any other text.
  static bool AxisVectorFromName(const std::string& text, ScanMath::Vector& v);

 protected:
  void RunScan() override;

 private:
  // The scan after the instruction's first checks; a run-time error leaves it.
  void Scan();
  // RWC: the controller's line fit through the scanned points, the points'
  // deviations across it filtered, "CB" and one "BM " per smoothed point
  // posted in one request. True when the points were posted. A run-time
  // error inside is shown in the standard message box and gives false; a fit
  // the controller refuses, or one without a direction across the line on
  // the named side, posts nothing.
  bool FilterLinePoints(const std::string& keyword, double l, double w);
  // "IM", then "VM " to the probe's position less one probe radius along the
  // probe direction A: the probe leaves the surface where it stands.
  void MoveOffSurface(const ScanMath::Vector& A, const std::string& F);
};

}  // namespace scan
