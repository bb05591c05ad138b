/*
 * Turns a Drawing into PNG bytes through QPainter or into SVG text, both painting the primitive
 * kinds in one fixed order so later kinds lie on top, and hands the bytes to WriteOutputFile.
 * Render picks the format from the name, and NiceStep rounds a span up to a step of 1, 2 or 5
 * times a power of ten.
 */
#include "apps/PlotDrawing.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "apps/OutputFiles.h"

namespace apps::plot {

namespace {

QString RenderPng(const QString& path, const Drawing& d) {
  // A white ARGB canvas of the drawing's size; antialiasing smooths rings and curves.
  QImage image(d.width, d.height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (const Box& b : d.boxes) {
    // An invalid colour means no outline or no fill.
    painter.setPen(b.stroke.isValid() ? QPen(b.stroke, 1) : QPen(Qt::NoPen));
    painter.setBrush(b.fill.isValid() ? QBrush(b.fill) : QBrush(Qt::NoBrush));
    painter.drawRect(b.rect);
  }
  // Rings, lines and curves are outlines only.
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
  // Dots are filled discs without an outline.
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
    // A centred label moves left by half its advance, so at is the middle of its baseline.
    if (l.centred) at.rx() -= painter.fontMetrics().horizontalAdvance(l.text) / 2.0;
    painter.drawText(at, l.text);
  }
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  // The PNG is encoded in memory first, so a failed encoding writes nothing.
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return QString("cannot draw %1").arg(path);
  return WriteOutputFile(path, png);
}

QString ColourText(const QColor& c) { return c.isValid() ? c.name() : QString("none"); }

QString RenderSvg(const QString& path, const Drawing& d) {
  QString svg;
  svg += QString("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                 "font-family=\"DejaVu Sans, sans-serif\">\n")
             .arg(d.width)
             .arg(d.height);
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // Coordinates carry two decimals.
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
    // Points are joined as "x,y" pairs separated by spaces.
    for (const QPointF& p : c.points) points += num(p.x()) + "," + num(p.y()) + " ";
    // A closed curve becomes a polygon, which SVG closes itself.
    svg += QString("<%1 points=\"%2\" fill=\"none\" stroke=\"%3\" stroke-width=\"%4\"/>\n")
               .arg(c.closed ? "polygon" : "polyline", points.trimmed(), c.color.name(), num(c.width));
  }
  for (const Dot& dot : d.dots)
    svg += QString("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>\n")
               .arg(num(dot.at.x()), num(dot.at.y()), num(dot.r), dot.color.name());
  for (const Label& l : d.labels)
    svg += QString("<text x=\"%1\" y=\"%2\" font-size=\"%3\" fill=\"%4\"%5>%6</text>\n")
               .arg(num(l.at.x()), num(l.at.y()))
               .arg(l.size)
               .arg(l.color.name(), l.centred ? " text-anchor=\"middle\"" : "", l.text.toHtmlEscaped());
  svg += "</svg>\n";
  return WriteOutputFile(path, svg.toUtf8());
}

}  // namespace

QString Render(const QString& path, const Drawing& d, const QString& what) {
  // "-" always writes SVG; the extension is checked without case, so "Plot.PNG" gives a PNG.
  if (path == "-" || path.endsWith(".svg", Qt::CaseInsensitive)) return RenderSvg(path, d);
  if (path.endsWith(".png", Qt::CaseInsensitive)) return RenderPng(path, d);
  return QString("%1: the %2 is written as .png or .svg").arg(path, what);
}

double NiceStep(double span) {
  // The negated test also catches NaN.
  if (!(span > 0)) return 0.001;
  // Example: span 0.03 gives p = 0.01; 1p and 2p fall short, so 5p = 0.05 is returned.
  const double p = std::pow(10.0, std::floor(std::log10(span)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= span) return m * p;
  return 10 * p;
}

}  // namespace apps::plot
