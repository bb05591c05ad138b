/*
 * Lays out the path plot as a plot::Drawing and hands it to plot::Render. PathDrawing stacks a
 * heading, then a square map of the points (and the outline, when given) on one true-to-scale
 * grid. Below that comes an optional magnified profile of the deviations against the distance
 * along the path, and then a footing whose returned bottom becomes the drawing's height. Within
 * each kind of element, the order of pushes is the painting order. A label added through
 * AddLabelIfFree is dropped when it would overlap a label added earlier.
 */
#include "apps/plots/PathPlot.h"

#include <algorithm>
#include <cmath>

namespace apps {

using plot::Drawing;
using plot::Fixed;

// Needs at least one point, because the bounds start from points.front(); WritePathPlot checks
// this before calling.
Drawing PathDrawing(const PathPlotData& data) {
  Drawing d;
  d.width = 1000;
  const double top = plot::AddHeading(d, data.title, data.run, data.notes) + 30;
  const QRectF area(110, top, 760, 760);

  double xMin = data.points.front().x(), xMax = xMin, yMin = data.points.front().y(), yMax = yMin;
  // The outline counts towards the bounds too, so neither the path nor the outline falls outside
  // the map.
  for (const auto* list : {&data.points, &data.outline})
    for (const QPointF& p : *list) {
      xMin = std::min(xMin, p.x()), xMax = std::max(xMax, p.x());
      yMin = std::min(yMin, p.y()), yMax = std::max(yMax, p.y());
    }
  // One scale for both axes, so that the path keeps its shape.
  const double span = std::max({xMax - xMin, yMax - yMin, 1e-3});
  // Each axis is ticked over the same span about its own middle, with at least four intervals; the
  // larger step and the larger tick range of the two are then used for both axes.
  const plot::TickScale xs = plot::TicksFor((xMin + xMax) / 2 - span / 2, (xMin + xMax) / 2 + span / 2, 0, 4);
  const plot::TickScale ys = plot::TicksFor((yMin + yMax) / 2 - span / 2, (yMin + yMax) / 2 + span / 2, 0, 4);
  const double step = std::max(xs.step, ys.step);
  const double reach = std::max(xs.High() - xs.Low(), ys.High() - ys.Low());
  // The origin is the multiple of step at or below the middle minus half the range. Example: x
  // 0..10 and y 0..4 give span 10, x ticks 0..10 and y ticks −4..8, both with step 2, so reach is
  // 12, x0 = −2, y0 = −4 and ticks = ceil(max(12, 8) / 2) = 6.
  const double x0 = std::floor(((xMin + xMax) / 2 - reach / 2) / step + 1e-9) * step;
  const double y0 = std::floor(((yMin + yMax) / 2 - reach / 2) / step + 1e-9) * step;
  // One extent, counted in whole steps up to the farther maximum, serves both axes, so the area
  // stays square and the path keeps its shape.
  const int ticks = int(std::ceil(std::max(xMax - x0, yMax - y0) / step - 1e-9));
  const double extent = ticks * step;
  // Screen y grows downward, so y is measured up from the area's bottom edge.
  auto at = [&](const QPointF& p) {
    return QPointF(area.left() + (p.x() - x0) / extent * area.width(),
                   area.bottom() - (p.y() - y0) / extent * area.height());
  };
  const int decimals = plot::DecimalsForStep(step);
  d.boxes.push_back({area, QColor(), plot::kAxis});
  // Only the inner grid lines are drawn, because the border box supplies the outer ones. The y
  // labels are right-aligned by LabelBox's width estimate of 0.62 times the size per character.
  for (int k = 0; k <= ticks; ++k) {
    const double x = area.left() + area.width() * k / ticks, y = area.bottom() - area.height() * k / ticks;
    if (k != 0 && k != ticks) {
      d.lines.push_back({QPointF(x, area.top()), QPointF(x, area.bottom()), plot::kGrid});
      d.lines.push_back({QPointF(area.left(), y), QPointF(area.right(), y), plot::kGrid});
    }
    d.labels.push_back({QPointF(x, area.bottom() + 20), Fixed(x0 + k * step, decimals), 12, plot::kAxis, true});
    const QString text = Fixed(y0 + k * step, decimals);
    d.labels.push_back({QPointF(area.left() - 10 - 0.62 * 12 * double(text.size()), y + 4), text, 12, plot::kAxis, false});
  }
  d.labels.push_back({QPointF(area.center().x(), area.bottom() + 44), QString("%1 (%2)").arg(data.axisNames[0], data.unit),
                      13, Qt::black, true});
  d.labels.push_back({QPointF(20, area.top() - 12), QString("%1 (%2)").arg(data.axisNames[1], data.unit), 13, Qt::black,
                      false});

  // The closed outline is pushed before the path, so the thin path is painted over the wide grey
  // outline.
  if (!data.outline.empty()) {
    plot::Curve outline{{}, true, QColor(150, 150, 150), 3};
    for (const QPointF& p : data.outline) outline.points.push_back(at(p));
    d.curves.push_back(outline);
  }
  plot::Curve path{{}, false, plot::kRawColour, 1.4};
  for (const QPointF& p : data.points) path.points.push_back(at(p));
  d.curves.push_back(path);
  // Each point gets its own dot only up to 400 points; beyond that, the line alone shows them.
  if (data.points.size() <= 400)
    for (const QPointF& p : data.points) d.dots.push_back({at(p), 2, plot::kRawColour});
  const QColor startColour(30, 150, 60);
  d.dots.push_back({at(data.points.front()), 6, startColour});
  d.dots.push_back({at(data.points.back()), 6, plot::kFilteredColour});
  // The start and end words are left out, not moved, when another label is in the way.
  plot::AddLabelIfFree(d, {at(data.points.front()) + QPointF(10, -10), "start", 12, startColour, false, true});
  plot::AddLabelIfFree(d, {at(data.points.back()) + QPointF(10, 18), "end", 12, plot::kFilteredColour, false, true});
  // An out-of-range index is ignored. The label goes above the point, or below it when that place
  // is taken; when both places are taken, there is no label.
  if (data.marked && *data.marked < data.points.size()) {
    const QPointF p = at(data.points[*data.marked]);
    d.rings.push_back({p, 9, plot::kExtremeColour, false});
    if (!plot::AddLabelIfFree(d, {p + QPointF(0, -16), data.markedText, 12, plot::kExtremeColour, true, true}))
      plot::AddLabelIfFree(d, {p + QPointF(0, 26), data.markedText, 12, plot::kExtremeColour, true, true});
  }

  double bottom = area.bottom() + 56;
  // The profile needs exactly one deviation per point, because along and deviations are indexed
  // together.
  if (!data.deviations.empty() && data.deviations.size() == data.points.size()) {
    // The deviations against the distance along the path, magnified.
    std::vector<double> along{0};
    for (std::size_t i = 1; i < data.points.size(); ++i) {
      // This step is the segment vector, not the grid step above.
      const QPointF step = data.points[i] - data.points[i - 1];
      along.push_back(along.back() + std::hypot(step.x(), step.y()));
    }
    const auto [lo, hi] = std::minmax_element(data.deviations.begin(), data.deviations.end());
    // The deviation scale always includes zero and spans at least least, so a tiny range is still
    // drawn at a readable height.
    const plot::TickScale dev = plot::TicksFor(std::min(0.0, *lo), std::max(0.0, *hi), data.least);
    const plot::TickScale len = plot::TicksFor(0, std::max(along.back(), 1e-3), 0, 4);
    const QRectF panel(110, bottom + 30, 760, 200);
    d.boxes.push_back({panel, QColor(), plot::kAxis});
    auto at2 = [&](double s, double v) {
      return QPointF(panel.left() + (s - len.Low()) / (len.High() - len.Low()) * panel.width(),
                     panel.bottom() - (v - dev.Low()) / (dev.High() - dev.Low()) * panel.height());
    };
    for (int k = dev.first; k <= dev.last; ++k) {
      const double y = at2(0, k * dev.step).y();
      // Only the inner lines are drawn; the zero line is darker so that outside and inside can be
      // told apart.
      if (k != dev.first && k != dev.last)
        d.lines.push_back({QPointF(panel.left(), y), QPointF(panel.right(), y), k == 0 ? QColor(60, 60, 60) : plot::kGrid});
      const QString text = (k > 0 ? "+" : "") + Fixed(k * dev.step, dev.Decimals());
      plot::AddLabelIfFree(d, {QPointF(panel.left() - 10 - 0.62 * 12 * double(text.size()), y + 4), text, 12, plot::kAxis, false});
    }
    for (int k = len.first; k <= len.last; ++k) {
      const double x = at2(k * len.step, 0).x();
      d.labels.push_back({QPointF(x, panel.bottom() + 20), Fixed(k * len.step, len.Decimals()), 12, plot::kAxis, true});
    }
    plot::Curve profile{{}, false, plot::kRawColour, 1.2};
    for (std::size_t i = 0; i < along.size(); ++i) profile.points.push_back(at2(along[i], data.deviations[i]));
    d.curves.push_back(profile);
    if (data.marked && *data.marked < along.size())
      d.dots.push_back({at2(along[*data.marked], data.deviations[*data.marked]), 4, plot::kExtremeColour});
    d.labels.push_back({QPointF(20, panel.top() - 10),
                        QString("deviation from the outline (%1), positive outside, magnified").arg(data.unit), 13,
                        Qt::black, false});
    d.labels.push_back({QPointF(panel.center().x(), panel.bottom() + 44),
                        QString("distance along the path from its start (%1)").arg(data.unit), 13, Qt::black, true});
    // The footing starts below whichever part was drawn last.
    bottom = panel.bottom() + 56;
  }

  std::vector<plot::LegendEntry> legend{{"points in the order collected", plot::kRawColour, 1.4, false},
                                        {"start", startColour, 0, true},
                                        {"end", plot::kFilteredColour, 0, true}};
  if (!data.outline.empty()) legend.push_back({data.outlineName, QColor(150, 150, 150), 3, false});
  if (data.marked) legend.push_back({"largest deviation", plot::kExtremeColour, 0, true});
  const QStringList words{QString("true to scale: grid every %1 %2 in both directions").arg(Fixed(step, decimals), data.unit)};
  d.height = int(plot::AddFooting(d, bottom, words, legend));
  return d;
}

QString WritePathPlot(const QString& path, const PathPlotData& data) {
  // Returned as the error text, because PathDrawing cannot work without a point.
  if (data.points.empty()) return "no points to plot";
  return plot::Render(path, PathDrawing(data));
}

}  // namespace apps
