// The report of a cone scan (ScanCone): the least-squares cone of the raw and
// of the filtered points (axis, the diameters at the first and the last
// level, the half angle, the form), each level's circle and roundness, next
// to the scene's cone, and the stacked polar plot of the levels.
#pragma once

#include "apps/reports/LevelScanReport.h"

namespace apps {

class ConeReport : public LevelScanReport {
 public:
  ConeReport() : LevelScanReport(true) {}

 protected:
  QString Kind() const override { return "cone"; }
  QString Shape(const LevelRequest& r, const ReportContext& c) const override;
  Fits::FitResult Fit(const std::vector<Fits::Vec3>& points, const Fits::Vec3& axisGuess) const override;
  QString Figures(const Measured& m) const override;
  void AddFigures(const Measured& m, QJsonObject& o) const override;
  QString SceneFigures(const sim::Feature& f) const override;
  void AddSceneFigures(const sim::Feature& f, QJsonObject& o) const override;

 private:
  QString Angle(double degrees) const;
};

}  // namespace apps
