// The report of a sphere scan (ScanSphere): the least-squares sphere of the
// raw and of the filtered points (centre, diameter, form), the form of each
// row about it, next to the scene's nearest sphere, and a plot of the rows'
// radial deviations: every row's meridian section, from its start side over
// the pole to the far side.
#pragma once

#include <optional>
#include <vector>

#include "apps/reports/FeatureReport.h"
#include "apps/plots/PolarPlot.h"

namespace apps {

// The sphere instruction as the report reads it.
struct SphereRequest {
  bool valid = false;
  bool inner = false;
  double spacing = 0;
  int rows = 0;
  Fits::Vec3 centre = Fits::Vec3::Zero();
  Fits::Vec3 axis = Fits::Vec3::UnitZ();  // unit
  double diameter = 0;
  double startHeight = 0;
  QString filter;  // "UND 15", or empty
};
SphereRequest ReadSphereInstruction(const QString& instruction);

// The longitude (degrees about the axis, from its frame's first direction)
// at which each of n rows starts, as the scan turns them.
std::vector<double> RowStartLongitudes(int rows);

// Each point's row (0 to rows - 1: the row whose meridian plane lies
// nearest; next to the pole, where every row's plane meets, the row of the
// point before it) and its polar sample in that plane about centre: the angle from
// the row's start side over the pole (radians) and the radial deviation
// from radius.
struct RowSample {
  int row = 0;
  PolarSample sample{0, 0};
};
std::vector<RowSample> RowSamples(const std::vector<Point3>& points, const SphereRequest& r, const Fits::Vec3& centre,
                                  double radius);

class SphereReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "row deviation plot"; }
  QString WritePlot(const QString& path) const override;
  // What the plot shows: one panel per row, each with that row's points;
  // only after Measure left a sphere.
  StackedPolarPlotData PlotData() const;

 private:
  struct Row {
    std::size_t points = 0;
    double minDeviation = 0, maxDeviation = 0;
  };
  // The sphere of one point file and the form of each row about it.
  struct Measured {
    std::size_t points = 0;
    Fits::FitResult fit;
    std::vector<Row> rows;
  };
  Measured MeasureFile(const PointFile& file) const;
  QStringList LinesOf(const char* what, const Measured& m) const;
  QJsonObject JsonOf(const Measured& m) const;

  ReportContext context_;
  SphereRequest request_;
  bool measured_ = false;  // the run left raw points of a valid instruction
  Measured raw_;
  std::optional<Measured> filtered_;
  const sim::Feature* scene_ = nullptr;  // in context_.scene
};

}  // namespace apps
