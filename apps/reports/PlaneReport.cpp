/*
 * Builds the report of a plane or circular-plane scan; circular_ selects how the instruction text
 * is read. ReadFlatInstruction parses the instruction into a FlatRequest each time Description or
 * Json needs it. Measure stores the context and fits a plane to the raw points. It seeds the fit
 * with the instruction's normal and looks up the nearest scene plane. ResultLines, Json and
 * WritePlot only read what Measure stored, so Measure must run first. SceneAngle and SceneDistance
 * dereference scene_ and are called only when it is set, which Measure does only after a
 * successful fit.
 */
#include "apps/reports/PlaneReport.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "apps/reports/FittedFeature.h"
#include "apps/plots/PlaneMap.h"
#include "geometry/ScanMath.h"
#include "scan/instructions/CircPlaneInstruction.h"
#include "scan/instructions/PlaneInstruction.h"

namespace apps {

namespace {

using ScanMath::kDegToRad;

// The instruction of either scan, as far as the report describes it.
struct FlatRequest {
  // Normal, step and count are filled in both branches. The other fields are filled only by the
  // branch their comments name.
  bool circular = false;
  QString pacing;  // "PS", or for rings "PA" / "PS"
  double step = 0;
  long count = 0;  // lines or rings
  Fits::Vec3 start = Fits::Vec3::Zero();   // plane: start of the first line; rings: the centre
  Fits::Vec3 normal = Fits::Vec3::UnitZ();  // unit
  Fits::Vec3 end = Fits::Vec3::Zero();     // plane: end of the first line
  double width = 0;                         // plane: across the lines
  double startDiameter = 0, endDiameter = 0;  // rings
};

using Fits::AsVec3;

// The instruction as the scan reads it, through the kind's unit.
std::optional<FlatRequest> ReadFlatInstruction(const QString& instruction, bool circular) {
  const std::string text = instruction.toStdString();
  FlatRequest r;
  r.circular = circular;
  if (circular) {
    const auto p = instructions::ReadCircPlaneInstruction(text);
    if (!p) return std::nullopt;
    r.pacing = QString::fromStdString(p->pacing);
    r.step = p->pacingValue;
    r.count = p->rings;
    r.start = AsVec3(p->centre);
    r.normal = AsVec3(p->axis);
    // The instruction gives radii; the report shows diameters.
    r.endDiameter = 2 * p->endRadius;
    r.startDiameter = 2 * p->startRadius;
    if (r.normal.norm() == 0) return std::nullopt;
  } else {
    const auto p = instructions::ReadPlaneInstruction(text);
    if (!p) return std::nullopt;
    r.pacing = QString::fromStdString(p->pacing);
    r.step = p->spacing;
    r.count = p->lines;
    r.start = AsVec3(p->start);
    r.normal = AsVec3(p->normal);
    r.end = AsVec3(p->end);
    // k is perpendicular to both the first line and the normal, so it points across the lines.
    // Example: start (0,0,0), end (10,0,0), normal Z gives k = (0,−10,0). A side point at (0,5,0)
    // then gives width |−5| = 5.
    const Fits::Vec3 k = (r.end - r.start).cross(r.normal);
    r.width = std::fabs(k.normalized().dot(AsVec3(p->side) - r.start));
  }
  // Both branches leave a unit normal here, which Direction and the fit seed rely on.
  r.normal.normalize();
  return r;
}

QString Direction(const Fits::Vec3& d) { return DirectionText(d); }

}  // namespace

QString PlaneReport::Description(const ReportContext& c) const {
  const std::optional<FlatRequest> r = ReadFlatInstruction(c.instruction, circular_);
  // An unreadable instruction gives an empty description.
  if (!r) return {};
  const auto at = [&](const Fits::Vec3& p) {
    return QString("X %1 Y %2 Z %3").arg(c.Len(p.x()), c.Len(p.y()), c.Len(p.z()));
  };
  // The step's sign is dropped. Only "PA" pacing is an angle; every other pacing is a length in
  // the report unit.
  const QString every = r->pacing == "PA" ? QString("a point every %1 deg").arg(std::fabs(r->step))
                                          : QString("a point every %1 %2").arg(std::fabs(r->step)).arg(c.unit);
  if (circular_) {
    return QString("round face at %1, normal %2: %3 ring%4 of diameter %5 to %6 %7, %8")
        .arg(at(r->start), Direction(r->normal))
        .arg(r->count)
        .arg(r->count == 1 ? "" : "s")
        .arg(c.Len(r->startDiameter), c.Len(r->endDiameter), c.unit, every);
  }
  return QString("face with normal %1: %2 lines to and fro, the first from %3 to %4, across %5 %6, %7")
      .arg(Direction(r->normal))
      .arg(r->count)
      .arg(at(r->start), at(r->end), c.Len(r->width), c.unit, every);
}

// Stores the context even when there are no points, so Json can still describe the nominal.
void PlaneReport::Measure(const ReportContext& c) {
  context_ = c;
  measured_ = c.HaveRaw();
  if (!measured_) return;
  points_ = c.raw.points.size();
  const std::optional<FlatRequest> r = ReadFlatInstruction(c.instruction, circular_);
  // If the instruction cannot be read, unit Z seeds the fit instead of the instruction normal.
  fit_ = Fits::FitPlane(ToVectors(c.raw.points), r ? r->normal : Fits::Vec3::UnitZ());
  // Only Plane-kind scene features are searched, around the fitted point.
  if (fit_.ok) scene_ = NearestSceneFeature(c, fit_.centre, {sim::Feature::Kind::Plane});
}

double PlaneReport::SceneAngle() const {
  // The clamp keeps acos defined when rounding pushes the dot product just past ±1. Identical
  // normals give 0°; opposite normals give 180°, not 0°.
  const double cosine = std::clamp(fit_.axis.dot(scene_->axis), -1.0, 1.0);
  return std::acos(cosine) / kDegToRad;
}

double PlaneReport::SceneDistance() const {
  // Scene coordinates are divided by unitLength to reach the report's unit. The result is signed,
  // positive on the side the scene normal points to.
  return scene_->axis.dot(fit_.centre - scene_->centre / context_.unitLength);
}

QStringList PlaneReport::ResultLines() const {
  if (!measured_) return {};
  const ReportContext& c = context_;
  QStringList lines;
  lines << QString("least-squares plane (%1):").arg(c.unit);
  // When the fit failed, only the header and the error line are reported.
  if (!fit_.ok) {
    lines << FitErrorLine("raw", kPlaneFit, points_, fit_);
    return lines;
  }
  lines << QString("raw      point X %1  Y %2  Z %3   normal %4   flatness %5")
               .arg(c.Len(fit_.centre.x()), c.Len(fit_.centre.y()), c.Len(fit_.centre.z()), Direction(fit_.axis),
                    c.FormFigure(fit_.Form()));
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const double unit = c.unitLength;
    // Both shapes take their size from twice the scene radius: a diameter when round, a width when
    // square.
    const QString shape = f.round ? QString("round, diameter %1").arg(c.Len(2 * f.radius / unit))
                                  : QString("square, %1 wide").arg(c.Len(2 * f.radius / unit));
    // Waves are reported only when both the count and the amplitude are positive.
    const QString form = f.lobes > 0 && f.lobeAmplitude > 0
                             ? QString("%1 waves of %2").arg(f.lobes).arg(c.Len(f.lobeAmplitude / unit, 1))
                             : QString("no form error");
    lines << QString("scene    %1: point X %2  Y %3  Z %4   normal %5   %6, %7, noise %8")
                 .arg(f.name, c.Len(f.centre.x() / unit), c.Len(f.centre.y() / unit), c.Len(f.centre.z() / unit),
                      Direction(f.axis), shape, form, c.Len(f.noise / unit, 1));
    lines << QString("fit against the scene: normal off by %1 deg, point %2 %3 off the face")
                 .arg(SceneAngle(), 0, 'f', 4)
                 .arg(c.Len(SceneDistance(), 1), c.unit);
  }
  return lines;
}

QJsonObject PlaneReport::Json() const {
  const ReportContext& c = context_;
  // The nominal block is added whenever the instruction reads, even if the scan left no points.
  QJsonObject o{{"kind", circular_ ? "circular plane" : "plane"}};
  if (const std::optional<FlatRequest> r = ReadFlatInstruction(c.instruction, circular_)) {
    QJsonObject nominal{{"pacing", r->pacing}, {"normal", JsonDirection(r->normal)}};
    // The step is an angle only for "PA" pacing.
    nominal["step"] = r->pacing == "PA" ? JsonAngle(r->step) : JsonLength(r->step, c.unit);
    if (circular_) {
      nominal["centre"] = JsonPoint(r->start, c.unit);
      nominal["rings"] = qint64(r->count);
      nominal["startDiameter"] = JsonLength(r->startDiameter, c.unit);
      nominal["endDiameter"] = JsonLength(r->endDiameter, c.unit);
    } else {
      nominal["lines"] = qint64(r->count);
      nominal["firstLineStart"] = JsonPoint(r->start, c.unit);
      nominal["firstLineEnd"] = JsonPoint(r->end, c.unit);
      nominal["width"] = JsonLength(r->width, c.unit);
    }
    o["nominal"] = nominal;
  }
  if (!measured_) {
    o["error"] = "the scan left no points";
    return o;
  }
  QJsonObject raw{{"points", qint64(points_)}};
  if (!fit_.ok) {
    raw["error"] = FitError(kPlaneFit, points_, fit_);
  } else {
    raw["point"] = JsonPoint(fit_.centre, c.unit);
    raw["normal"] = JsonDirection(fit_.axis);
    raw["flatness"] = JsonLength(fit_.Form(), c.unit);
    raw["sigma"] = JsonLength(fit_.sigma, c.unit);
    raw["lowest"] = JsonLength(fit_.minResidual, c.unit);
    raw["highest"] = JsonLength(fit_.maxResidual, c.unit);
  }
  o["raw"] = raw;
  if (scene_ != nullptr) {
    const sim::Feature& f = *scene_;
    const double unit = c.unitLength;
    // The size key is "diameter" for round faces and "width" for square ones.
    QJsonObject scene{{"name", f.name},
                      {"point", JsonPoint(f.centre / unit, c.unit)},
                      {"normal", JsonDirection(f.axis)},
                      {"shape", f.round ? "round" : "square"},
                      {f.round ? "diameter" : "width", JsonLength(2 * f.radius / unit, c.unit)},
                      {"lobes", f.lobes},
                      {"lobeAmplitude", JsonLength(f.lobeAmplitude / unit, c.unit)},
                      {"noise", JsonLength(f.noise / unit, c.unit)}};
    scene["normalAngle"] = JsonAngle(SceneAngle());
    scene["pointDistance"] = JsonLength(SceneDistance(), c.unit);
    o["scene"] = scene;
  }
  return o;
}

QString PlaneReport::WritePlot(const QString& path) const {
  // Without points or a successful fit there is nothing to project; the message is returned as the
  // error.
  if (!measured_ || !fit_.ok) return "no deviation map: the scan left no plane to map";
  const ReportContext& c = context_;
  const Eigen::Matrix3d frame = Fits::AxisFrameOf(fit_.axis);
  // The frame's first two columns serve as the map's u and v directions in the plane.
  const Fits::Vec3 e1 = frame.col(0), e2 = frame.col(1);
  PlaneMapData map;
  map.title = QString("Flatness of the %1, least-squares plane: deviation map").arg(circular_ ? "round face" : "face");
  map.run = RunText(c);
  map.unit = c.unit;
  map.least = PlotLeast(c);
  map.axisNames[0] = "u along " + DirectionText(e1, ", ");
  map.axisNames[1] = "v along " + DirectionText(e2, ", ");
  map.samples.reserve(c.raw.points.size());
  for (const Point3& p : c.raw.points) {
    const Fits::Vec3 d = Fits::Vec3(p[0], p[1], p[2]) - fit_.centre;
    // Each point is measured from the fitted point along e1, e2 and the normal. If e1 and e2 were
    // X and Y, then with centre (0,0,5) and normal Z the point (3,4,5.02) maps to u 3, v 4,
    // deviation 0.02.
    map.samples.push_back({d.dot(e1), d.dot(e2), d.dot(fit_.axis)});
  }
  map.notes << QString("least-squares plane through X %1 Y %2 Z %3 %4, normal %5")
                   .arg(c.Len(fit_.centre.x()), c.Len(fit_.centre.y()), c.Len(fit_.centre.z()), c.unit,
                        Direction(fit_.axis));
  map.notes << QString("flatness %1 %2 (%3 points), from %4 to %5 %2; u and v from that point")
                   .arg(c.Len(fit_.Form(), 1), c.unit)
                   .arg(fit_.count)
                   .arg(c.Len(fit_.minResidual, 1), c.Len(fit_.maxResidual, 1));
  return WritePlaneMap(path, map);
}

// false builds the line-plane report, true the ring (circular-plane) one.
std::unique_ptr<FeatureReport> MakePlaneReport() { return std::make_unique<PlaneReport>(false); }
std::unique_ptr<FeatureReport> MakeCircPlaneReport() { return std::make_unique<PlaneReport>(true); }

}  // namespace apps
