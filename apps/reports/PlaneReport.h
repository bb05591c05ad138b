// The report of a plane scan (ScanPlane) and of a circular-plane scan
// (ScanCircPlane): the least-squares plane of the raw points (a point on it
// and its normal) with the flatness (peak to valley of the deviations from
// it), next to the scene's nearest face, and the deviation map of the face.
#pragma once

#include <cstddef>

#include "apps/reports/FeatureReport.h"

namespace apps {

class PlaneReport : public FeatureReport {
 public:
  // circular: the instruction is a circular plane's (rings), else a plane's (lines).
  explicit PlaneReport(bool circular) : circular_(circular) {}

  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "deviation map"; }
  QString WritePlot(const QString& path) const override;

 private:
  // The fitted normal's angle from the scene face's normal (degrees) and the
  // fitted point's distance from the scene face along its normal.
  double SceneAngle() const;
  double SceneDistance() const;

  bool circular_;
  ReportContext context_;
  bool measured_ = false;  // the run left raw points
  std::size_t points_ = 0;
  Fits::FitResult fit_;
  const sim::Feature* scene_ = nullptr;  // in context_.scene
};

}  // namespace apps
