// The polar deviation plot of a circular scan: the radial deviations of the
// raw and the filtered points from the least-squares circle, magnified about
// a base circle, with the figures printed beside it.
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

}  // namespace apps
