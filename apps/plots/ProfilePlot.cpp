/*
 * Draws the profile plot of a straight feature as a plot::Drawing, with deviation across the line
 * upwards and place along it to the right, in a fixed 940 by 420 px frame. ProfileDrawing derives
 * one tick scale for each axis from the raw and filtered samples. It maps every point through one
 * lambda and draws the grid, both curves, the marked extremes, the axis captions, the scale words
 * with the magnification and the legend. WriteProfilePlot refuses an empty raw list, which
 * ProfileDrawing cannot take.
 */
#include "apps/plots/ProfilePlot.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace apps {

using plot::Drawing;
using plot::Fixed;

Drawing ProfileDrawing(const ProfilePlotData& data) {
  Drawing d;
  d.width = 1100;
  const double top = plot::AddHeading(d, data.title, data.run, data.notes) + 24;
  const QRectF area(110, top, 940, 420);

  // front() needs at least one raw point. The deviation range starts at 0, so the zero line is
  // always on the scale; the along range starts at the first point's place.
  double lo = data.raw.front().along, hi = lo, dmin = 0, dmax = 0;
  for (const auto* samples : {&data.raw, &data.filtered})
    for (const ProfileSample& s : *samples) {
      lo = std::min(lo, s.along), hi = std::max(hi, s.along);
      dmin = std::min(dmin, s.deviation), dmax = std::max(dmax, s.deviation);
    }
  // Both scales tight to the data, in round steps.
  const plot::TickScale dev = plot::TicksFor(dmin, dmax, data.least);
  const plot::TickScale along = plot::TicksFor(lo, hi, 0);
  // Maps a place and a deviation into the frame; y is flipped so that positive deviations rise.
  auto at = [&](double a, double deviation) {
    return QPointF(area.left() + (a - along.Low()) / (along.High() - along.Low()) * area.width(),
                   area.bottom() - (deviation - dev.Low()) / (dev.High() - dev.Low()) * area.height());
  };

  d.boxes.push_back({area, QColor(), plot::kAxis});
  for (int k = dev.first; k <= dev.last; ++k) {
    const double y = at(along.Low(), k * dev.step).y();
    // The first and last ticks fall on the frame's edges, which the box already draws. The zero
    // line is darker.
    if (k != dev.first && k != dev.last)
      d.lines.push_back({QPointF(area.left(), y), QPointF(area.right(), y), k == 0 ? QColor(60, 60, 60) : plot::kGrid});
    const QString text = (k > 0 ? "+" : "") + Fixed(k * dev.step, dev.Decimals());
    // The text ends about 10 px left of the frame, with its width estimated at 0.62 px per point
    // of size per character.
    d.labels.push_back({QPointF(area.left() - 10 - 0.62 * 12 * double(text.size()), y + 4), text, 12, plot::kAxis, false});
  }
  for (int k = along.first; k <= along.last; ++k) {
    const double x = at(k * along.step, 0).x();
    if (k != along.first && k != along.last)
      d.lines.push_back({QPointF(x, area.top()), QPointF(x, area.bottom()), plot::kGrid});
    d.labels.push_back({QPointF(x, area.bottom() + 20), Fixed(k * along.step, along.Decimals()), 12, plot::kAxis, true});
  }

  auto curve = [&](std::vector<ProfileSample> samples, const QColor& colour, double width) {
    if (samples.empty()) return;
    // Sorted by place, so the curve runs left to right whatever order the samples came in.
    std::sort(samples.begin(), samples.end(),
              [](const ProfileSample& a, const ProfileSample& b) { return a.along < b.along; });
    plot::Curve c{{}, false, colour, width};
    c.points.reserve(samples.size());
    for (const ProfileSample& s : samples) c.points.push_back(at(s.along, s.deviation));
    d.curves.push_back(std::move(c));
  };
  curve(data.raw, plot::kRawColour, 1.2);
  curve(data.filtered, plot::kFilteredColour, 2.2);

  // The highest and the lowest raw point, marked and labelled.
  const auto [low, high] = std::minmax_element(data.raw.begin(), data.raw.end(), [](const auto& a, const auto& b) {
    return a.deviation < b.deviation;
  });
  // One more decimal than the scale, so the extremes read finer than the grid.
  const int decimals = dev.Decimals() + 1;
  for (const auto& [s, word, above] : {std::tuple{*high, "highest", true}, std::tuple{*low, "lowest", false}}) {
    const QPointF p = at(s.along, s.deviation);
    d.dots.push_back({p, 4, plot::kExtremeColour});
    const QString text = QString("%1 %2%3").arg(word, s.deviation > 0 ? "+" : "", Fixed(s.deviation, decimals));
    // Kept 60 px inside the frame, so the centred text stays within it.
    const double x = std::clamp(p.x(), area.left() + 60, area.right() - 60);
    // Beside the point on its free side, or on the other side where the
    // frame leaves no room.
    double y = above ? p.y() - 10 : p.y() + 20;
    // Example: a highest point 5 px below the frame's top would put its text above the frame, so
    // the text goes 20 px below the point instead.
    if (y - 12 < area.top()) y = p.y() + 20;
    if (y + 4 > area.bottom()) y = p.y() - 10;
    // The lowest label is added second, so when the two would meet, it is the one dropped.
    plot::AddLabelIfFree(d, {QPointF(x, y), text, 12, plot::kExtremeColour, true, true});
  }

  d.labels.push_back({QPointF(area.center().x(), area.bottom() + 44),
                      QString("along the fitted line (%1), from its centre").arg(data.unit), 13, Qt::black, true});
  d.labels.push_back({QPointF(20, area.top() - 12),
                      QString("deviation across the line (%1), positive towards the free side").arg(data.unit), 13,
                      Qt::black, false});
  // Pixels per unit across against pixels per unit along.
  const double magnification =
      (area.height() / (dev.High() - dev.Low())) / (area.width() / (along.High() - along.Low()));
  QStringList words{QString("deviation grid every %1 %2, along every %3 %2; %4")
                        .arg(Fixed(dev.step, dev.Decimals()), data.unit, Fixed(along.step, along.Decimals()),
                             plot::MagnificationText(magnification))};
  std::vector<plot::LegendEntry> legend{{"raw points", plot::kRawColour, 1.2, false}};
  if (!data.filtered.empty()) legend.push_back({data.filteredName, plot::kFilteredColour, 2.2, false});
  // Always listed, since a non-empty raw list always has its extremes marked.
  legend.push_back({"highest and lowest point", plot::kExtremeColour, 0, true});
  d.height = int(plot::AddFooting(d, area.bottom() + 56, words, legend));
  return d;
}

QString WriteProfilePlot(const QString& path, const ProfilePlotData& data) {
  if (data.raw.empty()) return "no points to plot";
  return plot::Render(path, ProfileDrawing(data));
}

}  // namespace apps
