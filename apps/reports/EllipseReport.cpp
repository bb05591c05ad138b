/*
 * Reports an ellipse scan against its nominal ellipse rather than a fitted one. Measure reads the
 * centre, half axes and rotation from the instruction, then measures each raw point's normal
 * distance from that ellipse and keeps the extremes and spread. It also picks the scene ellipse
 * whose centre is nearest the nominal one. ResultLines, Json and WritePlot read that stored state,
 * so Measure must run first.
 */
#include "apps/reports/EllipseReport.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <string>

#include "apps/plots/PolarPlot.h"
#include "apps/reports/FittedFeature.h"
#include "geometry/ScanMath.h"
#include "scan/instructions/EllipseInstruction.h"

namespace apps {

namespace {

using ScanMath::kDegToRad;

}  // namespace

// Returns a signed distance for (x, y) given in the ellipse's own axes, positive on or outside it.
// With a = 2 and b = 1, the point (3, 0) starts at t = 0, where f is already 0, so the distance is
// 1, and because 9/4 ≥ 1 the result is +1.
double EllipseDeviation(double a, double b, double x, double y) {
  // The nearest point of the ellipse by Newton steps on the eccentric angle
  // t of (a cos t, b sin t), from the angle of the point scaled to a circle;
  // the quarter of the point is the quarter of its nearest point.
  const double px = std::fabs(x), py = std::fabs(y);
  double t = std::atan2(a * py, b * px);
  for (int i = 0; i < 30; ++i) {
    const double c = std::cos(t), s = std::sin(t);
    // d/dt of half the squared distance, and its derivative.
    const double f = (a * a - b * b) * s * c - px * a * s + py * b * c;
    const double df = (a * a - b * b) * (c * c - s * s) - px * a * c - py * b * s;
    // A zero derivative would make the Newton step infinite, so the search stops at the current
    // angle.
    if (df == 0) break;
    const double step = f / df;
    // Clamping keeps each step in 0..pi/2; at most 30 steps run, ending early once a step falls
    // below 1e-15.
    t = std::clamp(t - step, 0.0, M_PI / 2);
    if (std::fabs(step) < 1e-15) break;
  }
  const double distance = std::hypot(px - a * std::cos(t), py - b * std::sin(t));
  // The sign comes from x²/a² + y²/b², which equals 1 on the ellipse, so a point exactly on it
  // counts as outside with a distance near 0.
  return (x * x) / (a * a) + (y * y) / (b * b) >= 1 ? distance : -distance;
}

QString EllipseReport::Description(const ReportContext& c) const {
  // The instruction as the scan reads it, through its unit.
  const auto e = instructions::ReadEllipseInstruction(c.instruction.toStdString());
  // A refused instruction gives an empty description.
  if (!e) return {};
  return QString("%1 ellipse with half axes %2 and %3 %4 at X %5 Y %6 Z %7, turned %8 deg in the %9 plane, %10")
      .arg(e->side == "INT" ? "inner" : "outer", c.Len(e->halfAxisA), c.Len(e->halfAxisB), c.unit,
           c.Len(e->centre[0]), c.Len(e->centre[1]), c.Len(e->centre[2]))
      .arg(e->rotation)
      .arg(c.PlaneName())
      .arg(e->pacing == "PA" ? QString("every %1 deg").arg(std::abs(e->step))
                             : QString("every %1 %2").arg(std::abs(e->step)).arg(c.unit));
}

std::vector<std::pair<double, double>> EllipseReport::Deviations(const std::vector<Point3>& points) const {
  const int a1 = context_.axes[0], a2 = context_.axes[1];
  // The rotation is in degrees; kDegToRad converts it for cos and sin.
  const double cr = std::cos(rotationDeg_ * kDegToRad), sr = std::sin(rotationDeg_ * kDegToRad);
  std::vector<std::pair<double, double>> out;
  out.reserve(points.size());
  for (const Point3& p : points) {
    // Only the two working-plane axes count; the third coordinate is ignored.
    const double u = p[std::size_t(a1)] - centre_[a1], v = p[std::size_t(a2)] - centre_[a2];
    // Into the ellipse's own axes: turned back by its rotation.
    const double x = cr * u + sr * v, y = -sr * u + cr * v;
    // Turning back by 90 deg maps u = 0, v = 1 to x = 1, y = 0, onto the a half axis. The angle
    // stays in the working plane's frame about the nominal centre, while the deviation is measured
    // in the ellipse's frame.
    out.emplace_back(std::atan2(v, u), EllipseDeviation(a_, b_, x, y));
  }
  return out;
}

EllipseReport::Measured EllipseReport::MeasureFile(const std::vector<Point3>& points) const {
  Measured m;
  m.points = points.size();
  double sum = 0, squares = 0;
  bool first = true;
  for (const auto& [angle, d] : Deviations(points)) {
    // largest keeps the signed deviation of greatest size, so deviations 0.1 and -0.3 give largest
    // -0.3, least -0.3 and most 0.1.
    if (first || std::fabs(d) > std::fabs(m.largest)) m.largest = d;
    m.least = first ? d : std::min(m.least, d);
    m.most = first ? d : std::max(m.most, d);
    first = false;
    sum += d;
    squares += d * d;
  }
  if (m.points > 0) {
    const double n = static_cast<double>(m.points), mean = sum / n;
    // This is the population standard deviation: the mean of squares minus the squared mean, so
    // for 0.1 and -0.3 it is 0.05 - 0.01 = 0.04, giving sigma 0.2. The max with 0 keeps rounding
    // from producing a negative root.
    m.sigma = std::sqrt(std::max(0.0, squares / n - mean * mean));
  }
  return m;
}

void EllipseReport::Measure(const ReportContext& c) {
  context_ = c;
  const auto e = instructions::ReadEllipseInstruction(c.instruction.toStdString());
  valid_ = static_cast<bool>(e);
  if (valid_) {
    for (int k = 0; k < 3; ++k) centre_[k] = e->centre[std::size_t(k)];
    a_ = e->halfAxisA;
    b_ = e->halfAxisB;
    rotationDeg_ = e->rotation;
  }
  // Points are measured only against a nominal ellipse, so an instruction that does not parse
  // leaves measured_ false even when there are points.
  measured_ = valid_ && c.HaveRaw();
  if (!measured_) return;
  raw_ = MeasureFile(c.raw.points);
  // Scene ellipses are compared by centre distance in report units, with the scene centre divided
  // by unitLength; on a tie the earlier one stays, because the test is strict.
  for (const sim::Feature& s : c.scene.features) {
    if (s.kind != sim::Feature::Kind::Ellipse) continue;
    const Fits::Vec3 d = s.centre / c.unitLength - Fits::Vec3(centre_[0], centre_[1], centre_[2]);
    if (scene_ == nullptr ||
        d.norm() < (scene_->centre / c.unitLength - Fits::Vec3(centre_[0], centre_[1], centre_[2])).norm())
      scene_ = &s;
  }
}

QString EllipseReport::Line(const char* what, const Measured& m) const {
  const ReportContext& c = context_;
  if (m.points == 0) return QString("%1: no points").arg(what);
  // Offline the point count is shown but no deviations.
  if (!c.scene.online) return QString("%1 %2 points   deviations not measured").arg(what, -8).arg(m.points);
  return QString("%1 %2 points   largest deviation %3   from %4 to %5   sigma %6 %7")
      .arg(what, -8)
      .arg(m.points)
      .arg(c.Len(m.largest, 1), c.Len(m.least, 1), c.Len(m.most, 1), c.Len(m.sigma, 1), c.unit);
}

QStringList EllipseReport::ResultLines() const {
  if (!measured_) return {};
  const ReportContext& c = context_;
  QStringList lines;
  lines << QString("deviations from the nominal ellipse (%1, positive outside):").arg(c.unit);
  lines << Line("raw", raw_);
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const double unit = c.unitLength;
    lines << QString("scene    %1: centre X %2 Y %3 Z %4   half axes %5 and %6   turned %7 deg, noise %8")
                 .arg(f.name, c.Len(f.centre.x() / unit), c.Len(f.centre.y() / unit), c.Len(f.centre.z() / unit),
                      c.Len(f.semiA / unit), c.Len(f.semiB / unit))
                 .arg(f.rotationDeg)
                 .arg(c.Len(f.noise / unit, 1));
  }
  return lines;
}

QJsonObject EllipseReport::JsonOf(const Measured& m) const {
  QJsonObject o{{"points", qint64(m.points)}};
  if (m.points == 0) {
    o["error"] = "no points";
    return o;
  }
  const QString& u = context_.unit;
  o["largestDeviation"] = JsonLength(m.largest, u);
  o["minDeviation"] = JsonLength(m.least, u);
  o["maxDeviation"] = JsonLength(m.most, u);
  o["sigma"] = JsonLength(m.sigma, u);
  return o;
}

QJsonObject EllipseReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", "ellipse"}, {"workingPlane", c.PlaneName()}};
  if (valid_) {
    o["nominal"] = QJsonObject{{"centre", JsonPoint(Fits::Vec3(centre_[0], centre_[1], centre_[2]), c.unit)},
                               {"halfAxes", QJsonArray{JsonLength(a_, c.unit), JsonLength(b_, c.unit)}},
                               {"rotation", JsonAngle(rotationDeg_)}};
  }
  if (!measured_) {
    // The error tells a missing ellipse apart from a scan without points.
    o["error"] = valid_ ? "the scan left no points" : "the instruction has no ellipse";
    return o;
  }
  o["raw"] = JsonOf(raw_);
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const double unit = c.unitLength;
    o["scene"] =
        QJsonObject{{"name", f.name},
                    {"centre", JsonPoint(f.centre / unit, c.unit)},
                    {"halfAxes", QJsonArray{JsonLength(f.semiA / unit, c.unit), JsonLength(f.semiB / unit, c.unit)}},
                    {"rotation", JsonAngle(f.rotationDeg)},
                    {"noise", JsonLength(f.noise / unit, c.unit)}};
  }
  return o;
}

QString EllipseReport::WritePlot(const QString& path) const {
  if (!measured_ || raw_.points == 0) return "no polar plot: the scan left no points";
  const ReportContext& c = context_;
  PolarPlotData plot;
  PolarStyle& s = plot.style;
  const auto e = instructions::ReadEllipseInstruction(c.instruction.toStdString());
  const bool inner = e && e->side == "INT";
  s.title = QString("Form of the %1 ellipse, deviation from the nominal ellipse").arg(inner ? "inner" : "outer");
  s.run = RunText(c);
  s.reference = "nominal ellipse";
  s.quantity = "deviation along the normal";
  s.unit = c.unit;
  // The plot's reference radius is the mean half axis: half axes 3 and 1 give 2.
  s.radius = (a_ + b_) / 2;
  s.least = PlotLeast(c);
  plot.axisNames[0] = c.AxisName(c.axes[0]);
  plot.axisNames[1] = c.AxisName(c.axes[1]);
  // Only the raw points are plotted, as Measure measures no other file.
  for (const auto& [angle, d] : Deviations(c.raw.points)) plot.raw.push_back({angle, d});
  s.notes << QString("nominal ellipse: centre %1 %2 %3 %4 %5, half axes %6 and %7 %5, turned %8 deg; positive outside")
                 .arg(c.AxisName(c.axes[0]), c.Len(centre_[c.axes[0]]), c.AxisName(c.axes[1]), c.Len(centre_[c.axes[1]]),
                      c.unit, c.Len(a_), c.Len(b_))
                 .arg(rotationDeg_);
  s.notes << QString("deviation from %1 to %2 %3, largest %4 %3 (%5 points)")
                 .arg(c.Len(raw_.least, 1), c.Len(raw_.most, 1), c.unit, c.Len(raw_.largest, 1))
                 .arg(raw_.points);
  return WritePolarPlot(path, plot);
}

std::unique_ptr<FeatureReport> MakeEllipseReport() { return std::make_unique<EllipseReport>(); }

}  // namespace apps
