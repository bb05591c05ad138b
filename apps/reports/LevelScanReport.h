// What the reports of the level scans (cylinder and cone) share: the
// instruction's levels, the axial fit of the raw and of the filtered points,
// the points grouped into their levels with a least-squares circle and the
// roundness of each, and the stacked polar plot of the levels.
//
// A point belongs to the level whose nominal height is nearest to its height
// along the fitted axis, measured from the instruction's base centre; the
// nominal heights are the instruction's length split into (levels - 1)
// equal steps. Each level's circle is fitted across the fitted axis.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "apps/reports/FeatureReport.h"
#include "apps/plots/PolarPlot.h"

namespace apps {

// The fields of a cylinder or cone instruction that the report shows.
struct LevelRequest {
  bool valid = false;
  bool inner = true;           // INT: a bore or conical hole
  QString pacing;              // "PA" or "PS"
  double pacingValue = 0;      // degrees (PA) or spacing (PS)
  int levels = 0;
  Fits::Vec3 base = Fits::Vec3::Zero();
  Fits::Vec3 axis = Fits::Vec3::UnitZ();
  double diameter0 = 0;        // at the base
  double diameter1 = 0;        // at the far end (a cylinder: the same)
  double length = 0;           // from the first to the last level
  double sweepDeg = 360;       // 0 or more than 360 already made 360
  bool startGiven = false;     // a start-direction point centres the sweep
  Fits::Vec3 start = Fits::Vec3::Zero();
  QString filter;              // "UND 15", or "" without the filter
};

// Reads a cylinder (cone = false) or cone (cone = true) instruction the way
// its scan reads it; valid only when the scan would accept it.
LevelRequest ReadLevelInstruction(const QString& instruction, bool cone);

// The common part of the cylinder and cone units; each adds its fit, its
// figures of the axial feature and its scene comparison.
class LevelScanReport : public FeatureReport {
 public:
  QString Description(const ReportContext& c) const override;
  void Measure(const ReportContext& c) override;
  QStringList ResultLines() const override;
  QJsonObject Json() const override;
  QString PlotCaption() const override { return "level plot"; }
  QString WritePlot(const QString& path) const override;
  // What the plot shows: one panel per level with that level's points;
  // only after Measure left the feature.
  StackedPolarPlotData PlotData() const;

 protected:
  explicit LevelScanReport(bool cone) : cone_(cone) {}

  // One level of one point file.
  struct Level {
    int index = 0;      // from 0
    double height = 0;  // mean height of its points above the base centre, along the fitted axis
    std::vector<Fits::Vec3> points;
    Fits::FitResult circle;  // across the fitted axis
  };
  // The axial feature and the levels of one point file.
  struct Measured {
    std::size_t points = 0;
    Fits::FitResult fit;
    std::vector<Level> levels;
  };

  // "cylinder" or "cone".
  virtual QString Kind() const = 0;
  // The feature's words in the description ("bore of diameter 30.0000 mm").
  virtual QString Shape(const LevelRequest& r, const ReportContext& c) const = 0;
  virtual Fits::FitResult Fit(const std::vector<Fits::Vec3>& points, const Fits::Vec3& axisGuess) const = 0;
  // The figures of a fitted feature after its axis (diameter, form ...), and
  // the same for programs.
  virtual QString Figures(const Measured& m) const = 0;
  virtual void AddFigures(const Measured& m, QJsonObject& o) const = 0;
  // The scene's feature in words after its name, and for programs.
  virtual QString SceneFigures(const sim::Feature& f) const = 0;
  virtual void AddSceneFigures(const sim::Feature& f, QJsonObject& o) const = 0;

  // The fitted diameter at a height above the instruction's base centre.
  double DiameterAt(const Fits::FitResult& fit, double height) const;
  // A length with the context's decimals (plus extra), never "-0.0000".
  static QString Len(const ReportContext& c, double x, int extra = 0);
  QString Len(double x, int extra = 0) const { return Len(context_, x, extra); }
  QString Direction(const Fits::Vec3& d) const;  // "0.000000 0.000000 1.000000"
  QString Form(const sim::Feature& f) const;     // "3 lobes of 0.00500, noise 0.00050"

  ReportContext context_;
  LevelRequest request_;

 private:
  Measured MeasureFile(const PointFile& file) const;
  QStringList LinesOf(const char* what, const Measured& m) const;
  QJsonObject JsonOf(const Measured& m) const;
  const sim::Feature* SceneFeature() const;

  bool cone_;
  bool measured_ = false;
  Measured raw_;
  std::optional<Measured> filtered_;
  const sim::Feature* scene_ = nullptr;  // in context_.scene
};

}  // namespace apps
