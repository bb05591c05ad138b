#include "apps/PolarPlot.h"

#include <QBuffer>

#include "apps/OutputFiles.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace apps {

namespace {

// The drawing as a few primitives, so that the PNG and the SVG show the same.
struct Ring {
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
struct Label {
  QPointF at;
  QString text;
  int size;
  QColor color;
  bool centred;
};
struct Drawing {
  int width = 960, height = 1000;
  QPointF centre{480, 525};
  std::vector<Ring> rings;
  std::vector<Line> lines;
  std::vector<Curve> curves;
  std::vector<Label> labels;
};

// A round step for the deviation rings: 1, 2 or 5 times a power of ten.
double NiceStep(double span) {
  if (!(span > 0)) return 0.001;
  const double p = std::pow(10.0, std::floor(std::log10(span)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= span) return m * p;
  return 10 * p;
}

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

Drawing Layout(const PolarPlotData& data) {
  Drawing d;
  const double base = 250;  // radius of the zero-deviation circle, pixels
  double dmin = 0, dmax = 0;
  for (const auto* set : {&data.raw, &data.filtered})
    for (const PolarSample& s : *set) {
      dmin = std::min(dmin, s.deviation);
      dmax = std::max(dmax, s.deviation);
    }
  const double span = std::max(std::max(-dmin, dmax), 1e-9);
  // The largest deviation lands 150 pixels off the base circle.
  const double step = NiceStep(span / 2);
  const double gain = 150 / (std::ceil(span / step) * step);
  const QColor grid(200, 200, 200), axis(120, 120, 120), rawColour(70, 110, 200), filteredColour(210, 40, 40);

  const int steps = int(std::ceil(span / step));
  for (int k = -steps; k <= steps; ++k) {
    const double r = base + k * step * gain;
    if (r <= 5) continue;
    d.rings.push_back({r, k == 0 ? axis : grid, k != 0});
    if (k != 0 && (k % 2 == 0 || steps <= 2))
      d.labels.push_back({QPointF(d.centre.x() + 4, d.centre.y() - r - 3),
                          QString("%1%2").arg(k > 0 ? "+" : "").arg(k * step, 0, 'g', 6), 11, axis, false});
  }
  for (int deg = 0; deg < 360; deg += 30) {
    const double a = deg * std::numbers::pi / 180;
    const double outer = base + (steps + 0.3) * step * gain;
    d.lines.push_back({d.centre, QPointF(d.centre.x() + outer * std::cos(a), d.centre.y() - outer * std::sin(a)), grid});
    d.labels.push_back({QPointF(d.centre.x() + (outer + 18) * std::cos(a), d.centre.y() - (outer + 18) * std::sin(a) + 5),
                        QString::number(deg), 12, axis, true});
  }
  for (Curve& c : CurvesOf(data.raw, d.centre, base, gain, rawColour, 1.2)) d.curves.push_back(c);
  for (Curve& c : CurvesOf(data.filtered, d.centre, base, gain, filteredColour, 2.2)) d.curves.push_back(c);

  d.labels.push_back({QPointF(20, 30), data.title, 16, Qt::black, false});
  double y = 52;
  for (const QString& note : data.notes) {
    d.labels.push_back({QPointF(20, y), note, 12, Qt::black, false});
    y += 18;
  }
  d.labels.push_back({QPointF(20, d.height - 40),
                      QString("radial deviation from the least-squares circle, %1 per ring; angle from +%2 towards +%3")
                          .arg(QString::number(step, 'g', 6) + " " + data.unit, data.axisNames[0], data.axisNames[1]),
                      12, axis, false});
  d.labels.push_back({QPointF(20, d.height - 20), "raw", 13, rawColour, false});
  if (!data.filtered.empty()) d.labels.push_back({QPointF(70, d.height - 20), "filtered", 13, filteredColour, false});
  return d;
}

QString RenderPng(const QString& path, const Drawing& d) {
  QImage image(d.width, d.height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Ring& r : d.rings) {
    painter.setPen(QPen(r.color, 1, r.dashed ? Qt::DashLine : Qt::SolidLine));
    painter.drawEllipse(d.centre, r.r, r.r);
  }
  for (const Line& l : d.lines) {
    painter.setPen(QPen(l.color, 1));
    painter.drawLine(l.a, l.b);
  }
  for (const Curve& c : d.curves) {
    if (c.points.empty()) continue;
    QPainterPath path(c.points.front());
    for (std::size_t i = 1; i < c.points.size(); ++i) path.lineTo(c.points[i]);
    if (c.closed) path.closeSubpath();
    painter.setPen(QPen(c.color, c.width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  for (const Label& l : d.labels) {
    QFont font = painter.font();
    font.setPixelSize(l.size);
    painter.setFont(font);
    painter.setPen(l.color);
    QPointF at = l.at;
    if (l.centred) at.rx() -= painter.fontMetrics().horizontalAdvance(l.text) / 2.0;
    painter.drawText(at, l.text);
  }
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return QString("cannot draw %1").arg(path);
  return WriteOutputFile(path, png);
}

QString Escaped(const QString& s) { return s.toHtmlEscaped(); }

QString RenderSvg(const QString& path, const Drawing& d) {
  QString svg;
  svg += QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                 "font-family=\"DejaVu Sans, sans-serif\">\n")
             .arg(d.width)
             .arg(d.height);
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  auto num = [](double x) { return QString::number(x, 'f', 2); };
  for (const Ring& r : d.rings)
    svg += QString("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"none\" stroke=\"%4\"%5/>\n")
               .arg(num(d.centre.x()), num(d.centre.y()), num(r.r), r.color.name(),
                    r.dashed ? " stroke-dasharray=\"4 3\"" : "");
  for (const Line& l : d.lines)
    svg += QString("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\"/>\n")
               .arg(num(l.a.x()), num(l.a.y()), num(l.b.x()), num(l.b.y()), l.color.name());
  for (const Curve& c : d.curves) {
    if (c.points.empty()) continue;
    QString points;
    for (const QPointF& p : c.points) points += num(p.x()) + "," + num(p.y()) + " ";
    svg += QString("<%1 points=\"%2\" fill=\"none\" stroke=\"%3\" stroke-width=\"%4\"/>\n")
               .arg(c.closed ? "polygon" : "polyline", points.trimmed(), c.color.name(), num(c.width));
  }
  for (const Label& l : d.labels)
    svg += QString("<text x=\"%1\" y=\"%2\" font-size=\"%3\" fill=\"%4\"%5>%6</text>\n")
               .arg(num(l.at.x()), num(l.at.y()))
               .arg(l.size)
               .arg(l.color.name(), l.centred ? " text-anchor=\"middle\"" : "", Escaped(l.text));
  svg += "</svg>\n";
  return WriteOutputFile(path, svg.toUtf8());
}

}  // namespace

QString WritePolarPlot(const QString& path, const PolarPlotData& data) {
  if (data.raw.empty()) return "no points to plot";
  const Drawing d = Layout(data);
  // "-": standard output, as a drawing in text.
  if (path == "-" || path.endsWith(".svg", Qt::CaseInsensitive)) return RenderSvg(path, d);
  if (path.endsWith(".png", Qt::CaseInsensitive)) return RenderPng(path, d);
  return QString("%1: the plot is written as .png or .svg").arg(path);
}

}  // namespace apps
