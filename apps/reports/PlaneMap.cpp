/*
 * Lays out a flat face's deviation map as a plot::Drawing and hands it to plot::Render. Layout
 * first finds the samples' extent in u and v and their largest absolute deviation. From these it
 * takes one pixel scale for both directions and a colour scale whose ends are ±scale. It then adds
 * the dots, the axis ticks, the colour bar with five labelled ticks, the title and the notes.
 * WritePlaneMap refuses an empty sample list before Layout runs, because Layout reads the first
 * sample to start its bounds.
 */
#include "apps/reports/PlaneMap.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <algorithm>
#include <cmath>

#include "apps/PlotDrawing.h"

namespace apps {

namespace {

using plot::Drawing;

// Blue for the deepest deviation of the scale, white on the plane, red for
// the highest; t from -1 to 1.
QColor Colour(double t) {
  // Values beyond ±1 saturate at the end colour, so deviations larger than the scale look like the
  // scale's ends.
  t = std::clamp(t, -1.0, 1.0);
  const QColor low(33, 102, 172), high(178, 24, 43);
  const QColor& end = t < 0 ? low : high;
  // Each channel blends linearly from white (1) to the end colour by |t|. For t = -0.5 the red
  // channel is 1 + 0.5 × (33/255 − 1) ≈ 0.565.
  const double f = std::fabs(t);
  return QColor::fromRgbF(float(1 + f * (end.redF() - 1)), float(1 + f * (end.greenF() - 1)),
                          float(1 + f * (end.blueF() - 1)));
}

QString Number(double x, int decimals) { return QString::number(x, 'f', decimals); }

// Decimals enough to tell the ticks of a scale apart.
int DecimalsFor(double step) { return std::max(0, int(std::ceil(-std::log10(step))) + 1); }

Drawing Layout(const PlaneMapData& data) {
  Drawing d;
  const QRectF area(90, 130, 680, 680);  // the map
  const QRectF bar(850, 180, 28, 580);   // the colour scale

  // Needs at least one sample; WritePlaneMap guarantees this.
  double uMin = data.samples.front().u, uMax = uMin, vMin = data.samples.front().v, vMax = vMin, largest = 0;
  for (const MapSample& s : data.samples) {
    uMin = std::min(uMin, s.u), uMax = std::max(uMax, s.u);
    vMin = std::min(vMin, s.v), vMax = std::max(vMax, s.v);
    largest = std::max(largest, std::fabs(s.deviation));
  }
  // One scale for both directions, so that the face keeps its shape.
  const double span = std::max({uMax - uMin, vMax - vMin, 1e-9});
  // The 1e-9 floor above keeps this division finite when all points coincide. The factor 1.08
  // leaves about 4 % of the span free at each edge of the square area.
  const double pixels = area.width() / (span * 1.08);
  const QPointF middle((uMin + uMax) / 2, (vMin + vMax) / 2);
  auto at = [&](double u, double v) {
    // v is subtracted because screen y grows downward, so larger v is drawn higher.
    return QPointF(area.center().x() + (u - middle.x()) * pixels, area.center().y() - (v - middle.y()) * pixels);
  };
  const double scale = plot::NiceStep(largest);
  // Dots shrink as samples grow. With 100 samples the radius is 680/10/3 ≈ 22.7, clamped to 6;
  // with 10000 it is 680/100/3 ≈ 2.3.
  const double r = std::clamp(area.width() / std::sqrt(double(data.samples.size())) / 3, 1.5, 6.0);

  d.boxes.push_back({area, QColor(248, 248, 248), QColor(160, 160, 160)});
  for (const MapSample& s : data.samples) d.dots.push_back({at(s.u, s.v), r, Colour(s.deviation / scale)});

  // Ticks of the map's directions, in the unit, from the fitted point.
  const double step = std::pow(10.0, std::floor(std::log10(span / 2)));
  // Tick step is the power of ten below half the span. For span 37: log10(18.5) floors to 1, so
  // the step is 10 with 0 decimals. For span 0.8 the step is 0.1 with 1 decimal.
  const int decimals = std::max(0, -int(std::floor(std::log10(step))));
  // Ticks start at the first multiple of step inside the drawn span. The 1e-9 slack keeps an end
  // tick that lands exactly on the bound.
  for (double u = std::ceil((middle.x() - span / 2) / step) * step; u <= middle.x() + span / 2 + 1e-9; u += step) {
    const QPointF p = at(u, middle.y());
    d.labels.push_back({QPointF(p.x(), area.bottom() + 22), Number(u, decimals), 13, Qt::black, true});
    d.boxes.push_back({QRectF(p.x(), area.bottom(), 0.5, 6), QColor(90, 90, 90), QColor()});
  }
  for (double v = std::ceil((middle.y() - span / 2) / step) * step; v <= middle.y() + span / 2 + 1e-9; v += step) {
    const QPointF p = at(middle.x(), v);
    d.labels.push_back({QPointF(area.left() - 48, p.y() + 5), Number(v, decimals), 13, Qt::black, false});
    d.boxes.push_back({QRectF(area.left() - 6, p.y(), 6, 0.5), QColor(90, 90, 90), QColor()});
  }
  d.labels.push_back({QPointF(area.center().x(), area.bottom() + 48),
                      QString("%1 (%2)").arg(data.axisNames[0], data.unit), 14, Qt::black, true});
  d.labels.push_back({QPointF(20, area.top() - 12), QString("%1 (%2)").arg(data.axisNames[1], data.unit), 14, Qt::black, false});

  // The colour scale: deviations from -scale (bottom) to +scale (top).
  const int bands = 100;
  for (int i = 0; i < bands; ++i) {
    // t runs from +0.99 in the top band to -0.99 in the bottom one. The extra 0.5 px of height
    // makes neighbouring bands overlap so no gaps show.
    const double t = 1 - 2.0 * (i + 0.5) / bands;
    d.boxes.push_back({QRectF(bar.left(), bar.top() + bar.height() * i / bands, bar.width(), bar.height() / bands + 0.5),
                       Colour(t), QColor()});
  }
  d.boxes.push_back({bar, QColor(), QColor(90, 90, 90)});
  // Labels step by half the scale, so decimals are chosen for scale/2.
  const int barDecimals = DecimalsFor(scale / 2);
  for (int k = -2; k <= 2; ++k) {
    // k = 2 gives the bar's top (labelled +scale) and k = -2 its bottom (−scale).
    const double y = bar.center().y() - bar.height() / 2 * k / 2.0;
    d.boxes.push_back({QRectF(bar.right(), y, 6, 0.5), QColor(90, 90, 90), QColor()});
    d.labels.push_back({QPointF(bar.right() + 10, y + 5), Number(scale * k / 2, barDecimals), 13, Qt::black, false});
  }
  d.labels.push_back({QPointF(bar.center().x(), bar.top() - 16), "deviation (" + data.unit + ")", 13, Qt::black, true});
  d.labels.push_back({QPointF(bar.center().x(), bar.bottom() + 26), "below", 12, Qt::black, true});
  d.labels.push_back({QPointF(bar.center().x(), bar.top() - 34), "above", 12, Qt::black, true});

  d.labels.push_back({QPointF(20, 30), data.title, 16, Qt::black, false});
  double y = 54;
  for (const QString& note : data.notes) {
    d.labels.push_back({QPointF(20, y), note, 13, Qt::black, false});
    // Each note goes 19 px below the previous one.
    y += 19;
  }
  return d;
}

}  // namespace

QString WritePlaneMap(const QString& path, const PlaneMapData& data) {
  // Returns the error text instead of drawing; otherwise the result of Render.
  if (data.samples.empty()) return "no points to map";
  return plot::Render(path, Layout(data), "map");
}

}  // namespace apps
