// The polar deviation plots: the radial deviations of the raw and the
// filtered points from a least-squares circle, magnified about a base circle,
// with the figures printed beside it; one diagram for a circle, one per level
// for a cylinder or cone.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace apps {

// One point of a profile in polar form: its angle (radians) about the centre
// and its radial deviation from the reference circle.
struct PolarSample {
  double angle;
  double deviation;
};

struct PolarPlotData {
  QString title;                          // e.g. the class and instruction
  QString axisNames[2] = {"X", "Y"};      // the working plane's axes
  QString unit = "mm";                    // the machine's linear unit
  std::vector<PolarSample> raw;           // deviations of the raw points
  std::vector<PolarSample> filtered;      // of the filtered points (may be empty)
  QStringList notes;                      // lines printed under the title
};

// Draws the plot into path (written as the output rules of OutputFiles.h
// say): SVG when the name ends in ".svg" or is "-" (standard output), PNG
// for ".png"; any other extension is refused. Returns "" or the error.
QString WritePolarPlot(const QString& path, const PolarPlotData& data);

// The levels of a cylinder or cone: one small polar diagram per level, all
// on one deviation scale, raw in blue and filtered in red.
struct PolarPanel {
  QString caption;                    // e.g. "level 2 at 20.0000 mm: roundness 0.00210"
  std::vector<PolarSample> raw;       // about the level's least-squares circle
  std::vector<PolarSample> filtered;  // about the same circle (may be empty)
};
struct StackedPolarPlotData {
  QString title;
  QString unit = "mm";
  QStringList notes;
  std::vector<PolarPanel> panels;
};
// Draws the diagrams into path like WritePolarPlot; "" or the error.
QString WriteStackedPolarPlot(const QString& path, const StackedPolarPlotData& data);

}  // namespace apps
