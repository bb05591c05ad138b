// The report of a cylinder scan (ScanCylinder): the least-squares cylinder of
// the raw and of the filtered points (axis, diameter, cylindricity), each
// level's circle and roundness, next to the scene's cylinder, and the
// stacked polar plot of the levels.
#pragma once

#include "apps/reports/LevelScanReport.h"

namespace apps {

class CylinderReport : public LevelScanReport {
 public:
  CylinderReport() : LevelScanReport(false) {}

 protected:
  QString Kind() const override { return "cylinder"; }
  QString Shape(const LevelRequest& r, const ReportContext& c) const override;
  Fits::FitResult Fit(const std::vector<Fits::Vec3>& points, const Fits::Vec3& axisGuess) const override;
  QString Figures(const Measured& m) const override;
  void AddFigures(const Measured& m, QJsonObject& o) const override;
  QString SceneFigures(const sim::Feature& f) const override;
  void AddSceneFigures(const sim::Feature& f, QJsonObject& o) const override;
};

}  // namespace apps
