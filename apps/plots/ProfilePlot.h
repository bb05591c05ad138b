// The profile plot of a straight feature: the deviations of the raw and of
// the filtered points across a fitted line, magnified, against their place
// along it, with the figures printed above, the highest and the lowest point
// marked, the scale and the magnification in words and the legend below.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "apps/plots/PlotDrawing.h"

namespace apps {

// One point of a profile: its place along the line and its deviation across.
struct ProfileSample {
  double along;
  double deviation;
};

struct ProfilePlotData {
  QString title;               // the feature and the criterion
  QString run;                 // the class and the instruction
  QString unit = "mm";         // the machine's linear unit
  double least = 0.001;        // the smallest deviation range the plot spans
  QString filteredName = "filtered";
  std::vector<ProfileSample> raw;
  std::vector<ProfileSample> filtered;  // may be empty
  QStringList notes;           // lines printed under the title
};

// The drawing of the plot (for the tests: what is drawn where).
plot::Drawing ProfileDrawing(const ProfilePlotData& data);
// Draws the plot into path as WritePolarPlot does (.svg, "-" or .png).
// Returns "" or the error.
QString WriteProfilePlot(const QString& path, const ProfilePlotData& data);

}  // namespace apps
