/*
 * Reports a line scan. Measure reads the instruction into a Nominal and fits a line to the raw
 * points, and to the filtered points when they exist. It measures each file's spread across its
 * fitted line, towards the probing side in the working plane, and looks up the scene's flat face
 * under the raw line's centre. Measure must run first, since ResultLines, Json and WritePlot only
 * read what it stored. Description reads the instruction on its own.
 */
#include "apps/reports/LineReport.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>

#include "apps/plots/PlotDrawing.h"
#include "scan/instructions/LineInstruction.h"

namespace apps {

namespace {

// The scene's flat face that the line's centre lies nearest to, among the
// faces whose extent holds it.
const sim::Feature* FaceUnder(const sim::SimConfig& scene, const Fits::Vec3& point, double unit) {
  // The point is in the run's unit and is scaled by unit into the scene's lengths, so heights and
  // extents compare in scene units; nullptr comes back when no flat face reaches the point.
  const sim::Feature* best = nullptr;
  double bestHeight = 0;
  for (const sim::Feature& f : scene.features) {
    if (f.kind != sim::Feature::Kind::Plane) continue;
    const Fits::Vec3 offset = point * unit - f.centre;
    const double height = std::fabs(f.axis.dot(offset));
    // A square face of half-side radius reaches its corners at radius·√2 (10 gives 14.14), while a
    // round face reaches only its radius.
    const double reach = f.round ? f.radius : f.radius * std::numbers::sqrt2;
    // The in-plane distance from the face centre may pass the reach by one scene unit; a face
    // farther out is skipped however close its plane lies.
    if ((offset - f.axis.dot(offset) * f.axis).norm() > reach + 1) continue;
    // The strict less-than keeps the earlier face when two lie at the same height.
    if (best == nullptr || height < bestHeight) {
      best = &f;
      bestHeight = height;
    }
  }
  return best;
}

}  // namespace

std::optional<LineReport::Nominal> LineReport::ReadInstruction(const QString& instruction) {
  // The instruction as the scan reads it, through its unit.
  const auto parsed = instructions::ReadLineInstruction(instruction.toStdString());
  // An instruction the scan's reader rejects gives no Nominal, and Description, Measure and Json
  // then treat the line as absent.
  if (!parsed) return std::nullopt;
  Nominal n;
  n.pacing = QString::fromStdString(parsed->pacing);
  n.increment = parsed->increment;
  n.start = Fits::Vec3(parsed->start[0], parsed->start[1], parsed->start[2]);
  n.end = Fits::Vec3(parsed->end[0], parsed->end[1], parsed->end[2]);
  n.sideName = QString::fromStdString(parsed->side);
  n.side = Fits::Vec3(parsed->sideDirection[0], parsed->sideDirection[1], parsed->sideDirection[2]);
  if (parsed->filter) {
    try {
      // CutoffWavelength can throw; cutoff otherwise stays 0, which every reader of it takes to
      // mean no filter.
      n.cutoff = parsed->CutoffWavelength();
    } catch (const std::exception&) {
      n.cutoff = 0;  // the scan refuses the filter; the points are reported as scanned
    }
  }
  return n;
}

QString LineReport::Description(const ReportContext& c) const {
  const std::optional<Nominal> n = ReadInstruction(c.instruction);
  if (!n) return {};
  const double length = (n->end - n->start).norm();
  // The nine-argument arg fills %1 to %9, where %8 (the unit) appears twice; the next two arg
  // calls then fill the lowest remaining markers, %10 and %11.
  QString text = QString("line from X %1 Y %2 Z %3 to X %4 Y %5 Z %6, %7 %8 long, probed from %9, a point every %10 %8 %11")
                     .arg(c.Len(n->start.x()), c.Len(n->start.y()), c.Len(n->start.z()), c.Len(n->end.x()),
                          c.Len(n->end.y()), c.Len(n->end.z()), c.Len(length), c.unit, n->sideName)
                     .arg(std::fabs(n->increment))
                     .arg(n->pacing == "PS" ? QString("along the path") : "along " + n->pacing.mid(1));
  if (n->cutoff != 0) text += QString(", filtered below waves of %1 %2").arg(n->cutoff).arg(c.unit);
  return text;
}

LineReport::Measured LineReport::MeasureFile(const std::vector<Point3>& points) const {
  Measured m;
  m.fit = Fits::FitLine(ToVectors(points));
  // A failed fit returns with across, length, straightness and sigma left at 0, and Line and
  // JsonOf then report only the error.
  if (!m.fit.ok) return m;
  const Fits::Vec3 u = m.fit.axis;
  // Across the line towards the free side; a side along the line leaves the
  // direction square to the line in the working plane.
  Fits::Vec3 across = nominal_->side - nominal_->side.dot(u) * u;
  // The side direction has its component along the line removed; when nothing is left, the working
  // plane's normal (axes[2]) crossed with the line gives the direction across.
  if (across.norm() < 1e-9) {
    Fits::Vec3 normal = Fits::Vec3::Zero();
    normal[context_.axes[2]] = 1;
    across = normal.cross(u);
  }
  // Both attempts fail only when the line runs along the side direction and along the working
  // plane's normal, so no direction across is left.
  if (across.norm() < 1e-9) {
    m.fit.ok = false;
    m.fit.error = "the line runs along the side it was probed from";
    return m;
  }
  m.across = across.normalized();
  double lo = 0, hi = 0, dmin = 0, dmax = 0, sum = 0, squares = 0;
  bool first = true;
  for (const Point3& p : points) {
    const Fits::Vec3 offset = Fits::Vec3(p[0], p[1], p[2]) - m.fit.centre;
    // t places each point along the line and d gives its signed deviation across it, both measured
    // from the fitted centre.
    const double t = u.dot(offset), d = m.across.dot(offset);
    lo = first ? t : std::min(lo, t), hi = first ? t : std::max(hi, t);
    dmin = first ? d : std::min(dmin, d), dmax = first ? d : std::max(dmax, d);
    first = false;
    sum += d;
    squares += d * d;
  }
  const double n = double(points.size()), mean = sum / n;
  m.length = hi - lo;
  m.straightness = dmax - dmin;
  // Sigma is the population spread sqrt(mean(d²) - mean²), and max(0, ...) keeps rounding from
  // taking a square root of a negative. For d = -0.002, 0.001, 0.001: straightness 0.003, mean 0,
  // sigma sqrt(2e-6) ≈ 0.00141.
  m.sigma = std::sqrt(std::max(0.0, squares / n - mean * mean));
  return m;
}

// Each sample is (along, across) about m's centre, axis and across direction, so m needs a
// successful fit, or across is zero and every deviation reads 0.
std::vector<ProfileSample> LineReport::Profile(const std::vector<Point3>& points, const Measured& m) {
  std::vector<ProfileSample> out;
  out.reserve(points.size());
  for (const Point3& p : points) {
    const Fits::Vec3 offset = Fits::Vec3(p[0], p[1], p[2]) - m.fit.centre;
    out.push_back({m.fit.axis.dot(offset), m.across.dot(offset)});
  }
  return out;
}

void LineReport::Measure(const ReportContext& c) {
  context_ = c;
  nominal_ = ReadInstruction(c.instruction);
  // raw_ is stored even when the fit fails, so ResultLines and Json report that failure instead of
  // a missing scan.
  if (!nominal_ || !c.HaveRaw()) return;
  raw_ = MeasureFile(c.raw.points);
  if (c.HaveFiltered()) filtered_ = MeasureFile(c.filtered.points);
  // The scene face is looked up only around a fitted raw line, so a failed raw fit leaves no scene
  // comparison.
  if (raw_->fit.ok) scene_ = FaceUnder(c.scene, raw_->fit.centre, c.unitLength);
}

QString LineReport::Line(const char* what, const Measured& m) const {
  const ReportContext& c = context_;
  // The negative field width left-aligns the label in eight characters, keeping the columns of raw
  // and filtered lines aligned.
  if (!m.fit.ok) return QString("%1 no line: %2").arg(what, -8).arg(QString::fromStdString(m.fit.error));
  const Fits::Vec3& p = m.fit.centre;
  const Fits::Vec3& u = m.fit.axis;
  // Straightness and sigma are shown only when the scene is online; otherwise the line says they
  // were not measured.
  const QString form = c.scene.online ? QString("straightness %1   sigma %2 %3")
                                                .arg(c.Len(m.straightness, 1), c.Len(m.sigma, 1), c.unit)
                                          : QString("straightness not measured");
  return QString("%1 %2 points   centre X %3 Y %4 Z %5   direction %6 %7 %8   length %9   %10")
      .arg(what, -8)
      .arg(m.fit.count)
      .arg(c.Len(p.x()), c.Len(p.y()), c.Len(p.z()))
      .arg(plot::Fixed(u.x(), 6), plot::Fixed(u.y(), 6), plot::Fixed(u.z(), 6))
      .arg(c.Len(m.length), form);
}

QStringList LineReport::ResultLines() const {
  if (!raw_) return {};
  const ReportContext& c = context_;
  QStringList lines;
  lines << QString("least-squares lines; straightness across them in the %1 plane (%2):").arg(c.PlaneName(), c.unit);
  lines << Line("raw", *raw_);
  if (filtered_) lines << Line("filtered", *filtered_);
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const double unit = c.unitLength;
    // Signed distance of the raw line's centre from the face along its normal, worked out in scene
    // units and divided back into the run's unit.
    const double offset = f.axis.dot(raw_->fit.centre * unit - f.centre) / unit;
    // The angle between the line and the face is asin of |normal·direction|; min(1, ...) keeps
    // asin in its domain. A dot product of 0.0017 gives about 0.0974 deg.
    const double tilt = std::asin(std::min(1.0, std::fabs(f.axis.dot(raw_->fit.axis)))) * 180 / std::numbers::pi;
    lines << QString("scene    %1: the raw line lies %2 off the face, tilted %3 deg to it; %4 waves of %5, noise %6")
                 .arg(f.name, c.Len(offset, 1))
                 .arg(tilt, 0, 'f', 4)
                 .arg(f.lobes)
                 .arg(c.Len(f.lobeAmplitude / unit, 1), c.Len(f.noise / unit, 1));
  }
  return lines;
}

QJsonObject LineReport::JsonOf(const Measured& m) const {
  const QString& u = context_.unit;
  // A failed fit yields only the point count and the error text.
  if (!m.fit.ok) return QJsonObject{{"points", qint64(m.fit.count)}, {"error", QString::fromStdString(m.fit.error)}};
  return QJsonObject{{"points", qint64(m.fit.count)},
                     {"centre", JsonPoint(m.fit.centre, u)},
                     {"direction", JsonDirection(m.fit.axis)},
                     {"across", JsonDirection(m.across)},
                     {"length", JsonLength(m.length, u)},
                     {"straightness", JsonLength(m.straightness, u)},
                     {"sigma", JsonLength(m.sigma, u)},
                     {"largestDistance", JsonLength(m.fit.maxResidual, u)}};
}

QJsonObject LineReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", "line"}, {"workingPlane", c.PlaneName()}};
  // The nominal part is written whenever the instruction reads, even when the scan left no points.
  if (nominal_) {
    QJsonObject n{{"start", JsonPoint(nominal_->start, c.unit)},
                  {"end", JsonPoint(nominal_->end, c.unit)},
                  {"side", nominal_->sideName},
                  {"pacing", nominal_->pacing},
                  {"increment", JsonLength(std::fabs(nominal_->increment), c.unit)}};
    if (nominal_->cutoff != 0) n["cutoffWavelength"] = JsonLength(nominal_->cutoff, c.unit);
    o["nominal"] = n;
  }
  if (!raw_) {
    // The error tells an unreadable instruction apart from a readable one whose scan left no
    // points.
    o["error"] = nominal_ ? "the scan left no points" : "the instruction has no line";
    return o;
  }
  o["raw"] = JsonOf(*raw_);
  if (filtered_) o["filtered"] = JsonOf(*filtered_);
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const double unit = c.unitLength;
    o["scene"] = QJsonObject{{"name", f.name},
                             {"point", JsonPoint(f.centre / unit, c.unit)},
                             {"normal", JsonDirection(f.axis)},
                             {"offset", JsonLength(f.axis.dot(raw_->fit.centre * unit - f.centre) / unit, c.unit)},
                             {"waves", f.lobes},
                             {"waveAmplitude", JsonLength(f.lobeAmplitude / unit, c.unit)},
                             {"noise", JsonLength(f.noise / unit, c.unit)}};
  }
  return o;
}

QString LineReport::WritePlot(const QString& path) const {
  if (!raw_ || !raw_->fit.ok) return "no profile plot: the scan left no line";
  const ReportContext& c = context_;
  ProfilePlotData plot;
  plot.title = QString("Straightness of the line in the %1 plane, least-squares line").arg(c.PlaneName());
  plot.run = QString("%1  %2").arg(c.className, c.instruction);
  plot.unit = c.unit;
  // The finest plot step is one unit of the last displayed decimal but one: 4 decimals give 0.001.
  plot.least = std::pow(10.0, -(c.decimals - 1));
  if (nominal_ && nominal_->cutoff != 0)
    plot.filteredName = QString("filtered, RWC %1 %2").arg(nominal_->cutoff).arg(c.unit);
  // Both profiles across the raw points' line, so that they lie over each other.
  plot.raw = Profile(c.raw.points, *raw_);
  if (filtered_ && filtered_->fit.ok) plot.filtered = Profile(c.filtered.points, *raw_);
  plot.notes << QString("least-squares line of the raw points: centre X %1 Y %2 Z %3 %4, direction %5")
                    .arg(c.Len(raw_->fit.centre.x()), c.Len(raw_->fit.centre.y()), c.Len(raw_->fit.centre.z()), c.unit,
                         DirectionText(raw_->fit.axis));
  plot.notes << QString("raw: straightness %1 %2 over %3 %2 (%4 points)")
                    .arg(c.Len(raw_->straightness, 1), c.unit, c.Len(raw_->length))
                    .arg(raw_->fit.count);
  if (filtered_ && filtered_->fit.ok)
    plot.notes << QString("filtered: straightness %1 %2").arg(c.Len(filtered_->straightness, 1), c.unit);
  return WriteProfilePlot(path, plot);
}

// Creates the line report behind the FeatureReport interface.
std::unique_ptr<FeatureReport> MakeLineReport() { return std::make_unique<LineReport>(); }

}  // namespace apps
