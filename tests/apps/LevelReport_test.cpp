// The cylinder and cone report units on point files made here: a cylinder
// with one lobed level, a cone, their levels, the scene's feature beside
// them, the JSON and the stacked polar plot.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <numbers>

#include "apps/reports/FeatureReport.h"
#include "apps/reports/ConeReport.h"
#include "apps/reports/CylinderReport.h"
#include "tests/apps/ReportFiles.h"

namespace {

using apps_test::WritePoints;

using apps::Point3;


// Levels about the Z axis through (x, y), at the given heights above z0, 360
// points each, radius(level, angle) giving the profile.
std::vector<Point3> Levels(double x, double y, double z0, const std::vector<double>& heights,
                           const std::function<double(int, double)>& radius) {
  // Holds heights.size() times 360 points, level by level, with each level in angle order.
  std::vector<Point3> pts;
  for (int k = 0; k < int(heights.size()); ++k)
    for (int i = 0; i < 360; ++i) {
      // Angle in radians at one degree per point: i = 90 gives pi/2.
      const double a = i * std::numbers::pi / 180;
      // The profile may vary both with the level index k and with the angle.
      const double r = radius(k, a);
      // Each level lies in a plane of constant z equal to z0 plus its height. For example, z0 -40
      // with height 20 gives z -20.
      pts.push_back({x + r * std::cos(a), y + r * std::sin(a), z0 + heights[std::size_t(k)]});
    }
  return pts;
}

// Fixture that owns one temporary folder holding the point files of each test.
class LevelReportTest : public ::testing::Test {
 protected:
  // A run of `cls` with `instruction` that left raw (and filtered) points.
  apps::ReportContext Context(const QString& cls, const QString& instruction, const std::vector<Point3>& raw,
                              const std::vector<Point3>& filtered) {
    apps::ReportContext c;
    c.className = cls;
    c.instruction = instruction;
    // sim::DefaultScene supplies the feature that the reports' scene lines describe.
    c.scene = sim::DefaultScene();
    c.rawFile = dir_.filePath("tmpScanData.csv");
    // The points go through a file and are read back with ReadPointFile, so the report receives
    // them as parsed from disk.
    WritePoints(c.rawFile, raw);
    c.raw = apps::ReadPointFile(c.rawFile);
    // An empty filtered set leaves filteredFile and filtered at their defaults.
    if (!filtered.empty()) {
      c.filteredFile = dir_.filePath("tmpFltrData.csv");
      WritePoints(c.filteredFile, filtered);
      c.filtered = apps::ReadPointFile(c.filteredFile);
    }
    return c;
  }
  // QTemporaryDir removes the folder and its files when the fixture is destroyed.
  QTemporaryDir dir_;
};

// The scene's bore cylinder, its middle level with three lobes of 0.01.
const QString kCylinder = "INT,PA,1,3,10,80,-40,0,0,1,30,40,0,UND,15";

// Three levels at z -40, -20 and 0. Level 2 (k == 1) has radius 15 + 0.01 cos 3a, which swings
// 0.02 from peak to valley: the roundness and cylindricity expected below. The other two levels
// are exact circles of radius 15.
std::vector<Point3> LobedCylinder() {
  return Levels(10, 80, -40, {0, 20, 40}, [](int k, double a) { return 15 + (k == 1 ? 0.01 * std::cos(3 * a) : 0); });
}
// The same three levels with no lobes, used as the filtered points, so the filtered fit should
// show no form error.
std::vector<Point3> RoundCylinder() {
  return Levels(10, 80, -40, {0, 20, 40}, [](int, double) { return 15.0; });
}

TEST_F(LevelReportTest, CylinderDescription) {
  apps::CylinderReport report;
  apps::ReportContext c = Context("ScanCylinder", kCylinder, LobedCylinder(), {});
  // The description is built from the instruction and its scene alone. The points play no part in
  // it.
  EXPECT_EQ(report.Description(c).toStdString(),
            "bore of diameter 30.0000 mm, base X 10.0000 Y 80.0000 Z -40.0000, axis 0.000000 0.000000 1.000000, "
            "length 40.0000 mm, 3 levels, full circle, every 1 deg, UND 15");
  // A second instruction, with two levels over part of a circle, changes every part of the
  // description.
  c.instruction = "EXT,PS,0.5,2,0,0,0,1,0,0,20,10,90,5,10,0";
  EXPECT_EQ(report.Description(c).toStdString(),
            "shaft of diameter 20.0000 mm, base X 0.0000 Y 0.0000 Z 0.0000, axis 1.000000 0.000000 0.000000, "
            "length 10.0000 mm, 2 levels, 90 deg about the direction of X 5.0000 Y 10.0000 Z 0.0000, every 0.5 mm");
  c.instruction = "INT,PA,1,1,10,80,-40,0,0,1,30,40,0";  // one level: the scan refuses it
  EXPECT_TRUE(report.Description(c).isEmpty());
  // A level count beyond what the scan can count gives no description either.
  c.instruction = "INT,PA,1,99999,10,80,-40,0,0,1,30,40,0";  // more levels than the scan can count
  EXPECT_TRUE(report.Description(c).isEmpty());
}

TEST_F(LevelReportTest, CylinderWithALobedLevel) {
  apps::CylinderReport report;
  report.Measure(Context("ScanCylinder", kCylinder, LobedCylinder(), RoundCylinder()));
  const QStringList lines = report.ResultLines();
  // Ten lines: the header, the raw fit with its three levels, the filtered fit with its three
  // levels, and the scene line.
  ASSERT_EQ(lines.size(), 10) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "least-squares cylinder (mm):");
  // The axis point Z -20 is the middle of the levels from -40 to 0. The cylindricity of 0.02 is
  // the lobed level's spread.
  EXPECT_EQ(lines[1].toStdString(),
            "raw      axis X 10.0000  Y 80.0000  Z -20.0000  direction 0.000000 0.000000 1.000000   diameter 30.0000   "
            "cylindricity 0.02000 mm");
  EXPECT_EQ(lines[2].toStdString(), "  level 1  height 0.0000       diameter 30.0000   roundness 0.00000 mm   360 points");
  EXPECT_EQ(lines[3].toStdString(), "  level 2  height 20.0000      diameter 30.0000   roundness 0.02000 mm   360 points");
  EXPECT_EQ(lines[4].toStdString(), "  level 3  height 40.0000      diameter 30.0000   roundness 0.00000 mm   360 points");
  EXPECT_TRUE(lines[5].startsWith("filtered axis X 10.0000  Y 80.0000  Z -20.0000")) << lines[5].toStdString();
  // The round filtered points fit with no form error.
  EXPECT_TRUE(lines[5].endsWith("cylindricity 0.00000 mm")) << lines[5].toStdString();
  // The scene line describes DefaultScene's feature, not the points.
  EXPECT_EQ(lines[9].toStdString(),
            "scene    cylinder: base X 10.0000  Y 80.0000  Z -40.0000  direction 0.000000 0.000000 1.000000   "
            "diameter 30.0000   length 40.0000   no form error, noise 0.00050");

  const QJsonObject json = report.Json();
  EXPECT_EQ(json["kind"].toString(), "cylinder");
  EXPECT_EQ(json["nominal"]["levels"].toInt(), 3);
  EXPECT_EQ(json["nominal"]["filter"].toString(), "UND 15");
  // Each quantity in the JSON is an object with a value and a unit. Fitted form values get a
  // looser tolerance than diameters.
  EXPECT_NEAR(json["raw"]["diameter"]["value"].toDouble(), 30, 1e-9);
  EXPECT_EQ(json["raw"]["diameter"]["unit"].toString(), "mm");
  EXPECT_NEAR(json["raw"]["cylindricity"]["value"].toDouble(), 0.02, 1e-6);
  EXPECT_NEAR(json["raw"]["axis"]["direction"]["z"].toDouble(), 1, 1e-12);
  const QJsonArray levels = json["raw"]["levels"].toArray();
  ASSERT_EQ(levels.size(), 3);
  EXPECT_NEAR(levels[1]["roundness"]["value"].toDouble(), 0.02, 1e-6);
  EXPECT_NEAR(levels[2]["height"]["value"].toDouble(), 40, 1e-9);
  EXPECT_EQ(levels[2]["points"].toInt(), 360);
  EXPECT_NEAR(json["filtered"]["cylindricity"]["value"].toDouble(), 0, 1e-9);
  EXPECT_EQ(json["scene"]["name"].toString(), "cylinder");
}

TEST_F(LevelReportTest, CylinderOfOneFlatLevelIsNoCylinder) {
  apps::CylinderReport report;
  // A single flat level of 360 points in the plane z = -40, which the fit cannot turn into a
  // cylinder.
  report.Measure(Context("ScanCylinder", kCylinder, Levels(10, 80, -40, {0}, [](int, double) { return 15.0; }), {}));
  const QStringList lines = report.ResultLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[1].toStdString(), "raw: no cylinder: the points lie in one plane and determine no cylinder");
  const QJsonObject json = report.Json();
  EXPECT_TRUE(json["raw"]["error"].toString().contains("one plane"));
  // With no cylinder fitted, WritePlot returns a message instead of the empty string it gives on
  // success.
  EXPECT_TRUE(report.WritePlot(dir_.filePath("p.svg")).contains("no level plot"));
}

// The scene's external cone: diameter 30 at the base, 20 at 20 above it.
const QString kCone = "EXT,PA,1,3,110,20,-20,0,0,1,30,20,20,0";

// Radii 15, 12.5 and 10 at heights 0, 10 and 20 give diameters 30, 25 and 20.
TEST_F(LevelReportTest, ConeDiametersAndHalfAngle) {
  apps::ConeReport report;
  apps::ReportContext c = Context("ScanCone", kCone,
                                  Levels(110, 20, -20, {0, 10, 20}, [](int k, double) { return 15 - 2.5 * k; }), {});
  EXPECT_EQ(report.Description(c).toStdString(),
            "external cone of diameters 30.0000 and 20.0000 mm, base X 110.0000 Y 20.0000 Z -20.0000, "
            "axis 0.000000 0.000000 1.000000, length 20.0000 mm, 3 levels, full circle, every 1 deg");
  report.Measure(c);
  const QStringList lines = report.ResultLines();
  // Six lines: the header, the raw fit, its three levels and the scene line. No filtered points
  // were given, so there is no filtered fit.
  ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "least-squares cone (mm):");
  EXPECT_TRUE(lines[1].endsWith("diameter 30.0000 at height 0.0000, 20.0000 at height 20.0000   half angle 14.0362 deg   "
                                "form 0.00000 mm"))
      << lines[1].toStdString();
  EXPECT_EQ(lines[3].toStdString(), "  level 2  height 10.0000      diameter 25.0000   roundness 0.00000 mm   360 points");
  EXPECT_EQ(lines[5].toStdString(),
            "scene    cone: base X 110.0000  Y 20.0000  Z -20.0000  direction 0.000000 0.000000 1.000000   "
            "diameters 30.0000 and 20.0000 over 20.0000   half angle 14.0362 deg   no form error, noise 0.00050");
  const QJsonObject json = report.Json();
  // The radius falls 5 over 20 of height, so the half angle is atan(5/20) = atan(0.25), about
  // 14.0362 degrees as printed in the lines.
  EXPECT_NEAR(json["raw"]["halfAngle"]["value"].toDouble(), std::atan(0.25) * 180 / std::numbers::pi, 1e-7);
  EXPECT_EQ(json["raw"]["halfAngle"]["unit"].toString(), "deg");
  const QJsonArray d = json["raw"]["diameters"].toArray();
  ASSERT_EQ(d.size(), 2);
  // The two reported diameters belong to the ends of the cone: 30 at height 0 and 20 at height 20.
  EXPECT_NEAR(d[0]["diameter"]["value"].toDouble(), 30, 1e-7);
  EXPECT_NEAR(d[1]["diameter"]["value"].toDouble(), 20, 1e-7);
  EXPECT_NEAR(d[1]["height"]["value"].toDouble(), 20, 1e-12);
}

TEST_F(LevelReportTest, StackedPolarPlotOfTheLevels) {
  apps::CylinderReport report;
  report.Measure(Context("ScanCylinder", kCylinder, LobedCylinder(), RoundCylinder()));
  const QString path = dir_.filePath("levels.svg");
  // An empty string from WritePlot means the plot was written.
  ASSERT_EQ(report.WritePlot(path), "");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString svg = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(svg.startsWith("<svg "));
  for (const char* caption : {"level 1, height 0.0000 mm", "level 2, height 20.0000 mm", "roundness 0.02000 mm",
                              "level 3, height 40.0000 mm"})
    EXPECT_TRUE(svg.contains(caption)) << caption;
  // Each level a closed raw and a closed filtered profile (the legend's
  // swatches are lines, not polygons).
  EXPECT_EQ(svg.count("<polygon points=\""), 6);
  EXPECT_TRUE(svg.contains("stroke=\"#466ec8\""));  // raw, blue
  EXPECT_TRUE(svg.contains("stroke=\"#d22828\""));  // filtered, red
}

}  // namespace
