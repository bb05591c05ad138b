/*
 * Supplies the cone-specific parts of a level scan report: the cone fit, the shape text, and the
 * diameters, half angle and form for fitted and scene cones. The rest of the report comes from the
 * LevelScanReport base.
 */
#include "apps/reports/ConeReport.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

#include "apps/plots/PlotDrawing.h"
#include "geometry/ScanMath.h"

namespace apps {

namespace {

// Degrees from radians, with the factor the scans use.
using ScanMath::kDegToRad;

// The half angle of a cone whose radius changes by slope per unit of length.
double HalfAngle(double slope) { return std::atan(std::fabs(slope)) / kDegToRad; }

}  // namespace

QString ConeReport::Shape(const LevelRequest& r, const ReportContext& c) const {
  return QString("%1 of diameters %2 and %3 %4")
      .arg(r.inner ? "conical hole" : "external cone", Len(c, r.diameter0), Len(c, r.diameter1),
           c.unit);
}

Fits::FitResult ConeReport::Fit(const std::vector<Fits::Vec3>& points, const Fits::Vec3& axisGuess) const {
  return Fits::FitCone(points, axisGuess);
}

QString ConeReport::Angle(double degrees) const {
  // The scene's angle decimals are clamped to 0..10 before formatting.
  return plot::Fixed(degrees, std::clamp(context_.scene.decimalsAngle, 0, 10));
}

// Diameters are read off the fit at height 0 and at the request's length. HalfAngle divides atan's
// radians by kDegToRad to get degrees and drops the sign of the slope, so a slope of 1 or -1 both
// give 45 deg.
QString ConeReport::Figures(const Measured& m) const {
  const ReportContext& c = context_;
  const double h1 = request_.length;
  return QString("diameter %1 at height %2, %3 at height %4   half angle %5 deg   form %6")
      .arg(Len(DiameterAt(m.fit, 0)), Len(0.0), Len(DiameterAt(m.fit, h1)), Len(h1), Angle(HalfAngle(m.fit.slope)),
           c.FormFigure(m.fit.Form()));
}

void ConeReport::AddFigures(const Measured& m, QJsonObject& o) const {
  const QString& u = context_.unit;
  const double h1 = request_.length;
  o["diameters"] = QJsonArray{
      QJsonObject{{"height", JsonLength(0, u)}, {"diameter", JsonLength(DiameterAt(m.fit, 0), u)}},
      QJsonObject{{"height", JsonLength(h1, u)}, {"diameter", JsonLength(DiameterAt(m.fit, h1), u)}}};
  o["halfAngle"] = JsonAngle(HalfAngle(m.fit.slope));
  o["form"] = JsonLength(m.fit.Form(), u);
}

// The scene's slope is its radius change over its length: radii 10 and 5 over a length of 5 give
// slope -1 and a 45 deg half angle. Lengths are divided by unitLength into the report unit.
QString ConeReport::SceneFigures(const sim::Feature& f) const {
  const ReportContext& c = context_;
  return QString("diameters %1 and %2 over %3   half angle %4 deg")
      .arg(Len(2 * f.radius / c.unitLength), Len(2 * f.radius2 / c.unitLength), Len(f.length / c.unitLength),
           Angle(HalfAngle((f.radius2 - f.radius) / f.length)));
}

void ConeReport::AddSceneFigures(const sim::Feature& f, QJsonObject& o) const {
  const QString& u = context_.unit;
  o["diameters"] = QJsonArray{JsonLength(2 * f.radius / context_.unitLength, u),
                              JsonLength(2 * f.radius2 / context_.unitLength, u)};
  o["halfAngle"] = JsonAngle(HalfAngle((f.radius2 - f.radius) / f.length));
}

std::unique_ptr<FeatureReport> MakeConeReport() { return std::make_unique<ConeReport>(); }

}  // namespace apps
