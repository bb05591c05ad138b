// The report of a circle scan (ScanCircle): the least-squares circle of the
// raw and of the filtered points in the working plane with their roundness,
// next to the scene's nearest circle, and the polar deviation plot.
#pragma once

#include <optional>
#include <vector>

#include "apps/reports/FeatureReport.h"
#include "apps/plots/PolarPlot.h"

namespace apps {

// The polar form of points about a centre in the plane of axis1 and axis2:
// angle (radians, -pi..pi) and radial deviation from radius, in the order of
// the points.
std::vector<PolarSample> PolarDeviations(const std::vector<Point3>& points, int axis1, int axis2,
                                         const double centre[2], double radius);

class CircleReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "polar plot"; }
  QString WritePlot(const QString& path) const override;
  // What the polar plot shows; only after Measure left a circle.
  PolarPlotData PlotData() const;

 private:
  // The circle of one point file.
  struct Measured {
    std::size_t points = 0;
    Fits::FitResult fit;
  };
  QString Line(const char* what, const Measured& m) const;
  QJsonObject JsonOf(const Measured& m) const;

  ReportContext context_;
  bool measured_ = false;  // the run left raw points
  Measured raw_;
  std::optional<Measured> filtered_;  // when the run left filtered points
  const sim::Feature* scene_ = nullptr;  // in context_.scene
};

}  // namespace apps
