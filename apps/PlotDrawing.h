// The plots of the reports as a few drawing primitives, so that the PNG and
// the SVG of one plot show the same, and every plot is written under the
// rules of the output files (OutputFiles.h).
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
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
  QPointF at;
  QString text;
  int size;
  QColor color;
  bool centred;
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

// Writes the drawing to path: SVG when the name ends in ".svg" or is "-"
// (standard output), PNG for ".png"; any other extension is refused, naming
// what the drawing is ("plot", "map"). Returns "" or the error.
QString Render(const QString& path, const Drawing& d, const QString& what = "plot");

// A round step for a scale that reaches span: 1, 2 or 5 times a power of
// ten, never below span; 0.001 when span is not positive.
double NiceStep(double span);

// The colours every plot shares.
inline const QColor kGrid(200, 200, 200), kAxis(120, 120, 120), kRawColour(70, 110, 200),
    kFilteredColour(210, 40, 40);

}  // namespace apps::plot
