// The polar deviation plots: the radial deviations of the raw and the
// filtered points from a reference (a least-squares circle, a nominal
// ellipse, a sphere's meridian), magnified between an inner and an outer
// ring, with the figures printed above; one diagram for a circle, one per
// level for a cylinder or cone, one per row for a sphere.
//
// Every plot has the same parts: the title (the feature and the criterion),
// the run it comes from, the notes, the diagram with its rings every scale
// step (the reference drawn solid), the scale and the magnification in words,
// and the legend naming each curve.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "apps/plots/PlotDrawing.h"

namespace apps {

// One point of a profile in polar form: its angle (radians) about the centre
// and its radial deviation from the reference.
struct PolarSample {
  double angle;
  double deviation;
};

// What the polar plots of one kind of feature share.
struct PolarStyle {
  QString title;                       // "Roundness of the bore, least-squares circle"
  QString run;                         // the class and the instruction
  QString reference = "least-squares circle";  // what the deviations are taken from
  QString quantity = "radial deviation";       // how they are taken
  QString unit = "mm";                 // the machine's linear unit
  double radius = 0;                   // the reference's radius, for the magnification; 0: none stated
  double least = 0.001;                // the smallest deviation range a diagram spans
  QString filteredName = "filtered";   // the legend of the second curve ("filtered, UND 15", "outliers rejected, SIG P2")
  QStringList notes;                   // lines printed under the title
};

struct PolarPlotData {
  PolarStyle style;
  QString axisNames[2] = {"X", "Y"};      // the directions of 0 and 90 degrees
  std::vector<PolarSample> raw;           // deviations of the raw points
  std::vector<PolarSample> filtered;      // of the filtered points (may be empty)
  std::vector<PolarSample> rejected;      // raw points an outlier rejection took out (marked)
  // Hook for the harmonic analysis of a closed profile: when filled (the
  // amplitude of each undulation count from 1), a spectrum is drawn under
  // the diagram. Left empty until the form evaluation provides it.
  std::vector<double> harmonics;
};

// The drawing of the plot (for the tests: what is drawn where).
plot::Drawing PolarDrawing(const PolarPlotData& data);
// Draws the plot into path (written as the output rules of OutputFiles.h
// say): SVG when the name ends in ".svg" or is "-" (standard output), PNG
// for ".png"; any other extension is refused. Returns "" or the error.
QString WritePolarPlot(const QString& path, const PolarPlotData& data);

// The levels of a cylinder or cone, the rows of a sphere: one small polar
// diagram per profile, all on one deviation scale.
struct PolarPanel {
  QStringList caption;                // e.g. "level 2, height 20.0000 mm", "roundness 0.00210 mm"
  std::vector<PolarSample> raw;       // about the panel's reference
  std::vector<PolarSample> filtered;  // about the same reference (may be empty)
  std::vector<PolarSample> rejected;  // raw points an outlier rejection took out
};
struct StackedPolarPlotData {
  PolarStyle style;
  QString angleWords;  // how the angles run ("angles about the fitted axis from ...")
  std::vector<PolarPanel> panels;
};
plot::Drawing StackedPolarDrawing(const StackedPolarPlotData& data);
// Draws the diagrams into path like WritePolarPlot; "" or the error.
QString WriteStackedPolarPlot(const QString& path, const StackedPolarPlotData& data);

}  // namespace apps
