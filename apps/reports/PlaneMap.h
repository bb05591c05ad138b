// The deviation map of a flat face: every measured point drawn where it lies
// on the least-squares plane, coloured by its deviation from that plane
// (blue below, white on it, red above), with the colour scale beside it.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace apps {

// One point of the map: its place in the plane (u, v: along the plane's two
// cross directions, from the fitted point) and its deviation along the normal.
struct MapSample {
  double u;
  double v;
  double deviation;
};

struct PlaneMapData {
  QString title;                     // e.g. the class and instruction
  QString axisNames[2] = {"u", "v"};  // what the two map directions are
  QString unit = "mm";               // the machine's linear unit
  std::vector<MapSample> samples;
  QStringList notes;                 // lines printed under the title
};

// Draws the map into path (written as the output rules of OutputFiles.h say):
// SVG when the name ends in ".svg" or is "-", PNG for ".png"; any other
// extension is refused. The colour scale's half range is the largest
// deviation's size rounded up to 1, 2 or 5 times a power of ten. Returns ""
// or the error.
QString WritePlaneMap(const QString& path, const PlaneMapData& data);

}  // namespace apps
