// The report of an ellipse scan (ScanEllipse): how far the points lie from
// the nominal ellipse of the instruction in the working plane (the largest
// deviation either way, their spread), next to the scene's ellipse, and a
// polar plot of the deviations about the ellipse's centre.
#pragma once

#include "apps/reports/FeatureReport.h"

namespace apps {

// The signed distance of the plane point (x, y) from the ellipse with half
// axes a (along x) and b, centred on the origin: positive outside.
double EllipseDeviation(double a, double b, double x, double y);

class EllipseReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "polar plot"; }
  QString WritePlot(const QString& path) const override;

 private:
  // The points of one file against the nominal ellipse.
  struct Measured {
    std::size_t points = 0;
    double largest = 0;  // the deviation of largest size, with its sign
    double least = 0, most = 0;
    double sigma = 0;
  };
  Measured MeasureFile(const std::vector<Point3>& points) const;
  // Angle about the centre and deviation of each point, in the working plane.
  std::vector<std::pair<double, double>> Deviations(const std::vector<Point3>& points) const;
  QString Line(const char* what, const Measured& m) const;
  QJsonObject JsonOf(const Measured& m) const;

  ReportContext context_;
  bool valid_ = false;  // the instruction could be read
  double centre_[3] = {0, 0, 0};
  double a_ = 0, b_ = 0, rotationDeg_ = 0;
  bool measured_ = false;
  Measured raw_;
  const sim::Feature* scene_ = nullptr;
};

}  // namespace apps
