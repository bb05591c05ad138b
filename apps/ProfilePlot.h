// The profile plot of a straight feature: the deviations of the raw and of
// the filtered points across a fitted line, magnified, against their place
// along it, with the figures printed above.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace apps {

// One point of a profile: its place along the line and its deviation across.
struct ProfileSample {
  double along;
  double deviation;
};

struct ProfilePlotData {
  QString title;               // e.g. the class and instruction
  QString unit = "mm";         // the machine's linear unit
  std::vector<ProfileSample> raw;
  std::vector<ProfileSample> filtered;  // may be empty
  QStringList notes;           // lines printed under the title
};

// Draws the plot into path as WritePolarPlot does (.svg, "-" or .png).
// Returns "" or the error.
QString WriteProfilePlot(const QString& path, const ProfilePlotData& data);

}  // namespace apps
