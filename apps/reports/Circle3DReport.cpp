/*
 * Reports a circle measured in 3D. The instruction is parsed into its nominal values, and the raw
 * and filtered point files are each fitted with a plane and then a least-squares circle about that
 * plane's axis. Measure must run first: it stores the context, the nominal axis and the fits that
 * ResultLines, Json and WritePlot read back. The plot projects the points into the raw circle's
 * plane and passes their angles and radial deviations to WritePolarPlot.
 */
#include "apps/reports/Circle3DReport.h"

#include <cmath>
#include <string>

#include "apps/plots/PolarPlot.h"
#include "apps/reports/FittedFeature.h"
#include "scan/instructions/Circle3DInstruction.h"
#include "support/TextRules.h"

namespace apps {

namespace {

// The circle-in-3D instruction as the report describes it.
struct Circle3DRequest {
  // Stays false until the instruction parses; until then the other fields keep these defaults.
  bool valid = false;
  bool inner = true;
  QString pacing;
  double step = 0;
  Fits::Vec3 centre = Fits::Vec3::Zero();
  Fits::Vec3 axis = Fits::Vec3::UnitZ();
  double diameter = 0;
  double sweepDeg = 360;
  bool directionPoint = false;
  QString options;  // "UND 15", "SIG P2" ...
};

// The instruction as the scan reads it, through its unit: one the scan
// refuses describes nothing, and only the option pairs it takes are named.
Circle3DRequest ReadInstruction(const QString& instruction) {
  Circle3DRequest r;
  const auto parsed = instructions::ReadCircle3DInstruction(instruction.toStdString());
  // An instruction the parser refuses leaves valid false, and callers then describe no nominal.
  if (!parsed) return r;
  // A negative sense reads as inner: a bore, otherwise a boss.
  r.inner = parsed->sense < 0;
  r.pacing = QString::fromStdString(parsed->pacing);
  r.step = parsed->pacingValue;
  r.centre = Fits::Vec3(parsed->centre[0], parsed->centre[1], parsed->centre[2]);
  r.axis = Fits::Vec3(parsed->axis[0], parsed->axis[1], parsed->axis[2]);
  r.diameter = 2 * parsed->radius;
  r.sweepDeg = parsed->sweep;
  r.directionPoint = parsed->hasPoint;
  QStringList options;
  for (const auto& [keyword, value] : parsed->pairsRead)
    options << QString::fromStdString(keyword).trimmed() + " " + QString::fromStdString(value).trimmed();
  r.options = options.join(", ");
  r.valid = true;
  return r;
}

// Two directions square to the axis and to each other: the circle's plane.
void PlaneAxes(const Fits::Vec3& axis, Fits::Vec3& u, Fits::Vec3& v) {
  const Eigen::Matrix3d m = Fits::AxisFrameOf(axis);
  // u is the frame's first column and v its second; the plot's angles run from u towards v.
  u = m.col(0);
  v = m.col(1);
}

}  // namespace

QString Circle3DReport::Description(const ReportContext& c) const {
  const Circle3DRequest r = ReadInstruction(c.instruction);
  // No description unless the pacing is PA, described as a step in degrees, or PS, a step in the
  // unit.
  if (!r.valid || (r.pacing != "PA" && r.pacing != "PS")) return {};
  return QString("%1 of diameter %2 %3 at X %4 Y %5 Z %6 about the axis %7, %8, %9%10")
      .arg(r.inner ? "bore" : "boss", c.Len(r.diameter), c.unit, c.Len(r.centre.x()), c.Len(r.centre.y()),
           c.Len(r.centre.z()), QString("(%1, %2, %3)").arg(r.axis.x()).arg(r.axis.y()).arg(r.axis.z()))
      .arg(r.sweepDeg >= 360 ? QString("full circle")
                             : QString("%1 deg arc %2")
                                   .arg(r.sweepDeg)
                                   .arg(r.directionPoint ? "about the direction point" : "from the frame's first axis"))
      .arg(r.pacing == "PA" ? QString("every %1 deg").arg(std::abs(r.step))
                            : QString("every %1 %2").arg(std::abs(r.step)).arg(c.unit))
      .arg(r.options.isEmpty() ? QString() : ", " + r.options);
}

Circle3DReport::Measured Circle3DReport::MeasureFile(const std::vector<Point3>& points) const {
  Measured m;
  m.points = points.size();
  const std::vector<Fits::Vec3> v = ToVectors(points);
  // The axis from the points themselves: the normal of their plane, turned
  // the way the instruction's axis points.
  m.plane = Fits::FitPlane(v, nominalAxis_);
  Fits::Vec3 axis = m.plane.ok ? m.plane.axis : nominalAxis_;
  // The axis is turned to agree with the nominal one and written back into the plane even after a
  // failed plane fit. The lines and JSON therefore show the axis the circle was fitted about.
  if (axis.dot(nominalAxis_) < 0) axis = -axis;
  m.plane.axis = axis;
  m.fit = Fits::FitCircleAboutAxis(v, axis);
  return m;
}

void Circle3DReport::Measure(const ReportContext& c) {
  context_ = c;
  const Circle3DRequest r = ReadInstruction(c.instruction);
  // A missing or zero axis in the instruction leaves nominalAxis_ as it was.
  if (r.valid && r.axis.norm() > 0) nominalAxis_ = r.axis.normalized();
  measured_ = c.HaveRaw();
  if (!measured_) return;
  raw_ = MeasureFile(c.raw.points);
  if (c.HaveFiltered()) filtered_ = MeasureFile(c.filtered.points);
  // The scene lookup needs a fitted centre, so it runs only when the raw fit succeeds.
  if (raw_.fit.ok) scene_ = NearestSceneFeature(c, raw_.fit.centre, {sim::Feature::Kind::Circle});
}

QString Circle3DReport::Line(const char* what, const Measured& m) const {
  const ReportContext& c = context_;
  if (!m.fit.ok) return FitErrorLine(what, kCircleFit, m.points, m.fit);
  const Fits::Vec3& a = m.plane.axis;
  // The label is left-aligned in 8 characters, so the columns of the raw and filtered lines line
  // up.
  return QString("%1 centre X %2 Y %3 Z %4   axis %5 %6 %7   diameter %8   roundness %9")
      .arg(what, -8)
      .arg(c.Len(m.fit.centre.x()), c.Len(m.fit.centre.y()), c.Len(m.fit.centre.z()), plot::Fixed(a.x(), 6),
           plot::Fixed(a.y(), 6), plot::Fixed(a.z(), 6), c.Len(2 * m.fit.radius), c.FormFigure(m.fit.Form()));
}

QStringList Circle3DReport::ResultLines() const {
  if (!measured_) return {};
  const ReportContext& c = context_;
  QStringList lines;
  lines << QString("least-squares circle in its own plane (%1):").arg(c.unit);
  lines << Line("raw", raw_);
  if (filtered_) lines << Line("filtered", *filtered_);
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    // Scene lengths are divided by unitLength to be in the report's unit; the axis, a direction,
    // is not.
    const double unit = c.unitLength;
    lines << QString("scene    %1: centre X %2 Y %3 Z %4   axis %5 %6 %7   diameter %8   %9, noise %10")
                 .arg(f.name, c.Len(f.centre.x() / unit), c.Len(f.centre.y() / unit), c.Len(f.centre.z() / unit),
                      plot::Fixed(f.axis.x(), 6), plot::Fixed(f.axis.y(), 6), plot::Fixed(f.axis.z(), 6), c.Len(2 * f.radius / unit), SceneFormText(c, f))
                 .arg(c.Len(f.noise / unit, 1));
  }
  return lines;
}

QJsonObject Circle3DReport::JsonOf(const Measured& m) const {
  QJsonObject o = RoundFitJson(context_, kCircleFit, m.points, m.fit, "roundness");
  if (!m.fit.ok) return o;
  o["axis"] = JsonDirection(m.plane.axis);
  // Flatness comes only from a plane fit that succeeded. The axis is written even when it fell
  // back to the nominal one.
  if (m.plane.ok) o["flatness"] = JsonLength(m.plane.Form(), context_.unit);
  return o;
}

QJsonObject Circle3DReport::Json() const {
  const ReportContext& c = context_;
  QJsonObject o{{"kind", "circle3d"}};
  const Circle3DRequest r = ReadInstruction(c.instruction);
  if (r.valid) {
    // The axis is the normalized one Measure stored, not the instruction's own triple.
    QJsonObject nominal{{"side", r.inner ? "INT" : "EXT"},     {"centre", JsonPoint(r.centre, c.unit)},
                        {"axis", JsonDirection(nominalAxis_)}, {"diameter", JsonLength(r.diameter, c.unit)},
                        {"sweep", JsonAngle(r.sweepDeg)},      {"pacing", r.pacing}};
    // The step is an angle for PA and a length for PS; any other pacing gives no step.
    if (r.pacing == "PA") nominal["step"] = JsonAngle(r.step);
    if (r.pacing == "PS") nominal["step"] = JsonLength(r.step, c.unit);
    if (!r.options.isEmpty()) nominal["options"] = r.options;
    o["nominal"] = nominal;
  }
  // Points were measured whenever the scan left any.
  if (!AddMeasuredJson(o, measured_, true, raw_, filtered_, [this](const Measured& m) { return JsonOf(m); })) {
    // With nothing measured there is no scene block either.
    return o;
  }
  if (scene_ != nullptr) {
    QJsonObject scene = SceneRoundJson(c, *scene_);
    scene["axis"] = JsonDirection(scene_->axis);
    o["scene"] = scene;
  }
  return o;
}

QString Circle3DReport::WritePlot(const QString& path) const {
  if (!measured_ || !raw_.fit.ok) return "no polar plot: the scan left no circle to plot";
  const ReportContext& c = context_;
  // Angles and deviations in the circle's own plane, about its fitted centre.
  Fits::Vec3 u, v;
  PlaneAxes(raw_.plane.axis, u, v);
  const auto polar = [&](const std::vector<Point3>& points) {
    std::vector<PolarSample> samples;
    samples.reserve(points.size());
    for (const Point3& p : points) {
      // The offset from the raw circle's fitted centre; projecting onto u and v drops its part
      // along the axis.
      const Fits::Vec3 w = Fits::Vec3(p[0], p[1], p[2]) - raw_.fit.centre;
      const double x = w.dot(u), y = w.dot(v);
      // The angle runs from u towards v in (-π, π]. The deviation is the in-plane distance minus
      // the fitted radius. Example: a point 10.002 from the centre of a circle of radius 10 gives
      // +0.002.
      samples.push_back({std::atan2(y, x), std::hypot(x, y) - raw_.fit.radius});
    }
    return samples;
  };
  const Circle3DRequest r = ReadInstruction(c.instruction);
  PolarPlotData plot;
  PolarStyle& s = plot.style;
  s.title = QString("Roundness of the %1 in its own plane, least-squares circle").arg(r.inner ? "bore" : "boss");
  s.run = RunText(c);
  s.unit = c.unit;
  s.radius = raw_.fit.radius;
  s.least = PlotLeast(c);
  s.filteredName = SecondCurveName(r.options);
  plot.axisNames[0] = "u";
  plot.axisNames[1] = "v";
  plot.raw = polar(c.raw.points);
  // Filtered points are taken about the raw fit too, so both curves share one reference.
  if (filtered_) plot.filtered = polar(c.filtered.points);
  // Rejected points are copied from the raw samples by index, so each index must be below the raw
  // point count.
  for (std::size_t i : RemovedPointIndices(c)) plot.rejected.push_back(plot.raw[i]);
  s.notes << QString("the circle's plane: axis %1, u along %2")
                 .arg(DirectionText(raw_.plane.axis, ", "), DirectionText(u, ", "));
  s.notes << QString("least-squares circle of the raw points: centre X %1 Y %2 Z %3 %4; diameter %5 %4")
                 .arg(c.Len(raw_.fit.centre.x()), c.Len(raw_.fit.centre.y()), c.Len(raw_.fit.centre.z()), c.unit,
                      c.Len(2 * raw_.fit.radius));
  QString form = QString("roundness raw %1 %2 (%3 points)").arg(c.Len(raw_.fit.Form(), 1), c.unit).arg(raw_.points);
  if (filtered_ && filtered_->fit.ok)
    form += QString(", %1 %2 %3 (%4 points)")
                .arg(s.filteredName.section(',', 0, 0), c.Len(filtered_->fit.Form(), 1), c.unit)
                .arg(filtered_->points);
  s.notes << form;
  if (!plot.rejected.empty()) s.notes << QString("%1 points rejected as outliers, marked").arg(plot.rejected.size());
  return WritePolarPlot(path, plot);
}

std::unique_ptr<FeatureReport> MakeCircle3DReport() { return std::make_unique<Circle3DReport>(); }

}  // namespace apps
