/*
 * Turns plane samples into a colour-coded deviation map drawn as a plot::Drawing. PlaneMapDrawing
 * first scans the samples for their extent and for the indices of the lowest and highest
 * deviation. It then places every sample on one pixel scale shared by both directions, colours
 * each through a tick scale that includes zero, and marks the two extremes. The colour bar is
 * built from that same scale and colouring, so the dots and the bar agree. WritePlaneMap refuses
 * an empty sample list, because the scan starts from the first sample.
 */
#include "apps/plots/PlaneMap.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <algorithm>
#include <cmath>

namespace apps {

using plot::Drawing;
using plot::Fixed;

namespace {

// Blue for the deepest deviation of the scale, white on the plane, red for
// the highest; t from -1 to 1.
QColor Colour(double t) {
  // Blends linearly from white toward the end colour by |t|: t = 0 gives white, t = ±1 gives full
  // blue or red, and t = 0.5 lies halfway between white and red.
  t = std::clamp(t, -1.0, 1.0);
  const QColor low(33, 102, 172), high(178, 24, 43);
  const QColor& end = t < 0 ? low : high;
  const double f = std::fabs(t);
  return QColor::fromRgbF(float(1 + f * (end.redF() - 1)), float(1 + f * (end.greenF() - 1)),
                          float(1 + f * (end.blueF() - 1)));
}

}  // namespace

Drawing PlaneMapDrawing(const PlaneMapData& data) {
  Drawing d;
  d.width = 1000;
  const double top = plot::AddHeading(d, data.title, data.run, data.notes) + 30;
  const QRectF area(90, top, 680, 680);  // the map
  const QRectF bar(850, top + 40, 28, 600);   // the colour scale

  // The strict comparisons keep the first sample on ties, so a repeated extreme is marked only
  // once.
  double uMin = data.samples.front().u, uMax = uMin, vMin = data.samples.front().v, vMax = vMin;
  std::size_t lowest = 0, highest = 0;
  for (std::size_t i = 0; i < data.samples.size(); ++i) {
    const MapSample& s = data.samples[i];
    uMin = std::min(uMin, s.u), uMax = std::max(uMax, s.u);
    vMin = std::min(vMin, s.v), vMax = std::max(vMax, s.v);
    if (s.deviation < data.samples[lowest].deviation) lowest = i;
    if (s.deviation > data.samples[highest].deviation) highest = i;
  }
  // One scale for both directions, so that the face keeps its shape.
  const double span = std::max({uMax - uMin, vMax - vMin, 1e-9});
  // The 1.08 leaves a margin: the larger extent fills about 93 % of the 680 pixels, centred.
  // Example: a span of 50 mm gives 680 / 54 ≈ 12.6 pixels per mm.
  const double pixels = area.width() / (span * 1.08);
  const QPointF middle((uMin + uMax) / 2, (vMin + vMax) / 2);
  auto at = [&](double u, double v) {
    return QPointF(area.center().x() + (u - middle.x()) * pixels, area.center().y() - (v - middle.y()) * pixels);
  };
  // The colour scale: tight to the deviations, white at zero, each side
  // shaded to its own end so that the whole range of colours is used.
  const plot::TickScale scale =
      plot::TicksFor(std::min(0.0, data.samples[lowest].deviation), std::max(0.0, data.samples[highest].deviation),
                     data.least);
  // Each sign is scaled to its own end of the scale, so the colouring is not symmetric about zero.
  // Example: with a scale from −0.002 to +0.006, +0.003 gets t = 0.5 and −0.001 gets t = −0.5.
  auto colourOf = [&](double deviation) {
    if (deviation >= 0) return Colour(scale.High() > 0 ? deviation / scale.High() : 0);
    return Colour(scale.Low() < 0 ? -deviation / scale.Low() : 0);
  };
  // The dot radius is a third of the mean spacing of a square grid, kept between 1.5 and 6 pixels:
  // 100 samples give 680 / 10 / 3 ≈ 22.7, clamped to 6, while 10 000 samples give about 2.3.
  const double r = std::clamp(area.width() / std::sqrt(double(data.samples.size())) / 3, 1.5, 6.0);

  d.boxes.push_back({area, QColor(248, 248, 248), QColor(160, 160, 160)});
  for (const MapSample& s : data.samples) d.dots.push_back({at(s.u, s.v), r, colourOf(s.deviation)});

  // Ticks of the map's directions, in the unit, from the fitted point.
  const plot::TickScale uTicks = plot::TicksFor(middle.x() - span / 2, middle.x() + span / 2, 0, 4);
  // Tick values are multiples of the step in plane coordinates; any value that maps outside the
  // square is skipped.
  for (int k = uTicks.first; k <= uTicks.last; ++k) {
    const double u = k * uTicks.step;
    const QPointF p = at(u, middle.y());
    if (p.x() < area.left() || p.x() > area.right()) continue;
    d.labels.push_back({QPointF(p.x(), area.bottom() + 22), Fixed(u, uTicks.Decimals()), 13, Qt::black, true});
    d.boxes.push_back({QRectF(p.x(), area.bottom(), 0.5, 6), QColor(90, 90, 90), QColor()});
  }
  const plot::TickScale vTicks = plot::TicksFor(middle.y() - span / 2, middle.y() + span / 2, 0, 4);
  for (int k = vTicks.first; k <= vTicks.last; ++k) {
    const double v = k * vTicks.step;
    const QPointF p = at(middle.x(), v);
    if (p.y() < area.top() || p.y() > area.bottom()) continue;
    const QString text = Fixed(v, vTicks.Decimals());
    d.labels.push_back({QPointF(area.left() - 10 - 0.62 * 13 * double(text.size()), p.y() + 5), text, 13, Qt::black, false});
    d.boxes.push_back({QRectF(area.left() - 6, p.y(), 6, 0.5), QColor(90, 90, 90), QColor()});
  }
  d.labels.push_back({QPointF(area.center().x(), area.bottom() + 48),
                      QString("%1 (%2)").arg(data.axisNames[0], data.unit), 14, Qt::black, true});
  d.labels.push_back({QPointF(20, area.top() - 12), QString("%1 (%2)").arg(data.axisNames[1], data.unit), 14, Qt::black, false});

  // The highest and the lowest point: a ring about each and its deviation.
  const int decimals = scale.Decimals() + 1;
  // The highest sample is labelled first, so its label claims a place before the lowest's. Each
  // extreme value is printed with one decimal more than the colour scale, and each ring is five
  // pixels wider than the dot.
  for (const auto& [index, word] : {std::pair{highest, "high"}, std::pair{lowest, "low"}}) {
    const MapSample& s = data.samples[index];
    const QPointF p = at(s.u, s.v);
    d.rings.push_back({p, r + 5, plot::kExtremeColour, false});
    const QString text = QString("%1 %2%3").arg(word, s.deviation > 0 ? "+" : "", Fixed(s.deviation, decimals));
    // The clamp keeps a centred label at least 50 pixels inside the square's sides, so a label for
    // a point near the border sits off-centre.
    const double x = std::clamp(p.x(), area.left() + 50, area.right() - 50);
    // The label goes above the point, or below when that place is taken; a label with no free
    // place is left out.
    if (!plot::AddLabelIfFree(d, {QPointF(x, p.y() - r - 10), text, 12, plot::kExtremeColour, true, true}))
      plot::AddLabelIfFree(d, {QPointF(x, p.y() + r + 20), text, 12, plot::kExtremeColour, true, true});
  }

  // The colour bar: from the scale's low end (bottom) to its high end (top).
  const int bands = 100;
  for (int i = 0; i < bands; ++i) {
    // Each band takes the colour of its middle value, counting from High at the top: with 100
    // bands, band 0 is High minus 0.5 % of the range.
    const double dev = scale.High() - (scale.High() - scale.Low()) * (i + 0.5) / bands;
    // The extra half pixel makes neighbouring bands overlap, so no background shows between them.
    d.boxes.push_back({QRectF(bar.left(), bar.top() + bar.height() * i / bands, bar.width(), bar.height() / bands + 0.5),
                       colourOf(dev), QColor()});
  }
  d.boxes.push_back({bar, QColor(), QColor(90, 90, 90)});
  for (int k = scale.first; k <= scale.last; ++k) {
    // The ticks are spaced evenly from first to last; TicksFor always returns last above first, so
    // this never divides by zero.
    const double y = bar.bottom() - bar.height() * (k - scale.first) / double(scale.last - scale.first);
    d.boxes.push_back({QRectF(bar.right(), y, 6, 0.5), QColor(90, 90, 90), QColor()});
    d.labels.push_back({QPointF(bar.right() + 10, y + 5), (k > 0 ? "+" : "") + Fixed(k * scale.step, scale.Decimals()),
                        13, Qt::black, false});
  }
  d.labels.push_back({QPointF(bar.center().x(), bar.top() - 14), "deviation (" + data.unit + ")", 13, Qt::black, true});
  d.labels.push_back({QPointF(bar.center().x(), bar.bottom() + 26), "below", 12, Qt::black, true});
  d.labels.push_back({QPointF(bar.center().x(), bar.top() - 32), "above", 12, Qt::black, true});

  const QStringList words{QString("deviation from the least-squares plane along its normal, coloured from %1 to %2 %3 "
                                  "(white: on the plane); one scale for both directions")
                              .arg(Fixed(scale.Low(), scale.Decimals()), Fixed(scale.High(), scale.Decimals()), data.unit)};
  // The bar lies within the map's height, so only the map decides where the footing starts; the
  // footing's returned bottom is the height.
  d.height = int(plot::AddFooting(d, area.bottom() + 60, words,
                                  {{"highest and lowest point", plot::kExtremeColour, 0, true}}));
  return d;
}

QString WritePlaneMap(const QString& path, const PlaneMapData& data) {
  // Checked here because PlaneMapDrawing reads the first sample unconditionally; "map" names the
  // plot in Render's error for a wrong extension.
  if (data.samples.empty()) return "no points to map";
  return plot::Render(path, PlaneMapDrawing(data), "map");
}

}  // namespace apps
