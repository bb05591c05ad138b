// The plots of the reports as a few drawing primitives, so that the PNG and
// the SVG of one plot show the same, and every plot is written under the
// rules of the output files (OutputFiles.h).
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace apps::plot {

struct Ring {
  QPointF c;
  double r;
  QColor color;
  bool dashed;
};
struct Line {
  QPointF a, b;
  QColor color;
};
struct Curve {
  std::vector<QPointF> points;
  bool closed;
  QColor color;
  double width;
};
struct Box {
  QRectF rect;
  QColor fill;    // invalid: none
  QColor stroke;  // invalid: none
};
struct Dot {
  QPointF at;
  double r;
  QColor color;
};
struct Label {
  QPointF at;  // the left end (or the middle, when centred) of the text's base line
  QString text;
  int size;
  QColor color;
  bool centred;
  bool halo = false;  // a white ground under the text, where it crosses curves
  bool verbatim = false;  // drawn as it stands in every language (an instruction)
};

// Drawn in this order: boxes, rings, lines, curves, dots, labels.
struct Drawing {
  int width = 960, height = 1000;
  std::vector<Box> boxes;
  std::vector<Ring> rings;
  std::vector<Line> lines;
  std::vector<Curve> curves;
  std::vector<Dot> dots;
  std::vector<Label> labels;
};

// The box a label's text covers, from the width of the plots' font (a
// generous average advance per character, so that boxes that do not meet
// leave the texts apart).
QRectF LabelBox(const Label& l);
// Whether the label's box meets that of a label already in the drawing.
bool Collides(const Drawing& d, const Label& l);
// Adds the label unless it would meet one already there; true when added.
bool AddLabelIfFree(Drawing& d, const Label& l);
// The pairs of labels whose boxes meet (indices), for the tests and for a
// layout that checks itself.
std::vector<std::pair<std::size_t, std::size_t>> OverlappingLabels(const Drawing& d);

// A number with a fixed count of decimals that never reads "-0.000": a value
// that rounds to zero is written without its sign.
QString Fixed(double x, int decimals);
// The decimals that tell the ticks of a scale with this step apart.
int DecimalsForStep(double step);

// A scale for values from lo to hi: ticks every step from first * step to
// last * step, a round step (1, 2 or 5 times a power of ten) chosen so that
// the range takes 2 to 7 of them and reaches least beyond the data. The range never spans less than least, so
// that a profile without form is not drawn at a magnification of billions.
struct TickScale {
  double step = 0.001;
  int first = 0, last = 1;
  double Low() const { return first * step; }
  double High() const { return last * step; }
  int Decimals() const { return DecimalsForStep(step); }
};
// fewest: the fewest intervals (an axis of places wants more ticks than a
// scale of deviations).
TickScale TicksFor(double lo, double hi, double least, int fewest = 2);

// What one entry of a legend shows: a line of the curve's colour and width,
// or a dot.
struct LegendEntry {
  QString name;
  QColor color;
  double width = 1.2;
  bool dot = false;
};

// The parts every plot has, in one style: the title (the feature and the
// criterion) and the run it comes from at the top, the notes under them;
// returns the height below which the plot may start.
double AddHeading(Drawing& d, const QString& title, const QString& run, const QStringList& notes);
// The scale's words and the legend at the bottom, from y down; returns the
// height the drawing needs.
double AddFooting(Drawing& d, double y, const QStringList& scaleLines, const std::vector<LegendEntry>& legend);

// A magnification as a round figure: "x1200", two significant digits.
QString MagnificationText(double magnification);

// Writes the drawing to path: SVG when the name ends in ".svg" or is "-"
// (standard output), PNG for ".png"; any other extension is refused, naming
// what the drawing is ("plot", "map"). Returns "" or the error.
QString Render(const QString& path, const Drawing& d, const QString& what = "plot");

// A round step for a scale that reaches span: 1, 2 or 5 times a power of
// ten, never below span; 0.001 when span is not positive.
double NiceStep(double span);

// The colours every plot shares.
inline const QColor kGrid(200, 200, 200), kAxis(120, 120, 120), kRawColour(70, 110, 200),
    kFilteredColour(210, 40, 40), kRejectedColour(240, 150, 0), kExtremeColour(20, 20, 20);
// The colours that tell the rows or levels of one drawing apart.
QColor SeriesColour(int k);

}  // namespace apps::plot
