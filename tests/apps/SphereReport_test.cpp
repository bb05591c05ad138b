// The sphere's report unit on point files made here: the instruction in
// words, the least-squares sphere of the raw and filtered points with the
// form of each row, the scene's sphere beside it, the JSON and the plot.
#include "apps/reports/SphereReport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>
#include "tests/apps/ReportFiles.h"

namespace {

using apps_test::WritePoints;

using apps::Point3;


// Four rows of the built-in ball (radius 12.5 about (110, 80, 0)) from the
// equator over the pole, every degree; row 3 (longitude 90) carries two
// bumps of 0.004 half way up either side, the others are true.
std::vector<Point3> Rows(bool bump) {
  std::vector<Point3> points;
  // For four rows the starts are 0, 225, 90 and 315, so k == 2 is longitude 90, the "row 3" of the
  // comment above.
  const std::vector<double> starts = apps::RowStartLongitudes(4);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const double lon = starts[k] * std::numbers::pi / 180;
    // d runs from 0 to 180 inclusive, giving 181 points per row and 4 * 181 = 724 in all.
    for (int d = 0; d <= 180; ++d) {
      // t is the angle from the equator: d = 0 gives h = r and z = 0, d = 90 gives the pole (h =
      // 0, z = r), and d = 180 gives the opposite side of the equator. Each row is thus a half
      // great circle over the pole.
      const double t = d * std::numbers::pi / 180;
      // The bump 0.004 * |sin 2t| is zero at the equator and the pole and peaks at t = 45 and 135
      // degrees, where r becomes 12.504.
      const double r = 12.5 + (bump && k == 2 ? 0.004 * std::fabs(std::sin(2 * t)) : 0.0);
      const double h = r * std::cos(t);
      points.push_back({110 + h * std::cos(lon), 80 + h * std::sin(lon), r * std::sin(t)});
    }
  }
  return points;
}

// The raw file gets the bumped rows and the filtered file the true ones; both are read back into
// the context. The temporary directory goes away with the fixture.
class SphereReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.className = "ScanSphere";
    c_.instruction = "EXT,0.5,4,110,80,0,0,0,1,25,0,UND,15";
    c_.scene = sim::DefaultScene();
    c_.rawFile = dir_.filePath("tmpScanData.csv");
    c_.filteredFile = dir_.filePath("tmpFltrData.csv");
    WritePoints(c_.rawFile, Rows(true));
    WritePoints(c_.filteredFile, Rows(false));
    c_.raw = apps::ReadPointFile(c_.rawFile);
    c_.filtered = apps::ReadPointFile(c_.filteredFile);
  }
  QTemporaryDir dir_;
  apps::ReportContext c_;
};

// The expected starts step by 225 degrees for four rows and 240 for three, taken modulo 360 (0,
// 225, 450 → 90, 675 → 315).
TEST(SphereRows, StartLongitudesAsTheScanTurnsThem) {
  EXPECT_EQ(apps::RowStartLongitudes(4), (std::vector<double>{0, 225, 90, 315}));
  EXPECT_EQ(apps::RowStartLongitudes(3), (std::vector<double>{0, 240, 120}));
  EXPECT_EQ(apps::RowStartLongitudes(1), (std::vector<double>{0}));
}

// Worked example for the second instruction: the axis 0,0,-2 is shown at unit length as -1, and
// height 7.5 on a radius of 15 gives latitude asin(7.5 / 15) = 30 degrees. INT makes it a cavity,
// and with no filter field no filter is named.
TEST_F(SphereReportTest, DescriptionOfTheInstruction) {
  apps::SphereReport report;
  EXPECT_EQ(report.Description(c_).toStdString(),
            "ball of diameter 25.0000 mm at X 110.0000 Y 80.0000 Z 0.0000, axis 0.000000 0.000000 1.000000, 4 rows "
            "from height 0.0000 mm (latitude 0.00 deg), every 0.5 mm, UND 15");
  c_.instruction = "INT,0.5,3,210,80,0,0,0,-2,30,7.5";
  EXPECT_EQ(report.Description(c_).toStdString(),
            "spherical cavity of diameter 30.0000 mm at X 210.0000 Y 80.0000 Z 0.0000, axis 0.000000 0.000000 "
            "-1.000000, 3 rows from height 7.5000 mm (latitude 30.00 deg), every 0.5 mm");
  // These give an empty description: a missing height field, the kind MID, zero rows, and a height
  // of 12.5 equal to the radius.
  for (const char* bad : {"EXT,0.5,4,110,80,0,0,0,1,25", "MID,0.5,4,110,80,0,0,0,1,25,0",
                          "EXT,0.5,0,110,80,0,0,0,1,25,0", "EXT,0.5,4,110,80,0,0,0,1,25,12.5"}) {
    c_.instruction = bad;
    EXPECT_TRUE(report.Description(c_).isEmpty()) << bad;
  }
}

TEST_F(SphereReportTest, RawAndFilteredSphereWithEachRowsForm) {
  apps::SphereReport report;
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  // Twelve lines: the header, the raw sphere and its rows, the filtered sphere and its rows, and
  // the scene's sphere last.
  ASSERT_EQ(lines.size(), 12) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "least-squares sphere (mm):");
  EXPECT_TRUE(lines[1].startsWith("raw      centre X 110.0000  Y 80.0000  Z 0.00")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("diameter 25.00")) << lines[1].toStdString();
  // The pole lies in every row's plane: its point stays in the row that ran over it.
  EXPECT_TRUE(lines[2].startsWith("  row 1     181 points   form 0.00")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("  row 2     181 points   form 0.00")) << lines[3].toStdString();
  EXPECT_TRUE(lines[6].startsWith("filtered centre X 110.0000  Y 80.0000  Z 0.0000   diameter 25.0000   form 0.00000 mm"))
      << lines[6].toStdString();
  EXPECT_TRUE(lines[11].startsWith("scene    sphere: centre X 110.0000  Y 80.0000  Z 0.0000   diameter 25.0000"))
      << lines[11].toStdString();

  const QJsonObject json = report.Json();
  EXPECT_EQ(json["kind"].toString(), "sphere");
  EXPECT_EQ(json["nominal"]["rows"].toInt(), 4);
  EXPECT_EQ(json["nominal"]["filter"].toString(), "UND 15");
  // 4 rows of 181 points, 724 raw points.
  EXPECT_EQ(json["raw"]["points"].toInt(), 4 * 181);
  EXPECT_EQ(json["raw"]["diameter"]["unit"].toString(), "mm");
  // The filtered points lie exactly on the 25 mm ball, so its diameter is 25 and its form 0 within
  // 1e-9.
  EXPECT_NEAR(json["filtered"]["diameter"]["value"].toDouble(), 25.0, 1e-9);
  EXPECT_NEAR(json["filtered"]["form"]["value"].toDouble(), 0.0, 1e-9);
  // The bump shows in its own row: that row's form is the largest.
  const QJsonArray rows = json["raw"]["rows"].toArray();
  ASSERT_EQ(rows.size(), 4);
  // Finds the row with the largest form. The bumps of 0.004 lie only in row 3, so that row must
  // win with more than 0.003.
  double largest = 0;
  int worst = 0;
  for (const QJsonValue& value : rows) {
    const QJsonObject row = value.toObject();
    EXPECT_EQ(row["points"].toInt(), 181);
    const double form = row["form"].toObject()["value"].toDouble();
    if (form > largest) {
      largest = form;
      worst = row["row"].toInt();
    }
  }
  EXPECT_EQ(worst, 3);
  EXPECT_GT(largest, 0.003);
  EXPECT_EQ(json["scene"]["name"].toString(), "sphere");
}

TEST_F(SphereReportTest, PlotOfTheRowsDeviations) {
  apps::SphereReport report;
  report.Measure(c_);
  const QString svg = dir_.filePath("rows.svg");
  // An empty string from WritePlot means the plot was written.
  EXPECT_EQ(report.WritePlot(svg), "");
  QFile f(svg);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.contains("one meridian section per row")) << "the title says what is drawn";
}

// Five points all at z = 0 cannot fix a sphere. With the filtered file cleared, only the raw fit
// is tried; its failure shows as text in the lines, as an error string in the JSON, and as a
// non-empty message from WritePlot.
TEST_F(SphereReportTest, NoSphereFromPointsInAPlane) {
  WritePoints(c_.rawFile, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
  c_.raw = apps::ReadPointFile(c_.rawFile);
  c_.filteredFile.clear();
  apps::SphereReport report;
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_TRUE(lines[1].startsWith("raw: no sphere: ")) << lines[1].toStdString();
  const QJsonObject json = report.Json();
  EXPECT_TRUE(json["raw"]["error"].isString());
  EXPECT_NE(report.WritePlot(dir_.filePath("none.svg")), "");
}

// The sphere's unit is found both by class name and in the list of reported classes.
TEST(SphereReportRegistry, TheSphereHasItsUnit) {
  EXPECT_NE(apps::CreateFeatureReport("ScanSphere"), nullptr);
  EXPECT_TRUE(apps::ReportedClasses().contains("ScanSphere"));
}

}  // namespace
