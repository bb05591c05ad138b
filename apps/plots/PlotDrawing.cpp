/*
 * Shared drawing helpers of the plots. A Drawing is a plain list of boxes, rings, lines, curves,
 * dots and labels in pixel coordinates; the plot builders fill it through AddHeading, AddFooting
 * and AddLabelIfFree, and Render turns it into a file. Render localises the labels and chooses the
 * SVG or the PNG writer by the path. Both writers paint the kinds in the same fixed order, so
 * labels always lie on top. Label collisions are judged from an estimated text box rather than
 * font metrics, and TicksFor, Fixed and DecimalsForStep supply the round scales and printed
 * numbers.
 */
#include "apps/plots/PlotDrawing.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "apps/run/OutputFiles.h"
#include "apps/reports/ReportLanguage.h"

namespace apps::plot {

namespace {

// Paints onto a white ARGB image, one layer at a time: boxes, rings, lines, curves, dots, then
// labels.
QString RenderPng(const QString& path, const Drawing& d) {
  QImage image(d.width, d.height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Box& b : d.boxes) {
    // An invalid colour means none, so a box built with QColor() has no outline or no fill.
    painter.setPen(b.stroke.isValid() ? QPen(b.stroke, 1) : QPen(Qt::NoPen));
    painter.setBrush(b.fill.isValid() ? QBrush(b.fill) : QBrush(Qt::NoBrush));
    painter.drawRect(b.rect);
  }
  painter.setBrush(Qt::NoBrush);
  for (const Ring& r : d.rings) {
    painter.setPen(QPen(r.color, 1, r.dashed ? Qt::DashLine : Qt::SolidLine));
    painter.drawEllipse(r.c, r.r, r.r);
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
    painter.drawPath(path);
  }
  painter.setPen(Qt::NoPen);
  for (const Dot& dot : d.dots) {
    painter.setBrush(dot.color);
    painter.drawEllipse(dot.at, dot.r, dot.r);
  }
  for (const Label& l : d.labels) {
    QFont font = painter.font();
    font.setPixelSize(l.size);
    painter.setFont(font);
    painter.setPen(l.color);
    QPointF at = l.at;
    // Centring here uses the font's real width, while collisions were judged with LabelBox's
    // estimate, so the two can differ slightly.
    const double advance = painter.fontMetrics().horizontalAdvance(l.text);
    if (l.centred) at.rx() -= advance / 2.0;
    // The halo is a white rectangle of LabelBox's height behind the text, painted before the text.
    if (l.halo) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawRect(QRectF(at.x() - 2, at.y() - 0.85 * l.size, advance + 4, 1.1 * l.size));
      painter.setBrush(Qt::NoBrush);
      painter.setPen(l.color);
    }
    painter.drawText(at, l.text);
  }
  // The painter must end before the image is saved.
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  // The PNG is encoded in memory, and the result of WriteOutputFile is returned as this function's
  // result.
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return QString("cannot draw %1").arg(path);
  return WriteOutputFile(path, png);
}

// SVG reads "none" as no fill or no stroke, which matches the PNG writer's treatment of an invalid
// colour.
QString ColourText(const QColor& c) { return c.isValid() ? c.name() : QString("none"); }

QString RenderSvg(const QString& path, const Drawing& d) {
  QString svg;
  svg += QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                 "font-family=\"DejaVu Sans, sans-serif\">\n")
             .arg(d.width)
             .arg(d.height);
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Every coordinate is written with two decimals.
  auto num = [](double x) { return QString::number(x, 'f', 2); };
  for (const Box& b : d.boxes)
    svg += QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" stroke=\"%6\"/>\n")
               .arg(num(b.rect.x()), num(b.rect.y()), num(b.rect.width()), num(b.rect.height()), ColourText(b.fill),
                    ColourText(b.stroke));
  for (const Ring& r : d.rings)
    svg += QString("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"none\" stroke=\"%4\"%5/>\n")
               .arg(num(r.c.x()), num(r.c.y()), num(r.r), r.color.name(),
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
  for (const Dot& dot : d.dots)
    svg += QString("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>\n")
               .arg(num(dot.at.x()), num(dot.at.y()), num(dot.r), dot.color.name());
  // The halo is a white stroke painted beneath the fill by paint-order, and the text is
  // HTML-escaped so that characters like < and & stay text.
  for (const Label& l : d.labels)
    svg += QString("<text x=\"%1\" y=\"%2\" font-size=\"%3\" fill=\"%4\"%5%6>%7</text>\n")
               .arg(num(l.at.x()), num(l.at.y()))
               .arg(l.size)
               .arg(l.color.name(), l.centred ? " text-anchor=\"middle\"" : "",
                    l.halo ? " stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"" : "",
                    l.text.toHtmlEscaped());
  svg += "</svg>\n";
  return WriteOutputFile(path, svg.toUtf8());
}

}  // namespace

// A copy is localised, so the caller's drawing is unchanged; only labels not marked verbatim,
// unlike AddHeading's run line, pass through Localised.
QString Render(const QString& path, const Drawing& english, const QString& what) {
  // The words and numbers of the plot in the report's language; the run's
  // instruction as typed.
  Drawing d = english;
  for (Label& l : d.labels)
    if (!l.verbatim) l.text = Localised(l.text);
  // "-" always goes out as SVG. The extension test ignores case, and any other name returns an
  // error that names what.
  if (path == "-" || path.endsWith(".svg", Qt::CaseInsensitive)) return RenderSvg(path, d);
  if (path.endsWith(".png", Qt::CaseInsensitive)) return RenderPng(path, d);
  return QString("%1: the %2 is written as .png or .svg").arg(path, what);
}

// An estimate without font metrics: 0.62 of the size per character wide, from 0.85 of the size
// above the baseline to 0.25 below it. Example: "start" at size 12 is 37.2 by 13.2 pixels, with
// its top 10.2 above the baseline.
QRectF LabelBox(const Label& l) {
  const double width = 0.62 * l.size * double(l.text.size());
  const double left = l.centred ? l.at.x() - width / 2 : l.at.x();
  return QRectF(left, l.at.y() - 0.85 * l.size, width, 1.1 * l.size);
}

// The label is checked against every label already in the drawing, so whichever label was added
// first keeps its place.
bool Collides(const Drawing& d, const Label& l) {
  const QRectF box = LabelBox(l);
  for (const Label& other : d.labels)
    if (box.intersects(LabelBox(other))) return true;
  return false;
}

bool AddLabelIfFree(Drawing& d, const Label& l) {
  if (Collides(d, l)) return false;
  d.labels.push_back(l);
  return true;
}

// Lists each overlapping pair once, lower index first; labels that are blank after trimming never
// count.
std::vector<std::pair<std::size_t, std::size_t>> OverlappingLabels(const Drawing& d) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < d.labels.size(); ++i)
    for (std::size_t j = i + 1; j < d.labels.size(); ++j)
      if (!d.labels[i].text.trimmed().isEmpty() && !d.labels[j].text.trimmed().isEmpty() &&
          LabelBox(d.labels[i]).intersects(LabelBox(d.labels[j])))
        pairs.emplace_back(i, j);
  return pairs;
}

QString Fixed(double x, int decimals) {
  QString text = QString::number(x, 'f', decimals);
  // "-0.000" and "-0" are zero.
  bool nonZero = false;
  for (const QChar ch : text)
    if (ch.isDigit() && ch != '0') nonZero = true;
  // The minus sign is removed only when no digit other than 0 remains: −0.0004 at 3 decimals
  // prints as "-0.000" and is returned as "0.000".
  if (!nonZero && text.startsWith('-')) text.remove(0, 1);
  return text;
}

int DecimalsForStep(double step) {
  // A zero, negative or NaN step gets 3 decimals.
  if (!(step > 0)) return 3;
  // The decimals of the step itself: 0.005 has 3, 0.02 has 2, 5 has 0.
  for (int k = 0; k < 12; ++k) {
    const double scaled = step * std::pow(10.0, k);
    // The tolerance is relative, so rounding error in the product does not hide an exact decimal;
    // past 12 places, 12 is returned.
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) return k;
  }
  return 12;
}

TickScale TicksFor(double lo, double hi, double least, int fewest) {
  // A NaN bound or reversed bounds collapse the range to zero.
  if (!(hi >= lo)) lo = hi = 0;
  // A range narrower than least is widened about its middle: 0.0002..0.0004 with least 0.001
  // becomes −0.0002..0.0008.
  if (least > 0 && hi - lo < least) {
    const double mid = (lo + hi) / 2;
    lo = mid - least / 2;
    hi = mid + least / 2;
  }
  const double span = std::max(hi - lo, 1e-12);
  // Of the round steps (1, 2, 5 times a power of ten) that make 2 to 7
  // intervals, the one whose range reaches least beyond the data; the
  // larger step of equals.
  TickScale best;
  double bestOver = -1;
  // Steps are tried from 5, 2 and 1 times 10^top down through three more decades, largest first. A
  // later step replaces the best only when it overshoots by strictly less, so on a tie the larger
  // step stays.
  const int top = int(std::floor(std::log10(span))) + 1;
  for (int power = top; power >= top - 3; --power)
    for (double m : {5.0, 2.0, 1.0}) {
      TickScale t;
      t.step = m * std::pow(10.0, power);
      // The 1e-9 nudges stop a bound that lies on a tick from being pushed out a whole step by
      // rounding.
      t.first = int(std::floor(lo / t.step + 1e-9));
      t.last = int(std::ceil(hi / t.step - 1e-9));
      // A zero-width range still gets one interval, so last always exceeds first.
      if (t.last <= t.first) t.last = t.first + 1;
      const int intervals = t.last - t.first;
      // The accepted count runs from fewest to max(7, fewest + 3), which is 4 to 7 for fewest 4.
      // Example: 0..10 with fewest 4 rejects step 5 (2 intervals) and step 1 (10 intervals) and
      // takes step 2 (5 intervals, no overshoot).
      if (intervals < fewest || intervals > std::max(7, fewest + 3)) continue;
      const double over = (t.High() - t.Low()) - span;
      if (bestOver < 0 || over < bestOver - 1e-9 * span) {
        best = t;
        bestOver = over;
      }
    }
  // The fallback takes NiceStep's step and two intervals, starting from the multiple at or below
  // lo.
  if (bestOver < 0) {
    // Not reached for a positive span; a scale of one step all the same.
    best.step = NiceStep(span);
    best.first = int(std::floor(lo / best.step));
    best.last = best.first + 2;
  }
  return best;
}

double AddHeading(Drawing& d, const QString& title, const QString& run, const QStringList& notes) {
  d.labels.push_back({QPointF(20, 30), title, 18, Qt::black, false});
  double y = 30;
  if (!run.isEmpty()) {
    y += 22;
    d.labels.push_back({QPointF(20, y), run, 12, kAxis, false, false, true});
  }
  y += 6;
  for (const QString& note : notes) {
    y += 18;
    d.labels.push_back({QPointF(20, y), note, 12, Qt::black, false});
  }
  return y + 16;
}

// Scale lines go every 18 pixels, then one legend row 24 pixels lower. Each entry is a dot or a
// 24-pixel line sample with its name 30 pixels to the right, and the next entry starts after the
// name's estimated width plus 24. Callers use the returned bottom as the drawing's height.
double AddFooting(Drawing& d, double y, const QStringList& scaleLines, const std::vector<LegendEntry>& legend) {
  for (const QString& line : scaleLines) {
    y += 18;
    d.labels.push_back({QPointF(20, y), line, 12, kAxis, false});
  }
  if (!legend.empty()) {
    y += 24;
    double x = 20;
    for (const LegendEntry& e : legend) {
      if (e.dot) {
        d.dots.push_back({QPointF(x + 12, y - 4), 3.5, e.color});
      } else {
        d.curves.push_back({{QPointF(x, y - 4), QPointF(x + 24, y - 4)}, false, e.color, e.width});
      }
      d.labels.push_back({QPointF(x + 30, y), e.name, 13, Qt::black, false});
      x += 30 + 0.62 * 13 * double(e.name.size()) + 24;
    }
  }
  return y + 16;
}

// Rounds to two significant digits: 1234 gives p = 100 and "x1200", and 3.456 gives p = 0.1 and
// "x3.5", with one decimal shown below 10. A non-positive or non-finite value gives empty text.
QString MagnificationText(double magnification) {
  if (!(magnification > 0) || !std::isfinite(magnification)) return {};
  const double p = std::pow(10.0, std::floor(std::log10(magnification)) - 1);
  const double round = std::round(magnification / p) * p;
  return QString("magnification x%1").arg(Fixed(round, round < 10 ? 1 : 0));
}

// Cycles through eight colours, so series 8 reuses the colour of series 0.
QColor SeriesColour(int k) {
  static const QColor kColours[] = {QColor(31, 119, 180), QColor(44, 160, 44),  QColor(148, 103, 189),
                                    QColor(140, 86, 75),  QColor(23, 190, 207), QColor(188, 189, 34),
                                    QColor(227, 119, 194), QColor(127, 127, 127)};
  return kColours[std::size_t(k) % (sizeof kColours / sizeof kColours[0])];
}

// Returns the smallest of 1, 2, 5 or 10 times the power of ten at or below span that reaches span:
// 3.2 gives 5 and 0.012 gives 0.02. A zero, negative or NaN span gives 0.001.
double NiceStep(double span) {
  if (!(span > 0)) return 0.001;
  const double p = std::pow(10.0, std::floor(std::log10(span)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= span) return m * p;
  return 10 * p;
}

}  // namespace apps::plot
