#include "apps/PolarPlot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "apps/PlotDrawing.h"

namespace apps {

namespace {

using plot::Curve;
using plot::Drawing;
using plot::kAxis;
using plot::kFilteredColour;
using plot::kGrid;
using plot::kRawColour;
using plot::NiceStep;

// Where the single diagram's centre lies.
const QPointF kCentre{480, 525};

// The curves of samples: sorted by angle and joined, broken where an angular
// gap shows that the scan did not go round (a partial arc).
std::vector<Curve> CurvesOf(std::vector<PolarSample> samples, const QPointF& centre, double base,
                            double gain, const QColor& color, double width) {
  std::vector<Curve> curves;
  if (samples.empty()) return curves;
  std::sort(samples.begin(), samples.end(), [](const PolarSample& a, const PolarSample& b) { return a.angle < b.angle; });
  const std::size_t n = samples.size();
  const double twoPi = 2 * std::numbers::pi;
  std::vector<double> gaps(n);
  for (std::size_t i = 0; i < n; ++i)
    gaps[i] = i + 1 < n ? samples[i + 1].angle - samples[i].angle : samples[0].angle + twoPi - samples[i].angle;
  std::vector<double> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + long(n / 2), sorted.end());
  const double limit = std::max(5 * sorted[n / 2], 1e-9);
  auto at = [&](const PolarSample& s) {
    const double r = std::max(0.0, base + s.deviation * gain);
    return QPointF(centre.x() + r * std::cos(s.angle), centre.y() - r * std::sin(s.angle));
  };
  // Start after the widest gap so that a partial arc is one curve.
  const std::size_t widest = std::size_t(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
  const bool closed = gaps[widest] <= limit;
  Curve current{{}, false, color, width};
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (widest + 1 + k) % n;
    current.points.push_back(at(samples[i]));
    if (k + 1 < n && gaps[i] > limit) {
      curves.push_back(current);
      current.points.clear();
    }
  }
  current.closed = closed && curves.empty();
  curves.push_back(current);
  return curves;
}

// The deviation scale shared by every diagram of a drawing: a round step per
// ring and the pixels per unit that put the largest deviation `reach` pixels
// off the base circle.
struct Scale {
  double step = 0.001;
  double gain = 1;
  int steps = 1;
};
Scale ScaleOf(double dmin, double dmax, double reach) {
  Scale s;
  const double span = std::max(std::max(-dmin, dmax), 1e-9);
  s.step = NiceStep(span / 2);
  s.steps = int(std::ceil(span / s.step));
  s.gain = reach / (s.steps * s.step);
  return s;
}
void Extent(const std::vector<PolarSample>& samples, double& dmin, double& dmax) {
  for (const PolarSample& s : samples) {
    dmin = std::min(dmin, s.deviation);
    dmax = std::max(dmax, s.deviation);
  }
}

// One polar diagram about centre: the rings of the scale about the base
// circle, the spokes every 30 degrees, the raw and the filtered profile.
void AddDiagram(Drawing& d, const QPointF& centre, double base, const Scale& scale, const std::vector<PolarSample>& raw,
                const std::vector<PolarSample>& filtered, int angleFont) {
  for (int k = -scale.steps; k <= scale.steps; ++k) {
    const double r = base + k * scale.step * scale.gain;
    if (r <= 5) continue;
    d.rings.push_back({centre, r, k == 0 ? kAxis : kGrid, k != 0});
    if (k != 0 && (k % 2 == 0 || scale.steps <= 2))
      d.labels.push_back({QPointF(centre.x() + 4, centre.y() - r - 3),
                          QString("%1%2").arg(k > 0 ? "+" : "").arg(k * scale.step, 0, 'g', 6), angleFont - 1, kAxis,
                          false});
  }
  for (int deg = 0; deg < 360; deg += 30) {
    const double a = deg * std::numbers::pi / 180;
    const double outer = base + (scale.steps + 0.3) * scale.step * scale.gain;
    d.lines.push_back({centre, QPointF(centre.x() + outer * std::cos(a), centre.y() - outer * std::sin(a)), kGrid});
    d.labels.push_back({QPointF(centre.x() + (outer + 1.5 * angleFont) * std::cos(a),
                                centre.y() - (outer + 1.5 * angleFont) * std::sin(a) + angleFont / 2.4),
                        QString::number(deg), angleFont, kAxis, true});
  }
  for (Curve& c : CurvesOf(raw, centre, base, scale.gain, kRawColour, 1.2)) d.curves.push_back(c);
  for (Curve& c : CurvesOf(filtered, centre, base, scale.gain, kFilteredColour, 2.2)) d.curves.push_back(c);
}

// The title and notes at the top, the scale and the legend at the bottom.
void AddTexts(Drawing& d, const QString& title, const QStringList& notes, const QString& scaleText, bool filtered) {
  d.labels.push_back({QPointF(20, 30), title, 16, Qt::black, false});
  double y = 52;
  for (const QString& note : notes) {
    d.labels.push_back({QPointF(20, y), note, 12, Qt::black, false});
    y += 18;
  }
  d.labels.push_back({QPointF(20, d.height - 40), scaleText, 12, kAxis, false});
  d.labels.push_back({QPointF(20, d.height - 20), "raw", 13, kRawColour, false});
  if (filtered) d.labels.push_back({QPointF(70, d.height - 20), "filtered", 13, kFilteredColour, false});
}

Drawing Layout(const PolarPlotData& data) {
  Drawing d;
  double dmin = 0, dmax = 0;
  Extent(data.raw, dmin, dmax);
  Extent(data.filtered, dmin, dmax);
  // The largest deviation lands 150 pixels off a base circle of 250.
  const Scale scale = ScaleOf(dmin, dmax, 150);
  AddDiagram(d, kCentre, 250, scale, data.raw, data.filtered, 12);
  AddTexts(d, data.title, data.notes,
           QString("radial deviation from the least-squares circle, %1 per ring; angle from +%2 towards +%3")
               .arg(QString::number(scale.step, 'g', 6) + " " + data.unit, data.axisNames[0], data.axisNames[1]),
           !data.filtered.empty());
  return d;
}

// The levels side by side, three to a row, each with its caption, all on one
// deviation scale so that their form can be compared at a glance.
Drawing StackedLayout(const StackedPolarPlotData& data) {
  Drawing d;
  const int columns = 3, cellWidth = 320, cellHeight = 330;
  const int count = int(data.panels.size());
  const int rows = std::max(1, (count + columns - 1) / columns);
  const int top = 52 + 18 * int(data.notes.size()) + 10;
  d.width = columns * cellWidth;
  d.height = top + rows * cellHeight + 60;
  double dmin = 0, dmax = 0;
  bool filtered = false;
  for (const PolarPanel& p : data.panels) {
    Extent(p.raw, dmin, dmax);
    Extent(p.filtered, dmin, dmax);
    filtered = filtered || !p.filtered.empty();
  }
  // Base circle and reach leave room for the angle labels between the cells.
  const Scale scale = ScaleOf(dmin, dmax, 45);
  for (int i = 0; i < count; ++i) {
    const PolarPanel& p = data.panels[std::size_t(i)];
    const QPointF corner((i % columns) * cellWidth, top + (i / columns) * cellHeight);
    const QPointF centre = corner + QPointF(cellWidth / 2.0, 40 + 130);
    d.labels.push_back({corner + QPointF(cellWidth / 2.0, 22), p.caption, 12, Qt::black, true});
    AddDiagram(d, centre, 60, scale, p.raw, p.filtered, 10);
  }
  AddTexts(d, data.title, data.notes,
           QString("radial deviation from each level's least-squares circle, %1 per ring")
               .arg(QString::number(scale.step, 'g', 6) + " " + data.unit),
           filtered);
  return d;
}

}  // namespace

QString WritePolarPlot(const QString& path, const PolarPlotData& data) {
  if (data.raw.empty()) return "no points to plot";
  return plot::Render(path, Layout(data));
}

QString WriteStackedPolarPlot(const QString& path, const StackedPolarPlotData& data) {
  bool any = false;
  for (const PolarPanel& p : data.panels) any = any || !p.raw.empty();
  if (!any) return "no points to plot";
  return plot::Render(path, StackedLayout(data));
}

}  // namespace apps
