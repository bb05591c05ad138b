// The report of a circle-in-3D scan (ScanCircle3D): the least-squares plane
// of the points gives the circle's axis, the least-squares circle about it
// the centre, diameter and roundness, for the raw and the filtered points,
// next to the scene's nearest circle; the polar plot lies in the circle's
// own plane.
#pragma once

#include <optional>

#include "apps/reports/FeatureReport.h"

namespace apps {

class Circle3DReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "polar plot"; }
  QString WritePlot(const QString& path) const override;

 private:
  // The circle of one point file: its plane's normal, then the circle about it.
  struct Measured {
    std::size_t points = 0;
    Fits::FitResult plane;
    Fits::FitResult fit;
  };
  Measured MeasureFile(const std::vector<Point3>& points) const;
  QString Line(const char* what, const Measured& m) const;
  QJsonObject JsonOf(const Measured& m) const;

  ReportContext context_;
  Fits::Vec3 nominalAxis_ = Fits::Vec3::UnitZ();
  bool measured_ = false;  // the run left raw points
  Measured raw_;
  std::optional<Measured> filtered_;
  const sim::Feature* scene_ = nullptr;  // in context_.scene
};

}  // namespace apps
