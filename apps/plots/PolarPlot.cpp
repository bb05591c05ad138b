/*
 * Builds the polar deviation plots as plot::Drawing values. PolarDrawing lays out one large
 * diagram with an optional harmonic spectrum under it, and StackedPolarDrawing a grid of small
 * diagrams three to a row. Each takes one TickScale over the raw and filtered deviations, maps it
 * between an inner and an outer ring through Rings, and draws with AddDiagram. Both then add the
 * shared heading, scale words and legend. The Write functions refuse input with no raw points
 * before any drawing is built, and otherwise hand the drawing to plot::Render.
 */
#include "apps/plots/PolarPlot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace apps {

namespace {

using plot::Curve;
using plot::Drawing;
using plot::Fixed;
using plot::kAxis;
using plot::kFilteredColour;
using plot::kGrid;
using plot::kRawColour;
using plot::kRejectedColour;
using plot::Label;
using plot::TickScale;

// Where a deviation lands: the scale's lowest tick on the inner ring, its
// highest on the outer ring.
struct Rings {
  TickScale scale;
  double inner = 0, outer = 0;
  // Pixels per unit of deviation. Example: ticks from -0.004 to +0.004 between rings 140 and 330
  // give 190 / 0.008 = 23750, and a deviation of 0 then lands at 140 + 0.004 × 23750 = 235 px.
  double Gain() const { return (outer - inner) / (scale.High() - scale.Low()); }
  double Radius(double deviation) const { return inner + (deviation - scale.Low()) * Gain(); }
};

// The angle is in radians, counter-clockwise from +x. y is subtracted because the drawing's y
// grows downwards, so 90 degrees points up.
QPointF At(const QPointF& centre, double r, double angle) {
  return QPointF(centre.x() + r * std::cos(angle), centre.y() - r * std::sin(angle));
}

// The curves of samples: sorted by angle and joined, broken where an angular
// gap shows that the scan did not go round (a partial arc).
std::vector<Curve> CurvesOf(std::vector<PolarSample> samples, const QPointF& centre, const Rings& rings,
                            const QColor& color, double width) {
  std::vector<Curve> curves;
  if (samples.empty()) return curves;
  std::sort(samples.begin(), samples.end(), [](const PolarSample& a, const PolarSample& b) { return a.angle < b.angle; });
  const std::size_t n = samples.size();
  const double twoPi = 2 * std::numbers::pi;
  // gaps[i] is the angular step from sample i to the next. The last one wraps round through 2π to
  // the first, so an evenly spread full circle shows no odd gap.
  std::vector<double> gaps(n);
  for (std::size_t i = 0; i < n; ++i)
    gaps[i] = i + 1 < n ? samples[i + 1].angle - samples[i].angle : samples[0].angle + twoPi - samples[i].angle;
  std::vector<double> sorted = gaps;
  // The median gap is the typical spacing, and a gap over five times it counts as a break. The
  // 1e-9 floor keeps samples at repeated angles (a median of zero) from breaking the curve at
  // every step.
  std::nth_element(sorted.begin(), sorted.begin() + long(n / 2), sorted.end());
  const double limit = std::max(5 * sorted[n / 2], 1e-9);
  // The radius is clamped at 0, so a point far below the scale's lowest tick lands at the centre
  // rather than across it.
  auto at = [&](const PolarSample& s) { return At(centre, std::max(0.0, rings.Radius(s.deviation)), s.angle); };
  // Start after the widest gap so that a partial arc is one curve.
  const std::size_t widest = std::size_t(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
  // Example: 36 samples every 10 degrees give gaps of 10 and a limit of 50, so one closed curve.
  // Samples every 10 degrees from 0 to 90 leave a wrap gap of 270, so one open curve runs from 0
  // to 90.
  const bool closed = gaps[widest] <= limit;
  Curve current{{}, false, color, width};
  for (std::size_t k = 0; k < n; ++k) {
    // The walk starts just after the widest gap, so a single missing stretch falls at the ends of
    // the curve instead of splitting it.
    const std::size_t i = (widest + 1 + k) % n;
    current.points.push_back(at(samples[i]));
    // The gap after the last sample visited is the widest one, already placed by where the walk
    // starts, so it never splits.
    if (k + 1 < n && gaps[i] > limit) {
      curves.push_back(current);
      current.points.clear();
    }
  }
  // A curve that was split anywhere is an arc and is never closed.
  current.closed = closed && curves.empty();
  curves.push_back(current);
  return curves;
}

// Only widens lo and hi. Callers start both at 0, so zero, the reference, stays inside the range
// the scale must cover. Rejected points are not passed in.
void Extent(const std::vector<PolarSample>& samples, double& lo, double& hi) {
  for (const PolarSample& s : samples) {
    lo = std::min(lo, s.deviation);
    hi = std::max(hi, s.deviation);
  }
}

// One polar diagram about centre: the rings of the scale (the reference
// solid), the spokes, the angle labels outside the outer ring, the curves
// and the rejected points. Ring labels only when asked (the small diagrams
// state the step in words instead).
void AddDiagram(Drawing& d, const QPointF& centre, const Rings& rings, const std::vector<PolarSample>& raw,
                const std::vector<PolarSample>& filtered, const std::vector<PolarSample>& rejected, int angleFont,
                int angleStep, bool ringLabels) {
  const TickScale& s = rings.scale;
  const int decimals = s.Decimals();
  // One ring per tick: tick 0 is the reference, drawn solid and dark, and the others are dashed
  // grey.
  for (int k = s.first; k <= s.last; ++k) {
    const double r = rings.Radius(k * s.step);
    d.rings.push_back({centre, r, k == 0 ? QColor(60, 60, 60) : kGrid, k != 0});
  }
  const double outer = rings.outer + 6;
  for (int deg = 0; deg < 360; deg += angleStep) {
    const double a = deg * std::numbers::pi / 180;
    d.lines.push_back({At(centre, rings.inner * 0.6, a), At(centre, outer, a), kGrid});
    // The label sits beyond the spoke's end and is moved down by 0.35 of the font, so the text
    // centres on that point. Example: with font 13 and outer 330 it lies 330 + 6 + 11.7 + 4 =
    // 351.7 px from the centre.
    const QPointF p = At(centre, outer + 0.9 * angleFont + 4, a);
    d.labels.push_back({QPointF(p.x(), p.y() + angleFont * 0.35), QString::number(deg), angleFont, kAxis, true});
  }
  // Raw curves go first and the thicker filtered ones after, so the filtered profile is painted
  // over the raw one.
  for (Curve& c : CurvesOf(raw, centre, rings, kRawColour, 1.2)) d.curves.push_back(c);
  for (Curve& c : CurvesOf(filtered, centre, rings, kFilteredColour, 2.2)) d.curves.push_back(c);
  for (const PolarSample& r : rejected)
    d.dots.push_back({At(centre, std::max(0.0, rings.Radius(r.deviation)), r.angle), 3.5, kRejectedColour});
  if (ringLabels) {
    // Along the spoke half way between two angle labels, on a white ground.
    const double a = (angleStep / 2.0) * std::numbers::pi / 180;
    for (int k = s.first; k <= s.last; ++k) {
      const QPointF p = At(centre, rings.Radius(k * s.step), a);
      // Checked against the labels already placed, the angle labels included, so a ring label that
      // would meet one is left out.
      plot::AddLabelIfFree(d, {QPointF(p.x() + 3, p.y() - 3), (k > 0 ? "+" : "") + Fixed(k * s.step, decimals),
                               angleFont - 1, QColor(80, 80, 80), false, true});
    }
  }
}

std::vector<plot::LegendEntry> Legend(const PolarStyle& style, bool filtered, bool rejected) {
  // The raw entry is always listed; the filtered line and the rejected dot only when their data is
  // present.
  std::vector<plot::LegendEntry> legend{{"raw points", kRawColour, 1.2, false}};
  if (filtered) legend.push_back({style.filteredName, kFilteredColour, 2.2, false});
  if (rejected) legend.push_back({"rejected points", kRejectedColour, 0, true});
  return legend;
}

// The scale in words: the step per ring, what the solid ring is, and the
// magnification when the reference's radius is known.
QStringList ScaleWords(const PolarStyle& style, const Rings& rings, double zeroRadiusPixels, const QString& angles) {
  const TickScale& s = rings.scale;
  QStringList lines;
  const QString scale = QString("%1 from the %2: rings every %3 %4 from %5 to %6 %4 (solid ring: 0)")
                            .arg(style.quantity, style.reference, Fixed(s.step, s.Decimals()), style.unit, Fixed(s.Low(), s.Decimals()),
                                 Fixed(s.High(), s.Decimals()));
  lines << scale;
  QString second = angles;
  if (style.radius > 0 && zeroRadiusPixels > 0) {
    // Pixels per unit of deviation over pixels per unit of true radius, since the reference of
    // that radius is drawn at zeroRadiusPixels. Example: gain 23750, radius 10 and the zero ring
    // at 235 px give about 1011.
    const QString m = plot::MagnificationText(rings.Gain() * style.radius / zeroRadiusPixels);
    // An empty magnification text is left out. Otherwise it follows the angle words after a
    // semicolon, or stands alone.
    if (!m.isEmpty()) second = second.isEmpty() ? m : second + "; " + m;
  }
  if (!second.isEmpty()) lines << second;
  return lines;
}

// The spectrum of a closed profile as bars, one per undulation count.
double AddSpectrum(Drawing& d, double top, const std::vector<double>& amplitudes, const QString& unit) {
  const QRectF area(90, top + 20, d.width - 130, 160);
  double largest = 0;
  for (double a : amplitudes) largest = std::max(largest, a);
  // largest starts at 0, so the bar scale always starts at zero.
  const TickScale s = plot::TicksFor(0, largest, 0);
  d.boxes.push_back({area, QColor(), kAxis});
  // Each undulation count gets an equal slot of width w, and its bar takes the middle 0.7 of it.
  const double w = area.width() / double(amplitudes.size());
  for (std::size_t i = 0; i < amplitudes.size(); ++i) {
    const double h = amplitudes[i] / s.High() * area.height();
    d.boxes.push_back({QRectF(area.left() + i * w + 0.15 * w, area.bottom() - h, 0.7 * w, h), kRawColour, QColor()});
  }
  for (int k = 0; k <= s.last; ++k) {
    const double y = area.bottom() - k * s.step / s.High() * area.height();
    // Placed left of the frame, leaving room for about eight characters at size 11 with 0.62 px
    // per point of size.
    plot::AddLabelIfFree(d, {QPointF(area.left() - 8 - 0.62 * 11 * 8, y + 4), Fixed(k * s.step, s.Decimals()), 11,
                             kAxis, false});
  }
  // The order under its bar: the first, then every fifth.
  for (std::size_t i = 0; i < amplitudes.size(); ++i) {
    const std::size_t order = i + 1;
    // Example: 20 amplitudes label the orders 1, 5, 10, 15 and 20.
    if (order != 1 && order % 5 != 0) continue;
    plot::AddLabelIfFree(d, {QPointF(area.left() + (i + 0.5) * w, area.bottom() + 14), QString::number(order), 11,
                             kAxis, true});
  }
  d.labels.push_back({QPointF(area.center().x(), area.bottom() + 32),
                      QString("harmonic amplitude (%1) against undulations per revolution").arg(unit), 12, Qt::black,
                      true});
  // The next free height, 6 px below the caption's base line.
  return area.bottom() + 38;
}

}  // namespace

Drawing PolarDrawing(const PolarPlotData& data) {
  Drawing d;
  d.width = 960;
  const double top = plot::AddHeading(d, data.style.title, data.style.run, data.style.notes);
  double lo = 0, hi = 0;
  Extent(data.raw, lo, hi);
  Extent(data.filtered, lo, hi);
  Rings rings;
  rings.scale = plot::TicksFor(lo, hi, data.style.least);
  rings.inner = 140;
  rings.outer = 330;
  // The centre lies the outer radius plus 34 px below top, which leaves room for the angle labels.
  // The label at 90 degrees has its base line about 17 px below top.
  const QPointF centre(d.width / 2.0, top + rings.outer + 34);
  AddDiagram(d, centre, rings, data.raw, data.filtered, data.rejected, 13, 30, true);
  double y = centre.y() + rings.outer + 40;
  if (!data.harmonics.empty()) y = AddSpectrum(d, y, data.harmonics, data.style.unit);
  const QString angles = QString("angle in degrees from +%1 towards +%2").arg(data.axisNames[0], data.axisNames[1]);
  // rings.Radius(0) is the pixel radius of the solid reference ring, used for the magnification.
  d.height = int(plot::AddFooting(d, y, ScaleWords(data.style, rings, rings.Radius(0), angles),
                                  Legend(data.style, !data.filtered.empty(), !data.rejected.empty())));
  return d;
}

QString WritePolarPlot(const QString& path, const PolarPlotData& data) {
  if (data.raw.empty()) return "no points to plot";
  return plot::Render(path, PolarDrawing(data));
}

// The panels three to a row, each with its caption, all on one deviation
// scale so that their form can be compared at a glance.
Drawing StackedPolarDrawing(const StackedPolarPlotData& data) {
  Drawing d;
  const int columns = 3, cellWidth = 330;
  const int count = int(data.panels.size());
  // At least one row, so an empty panel list still leaves a cell's height before the footing.
  const int rows = std::max(1, (count + columns - 1) / columns);
  d.width = columns * cellWidth;
  const double top = plot::AddHeading(d, data.style.title, data.style.run, data.style.notes);
  // One scale over every panel, so equal ring distances mean equal deviations in every diagram.
  double lo = 0, hi = 0;
  bool filtered = false, rejected = false;
  for (const PolarPanel& p : data.panels) {
    Extent(p.raw, lo, hi);
    Extent(p.filtered, lo, hi);
    filtered = filtered || !p.filtered.empty();
    rejected = rejected || !p.rejected.empty();
  }
  Rings rings;
  rings.scale = plot::TicksFor(lo, hi, data.style.least);
  rings.inner = 40;
  rings.outer = 100;
  int captionLines = 1;
  for (const PolarPanel& p : data.panels) captionLines = std::max(captionLines, int(p.caption.size()));
  // Every cell is as tall as the longest caption needs. Example: two caption lines give 40 + 2 ×
  // 128 = 296 px per cell.
  const double captionHeight = 16.0 * captionLines + 8;
  const double cellHeight = captionHeight + 2 * (rings.outer + 28);
  for (int i = 0; i < count; ++i) {
    const PolarPanel& p = data.panels[std::size_t(i)];
    const QPointF corner((i % columns) * cellWidth, top + (i / columns) * cellHeight);
    for (qsizetype l = 0; l < p.caption.size(); ++l)
      d.labels.push_back({corner + QPointF(cellWidth / 2.0, 14 + 16.0 * double(l)), p.caption[l], 12,
                          l == 0 ? Qt::black : QColor(60, 60, 60), true});
    const QPointF centre = corner + QPointF(cellWidth / 2.0, captionHeight + rings.outer + 28);
    // Spokes every 90 degrees and no ring labels; the 28 px around the outer ring hold the angle
    // labels.
    AddDiagram(d, centre, rings, p.raw, p.filtered, p.rejected, 11, 90, false);
  }
  // The footing starts below the last row, whether that row is full or not.
  d.height = int(plot::AddFooting(d, top + rows * cellHeight, ScaleWords(data.style, rings, rings.Radius(0), data.angleWords),
                                  Legend(data.style, filtered, rejected)));
  return d;
}

QString WriteStackedPolarPlot(const QString& path, const StackedPolarPlotData& data) {
  bool any = false;
  // Refused only when no panel has raw points; panels without any are still drawn.
  for (const PolarPanel& p : data.panels) any = any || !p.raw.empty();
  if (!any) return "no points to plot";
  return plot::Render(path, StackedPolarDrawing(data));
}

}  // namespace apps
