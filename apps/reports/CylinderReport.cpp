/*
 * Supplies the cylinder-specific parts of a level scan report: a least-squares cylinder fit, its
 * diameter and cylindricity, and the scene cylinder's diameter and length in the report's unit.
 */
#include "apps/reports/CylinderReport.h"

namespace apps {

QString CylinderReport::Shape(const LevelRequest& r, const ReportContext& c) const {
  return QString("%1 of diameter %2 %3").arg(r.inner ? "bore" : "shaft", Len(c, r.diameter0), c.unit);
}

Fits::FitResult CylinderReport::Fit(const std::vector<Fits::Vec3>& points, const Fits::Vec3& axisGuess) const {
  return Fits::FitCylinder(points, axisGuess);
}

QString CylinderReport::Figures(const Measured& m) const {
  const ReportContext& c = context_;
  // The fit gives a radius, so the diameter is twice it; the form figure is reported as
  // cylindricity.
  return QString("diameter %1   cylindricity %2").arg(Len(2 * m.fit.radius), c.FormFigure(m.fit.Form()));
}

void CylinderReport::AddFigures(const Measured& m, QJsonObject& o) const {
  o["diameter"] = JsonLength(2 * m.fit.radius, context_.unit);
  o["cylindricity"] = JsonLength(m.fit.Form(), context_.unit);
}

QString CylinderReport::SceneFigures(const sim::Feature& f) const {
  const ReportContext& c = context_;
  return QString("diameter %1   length %2").arg(Len(2 * f.radius / c.unitLength), Len(f.length / c.unitLength));
}

void CylinderReport::AddSceneFigures(const sim::Feature& f, QJsonObject& o) const {
  // The JSON carries only the scene diameter, while the text line also shows the length.
  o["diameter"] = JsonLength(2 * f.radius / context_.unitLength, context_.unit);
}

std::unique_ptr<FeatureReport> MakeCylinderReport() { return std::make_unique<CylinderReport>(); }

}  // namespace apps
