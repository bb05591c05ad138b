/*
 * Builds the profile plot as a plot::Drawing and hands it to plot::Render. Layout places the
 * plotting area below the title and notes, and finds the span along the line and the largest
 * deviation over both the raw and the filtered samples. From these it derives deviation ticks
 * symmetric about zero and along-line ticks, both from plot::NiceStep, and maps every sample
 * through one shared transform. Curves are drawn raw first and filtered second, each sorted by
 * place along the line. WriteProfilePlot refuses an empty raw list because Layout reads its first
 * sample.
 */
#include "apps/ProfilePlot.h"

#include <algorithm>
#include <cmath>

#include "apps/PlotDrawing.h"

namespace apps {

namespace {

using plot::Drawing;

// Decimals enough to tell the ticks of a scale with this step apart.
int DecimalsFor(double step) { return std::max(0, int(std::ceil(-std::log10(step) - 1e-9))); }

Drawing Layout(const ProfilePlotData& data) {
  Drawing d;
  d.width = 1100;
  d.height = 700;
  // The title sits at y 30 and the notes start at 52, 18 px apart, with a 20 px gap after them.
  // With two notes, top = 52 + 36 + 20 = 108, and the area is 700 - 108 - 110 = 482 px high.
  const int top = 52 + 18 * int(data.notes.size()) + 20;
  const QRectF area(110, top, 940, d.height - top - 110);

  // dmin and dmax start at zero so the zero line is always inside the scale, even when every
  // deviation has the same sign. The line needs raw to be non-empty.
  double lo = data.raw.front().along, hi = lo, dmin = 0, dmax = 0;
  for (const auto* samples : {&data.raw, &data.filtered})
    for (const ProfileSample& s : *samples) {
      lo = std::min(lo, s.along), hi = std::max(hi, s.along);
      dmin = std::min(dmin, s.deviation), dmax = std::max(dmax, s.deviation);
    }
  // The floor keeps the x transform finite when all samples share one place along the line.
  const double length = std::max(hi - lo, 1e-9);
  // The deviation scale is symmetric about the line, in round steps.
  const double step = plot::NiceStep(std::max(-dmin, dmax) / 2);
  // If step were 0.005 and the largest deviation 0.013, steps = ceil(2.6) = 3 and reach = 0.015.
  // The -1e-9 stops an exact multiple from gaining an extra step, and the max gives at least one
  // step on each side.
  const int steps = std::max(1, int(std::ceil(std::max(-dmin, dmax) / step - 1e-9)));
  const double reach = steps * step;
  // Maps lo..hi onto the area's left..right edges and -reach..+reach onto bottom..top, so positive
  // deviations plot upwards.
  auto at = [&](double along, double deviation) {
    return QPointF(area.left() + (along - lo) / length * area.width(),
                   area.center().y() - deviation / reach * area.height() / 2);
  };

  d.boxes.push_back({area, QColor(), plot::kAxis});
  const int devDecimals = DecimalsFor(step);
  for (int k = -steps; k <= steps; ++k) {
    const double y = area.center().y() - double(k) / steps * area.height() / 2;
    // The outermost ticks fall on the box edges, so they get labels but no line. The zero line is
    // drawn in the axis colour.
    if (k != -steps && k != steps)
      d.lines.push_back({QPointF(area.left(), y), QPointF(area.right(), y), k == 0 ? plot::kAxis : plot::kGrid});
    // Right-aligns the label by hand, allowing about 7 px for each of devDecimals + 3 characters
    // (sign, digit, point and decimals).
    d.labels.push_back({QPointF(area.left() - 8 - 7.0 * (devDecimals + 3), y + 5),
                        QString("%1%2").arg(k > 0 ? "+" : "").arg(k * step, 0, 'f', devDecimals), 12, plot::kAxis,
                        false});
  }
  const double alongStep = plot::NiceStep(length / 8);
  const int alongDecimals = DecimalsFor(alongStep);
  // Ticks start at the first multiple of alongStep at or after lo. The tolerance of 1e-9 * length
  // lets hi itself still get a tick despite rounding in the running sum.
  for (double t = std::ceil(lo / alongStep) * alongStep; t <= hi + 1e-9 * length; t += alongStep) {
    const double x = at(t, 0).x();
    d.lines.push_back({QPointF(x, area.top()), QPointF(x, area.bottom()), plot::kGrid});
    d.labels.push_back({QPointF(x, area.bottom() + 20), QString::number(t, 'f', alongDecimals), 12, plot::kAxis, true});
  }

  // Samples are taken by value so sorting leaves data untouched. Sorting by place keeps the
  // polyline from doubling back.
  auto curve = [&](std::vector<ProfileSample> samples, const QColor& colour, double width) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end(),
              [](const ProfileSample& a, const ProfileSample& b) { return a.along < b.along; });
    plot::Curve c{{}, false, colour, width};
    c.points.reserve(samples.size());
    for (const ProfileSample& s : samples) c.points.push_back(at(s.along, s.deviation));
    d.curves.push_back(std::move(c));
  };
  curve(data.raw, plot::kRawColour, 1.2);
  curve(data.filtered, plot::kFilteredColour, 2.2);

  d.labels.push_back({QPointF(20, 30), data.title, 16, Qt::black, false});
  double y = 52;
  for (const QString& note : data.notes) {
    d.labels.push_back({QPointF(20, y), note, 12, Qt::black, false});
    y += 18;
  }
  d.labels.push_back({QPointF(area.center().x(), area.bottom() + 44),
                      QString("along the fitted line (%1), from its centre").arg(data.unit), 13, Qt::black, true});
  d.labels.push_back({QPointF(20, area.top() - 10),
                      QString("deviation across the line (%1), positive towards the free side").arg(data.unit), 13,
                      Qt::black, false});
  // The legend shows "filtered" only when there is a filtered curve.
  d.labels.push_back({QPointF(20, d.height - 20), "raw", 13, plot::kRawColour, false});
  if (!data.filtered.empty())
    d.labels.push_back({QPointF(70, d.height - 20), "filtered", 13, plot::kFilteredColour, false});
  return d;
}

}  // namespace

QString WriteProfilePlot(const QString& path, const ProfilePlotData& data) {
  if (data.raw.empty()) return "no points to plot";
  return plot::Render(path, Layout(data));
}

}  // namespace apps
