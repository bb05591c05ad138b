// The deviation map of a flat face: every measured point drawn where it lies
// on the least-squares plane, coloured by its deviation from that plane
// (blue below, white on it, red above), with the colour scale beside it.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "apps/plots/PlotDrawing.h"

namespace apps {

// One point of the map: its place in the plane (u, v: along the plane's two
// cross directions, from the fitted point) and its deviation along the normal.
struct MapSample {
  double u;
  double v;
  double deviation;
};

struct PlaneMapData {
  QString title;                     // the feature and the criterion
  QString run;                       // the class and the instruction
  double least = 0.001;              // the smallest deviation range the colour scale spans
  QString axisNames[2] = {"u", "v"};  // what the two map directions are
  QString unit = "mm";               // the machine's linear unit
  std::vector<MapSample> samples;
  QStringList notes;                 // lines printed under the title
};

// The drawing of the map (for the tests: what is drawn where). The colour
// scale runs from the lowest to the highest deviation in round steps, white
// on the plane; the highest and the lowest point are marked.
plot::Drawing PlaneMapDrawing(const PlaneMapData& data);
// Draws the map into path (written as the output rules of OutputFiles.h say):
// SVG when the name ends in ".svg" or is "-", PNG for ".png"; any other
// extension is refused. Returns "" or the error.
QString WritePlaneMap(const QString& path, const PlaneMapData& data);

}  // namespace apps
