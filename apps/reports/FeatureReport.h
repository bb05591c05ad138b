// What `tracera run` reports about the feature a scan measured: one report
// unit per kind of feature, chosen by the command object's class name.
//
// The runner (RunCommand.cpp) runs the command and prints what every command
// shares: the instruction, the machine, the host events, the number of points
// and the files. A report unit adds what belongs to its feature:
//   - Description: the line under the instruction that says in words what the
//     instruction asks for ("bore of diameter 25.0000 mm at ...");
//   - Measure: the least-squares feature of the raw and of the filtered
//     points, next to the scene's true feature (fits from geometry/Fits.h);
//   - ResultLines: the figures as printed, after "points collected";
//   - Json: the same figures for programs (`--report FILE.json`);
//   - a plot (`--plot FILE`, .png or .svg), when PlotCaption is not empty;
//     a kind without a plot refuses --plot before the run.
//
// Adding the report of a feature:
//   1. Write apps/reports/XxxReport.h/.cpp: a class derived from
//      FeatureReport, and in the .cpp the factory
//        std::unique_ptr<FeatureReport> MakeXxxReport() { return std::make_unique<XxxReport>(); }
//      (CircleReport.cpp is the model: instruction fields, fits, scene
//      comparison, JSON, plot; reports/FittedFeature.h holds what the units
//      of fitted features share; a feature scanned in levels derives from
//      LevelScanReport, as CylinderReport and ConeReport do).
//   2. Add one line to apps/reports/ReportUnits.inc:
//        TRACERA_REPORT_UNIT(ScanXxx, XxxReport)
//   The CMake globs pick the files up; nothing else changes.
//
// Conventions of a unit: lengths are printed in the context's unit with its
// decimals (Len), form figures with one decimal more; the scene is in
// millimetres (divide by unitLength); the JSON names every figure's unit
// through the helpers below and holds full-precision numbers; a figure that
// cannot be had (no points, a fit that refuses the points) is a printed line
// saying why and an "error" member in the JSON, never a made-up number.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "geometry/Fits.h"
#include "geometry/ScanMath.h"
#include "support/SafeFiles.h"
#include "sim/Scene.h"
#include "sim/SimHost.h"

namespace apps {

// A point in the machine's linear unit, X, Y, Z: the scans' own point type.
using Point3 = ScanMath::Vector;

// The points of a point file: one "x , y , z" line each.
struct PointFile {
  std::vector<Point3> points;
  QString error;  // empty when the file was read
};
// Reads a point file. Only a regular file is read (a link, a folder or a
// pipe at the name is refused without opening what it points at), and only
// up to kMaxPointFileBytes. A line that is not three numbers is an error
// naming its line number; so is a missing file (the caller decides whether
// that matters).
inline constexpr long long kMaxPointFileBytes = static_cast<long long>(support::kPointFileLimit);
PointFile ReadPointFile(const QString& path);

// The points as vectors for the fits.
std::vector<Fits::Vec3> ToVectors(const std::vector<Point3>& points);

// What the host saw of the run.
struct HostSummary {
  struct Pass {
    QString command;  // the set-up ("AS ") or pass ("CQ ", "TM ") command text
    int status = 0;   // its s0
  };
  int requests = 0;      // requests posted
  int commandTexts = 0;  // command texts executed
  int completed = 0;     // CommandComplete calls
  int outliersRemoved = 0;          // "UM " commands
  std::vector<int> removedPoints;   // their point numbers (from 1), in order
  bool aborted = false;             // a request was aborted
  QString agentComplete;            // "False", "True", or "" when the host was not told
  QString refused;                  // the first command the controller refused, "" when none
  std::vector<Pass> passes;         // set-ups and passes in order
  QStringList neverCompleted;       // requests still pending, their texts joined by " | "
  QStringList events;               // refusals, aborts, AgentComplete, ... as printed
};
// pending: the ids of the requests that never completed.
HostSummary SummariseHost(const std::vector<sim::HostEvent>& record, const std::vector<int>& pending);

// Everything a unit gets. Filled before the run as far as it can be (class,
// instruction, scene, plane, decimals, unit, options), the rest after it.
struct ReportContext {
  QString className;    // "ScanCircle"
  QString instruction;  // as given
  sim::SimConfig scene; // the part and machine as run (millimetres)
  int axes[3] = {0, 1, 2};  // the working plane: first axis, second axis, normal (0 X, 1 Y, 2 Z)
  int decimals = 4;         // the host's length decimals
  QString unit = "mm";      // "mm" or "in"
  double unitLength = 1.0;  // millimetres per unit
  QString plotFile;         // --plot, "" when none

  // After the run. A file the run did not write has an empty path.
  QString rawFile, filteredFile;  // absolute paths
  PointFile raw, filtered;
  const std::vector<sim::HostEvent>* record = nullptr;
  HostSummary host;

  // A length with the host's decimals (plus extra); one that rounds to zero
  // has no sign ("0.0000", never "-0.0000").
  QString Len(double x, int extra = 0) const;
  // A form figure (roundness, flatness, ...) with one decimal more and the
  // unit; off line, where the scans post nominal points, "not measured".
  QString FormFigure(double x) const;
  QString AxisName(int k) const;  // "X", "Y", "Z" for 0, 1, 2
  QString PlaneName() const;      // "XY", "YZ" or "ZX"
  bool HaveRaw() const { return !rawFile.isEmpty(); }
  bool HaveFiltered() const { return !filteredFile.isEmpty(); }
};

// A unit direction as printed: three components with 6 decimals, a
// component that rounds to zero without a sign ("0.000000 0.000000 1.000000").
QString DirectionText(const Fits::Vec3& d, const QString& separator = " ");

// JSON forms that name their unit.
QJsonObject JsonLength(double value, const QString& unit);             // {"value", "unit"}
QJsonObject JsonAngle(double degrees);                                  // {"value", "unit": "deg"}
QJsonObject JsonPoint(const Fits::Vec3& p, const QString& unit);       // {"x", "y", "z", "unit"}
QJsonObject JsonDirection(const Fits::Vec3& d);                        // {"x", "y", "z"}, a unit vector

class FeatureReport {
 public:
  virtual ~FeatureReport() = default;

  // The line that says what the instruction asks for, without indentation;
  // empty when the unit cannot read the instruction (the scan will refuse it).
  // Called before the run: only the fields filled before the run are set.
  virtual QString Description(const ReportContext& c) const = 0;
  // Fits the run's points; called once after the run, before the members below.
  virtual void Measure(const ReportContext& c) = 0;
  // The printed figures, one line each, without line ends.
  virtual QStringList ResultLines() const = 0;
  // The figures for programs.
  virtual QJsonObject Json() const = 0;
  // What the plot is called in the list of files ("polar plot"); empty: the
  // kind has no plot.
  virtual QString PlotCaption() const { return {}; }
  // Draws the plot into path (.png or .svg). Returns "" or the error.
  virtual QString WritePlot(const QString& path) const;
};

// The unit of a class ("ScanCircle"), nothing when the class has none.
std::unique_ptr<FeatureReport> CreateFeatureReport(const QString& className);
// The classes that have a unit, in registration order.
QStringList ReportedClasses();

}  // namespace apps
