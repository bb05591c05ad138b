// The reports of the scans that follow a path rather than a nominal shape:
// the unknown contour (ScanUnknown), its points against the scene's outline
// in the working plane with the largest deviation; and the segment path
// (ScanSegment), the points collected so far in the scan-data file, the
// length of the path and where it runs.
#pragma once

#include <optional>

#include "apps/reports/FeatureReport.h"
#include "apps/plots/PathPlot.h"

namespace apps {

class ContourReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "contour plot"; }
  QString WritePlot(const QString& path) const override;
  // What the plot shows: the points in the working plane, the scene's
  // outline, the largest deviation marked.
  PathPlotData PlotData() const;

 private:
  ReportContext context_;
  const sim::Feature* scene_ = nullptr;  // the scene's contour the points lie on
  // Signed distances of the points from the scene's outline in the working
  // plane: positive outside the outline.
  double minDeviation_ = 0, maxDeviation_ = 0;
  std::size_t worst_ = 0;  // the point of the largest deviation
};

class SegmentReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "path plot"; }
  QString WritePlot(const QString& path) const override;
  // What the plot shows: the points in the working plane in their order.
  PathPlotData PlotData() const;

 private:
  ReportContext context_;
  double length_ = 0;  // along the points, in order
  Fits::Vec3 low_ = Fits::Vec3::Zero(), high_ = Fits::Vec3::Zero();
};

}  // namespace apps
