// The plot of a path in the working plane: the points of a segment path or
// of a free contour where they lie, on one scale for both axes, with the
// start and the end marked, and for a contour the outline it is compared
// with and the point of the largest deviation.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "apps/plots/PlotDrawing.h"

namespace apps {

struct PathPlotData {
  QString title;                       // the feature and what is shown
  QString run;                         // the class and the instruction
  QString unit = "mm";
  QString axisNames[2] = {"X", "Y"};   // the working plane's axes
  std::vector<QPointF> points;         // in the order collected, in the unit
  std::vector<QPointF> outline;        // a closed outline to compare with (may be empty)
  QString outlineName = "outline";
  std::optional<std::size_t> marked;   // a point to mark (the largest deviation)
  QString markedText;                  // its label
  // Each point's deviation from the outline (positive outside); when given,
  // a magnified profile of them along the path is drawn under the map.
  std::vector<double> deviations;
  double least = 0.001;                // the smallest deviation range that profile spans
  QStringList notes;
};

plot::Drawing PathDrawing(const PathPlotData& data);
// Draws the plot into path as WritePolarPlot does; "" or the error.
QString WritePathPlot(const QString& path, const PathPlotData& data);

}  // namespace apps
