// The report of a line scan (ScanLine): the least-squares line of the raw
// and of the filtered points, their straightness across the line in the
// working plane (the width of the band between two lines parallel to the
// fitted one that holds every point), next to the scene's face the line was
// scanned on, and a profile plot of the deviations along the line.
#pragma once

#include <optional>

#include "apps/reports/FeatureReport.h"
#include "apps/plots/ProfilePlot.h"

namespace apps {

class LineReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "profile plot"; }
  QString WritePlot(const QString& path) const override;

 private:
  // What the instruction asks for.
  struct Nominal {
    Fits::Vec3 start = Fits::Vec3::Zero(), end = Fits::Vec3::Zero();
    Fits::Vec3 side = Fits::Vec3::Zero();  // towards the free space
    QString sideName;
    QString pacing;
    double increment = 0;
    double cutoff = 0;  // the RWC filter's cutoff wavelength; 0 without a filter
  };
  static std::optional<Nominal> ReadInstruction(const QString& instruction);

  // One file's points about their own fitted line.
  struct Measured {
    Fits::FitResult fit;
    Fits::Vec3 across = Fits::Vec3::Zero();  // in the working plane, towards the free side
    double length = 0;        // of the points along the line
    double straightness = 0;  // max - min of the deviations across
    double sigma = 0;         // of the deviations across
  };
  Measured MeasureFile(const std::vector<Point3>& points) const;
  // The points' places along and deviations across the line of m.
  static std::vector<ProfileSample> Profile(const std::vector<Point3>& points, const Measured& m);
  QString Line(const char* what, const Measured& m) const;
  QJsonObject JsonOf(const Measured& m) const;

  ReportContext context_;
  std::optional<Nominal> nominal_;
  std::optional<Measured> raw_, filtered_;
  const sim::Feature* scene_ = nullptr;  // the face the line lies on
};

}  // namespace apps
