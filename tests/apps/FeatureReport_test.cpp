// The report framework: point files read safely, the registry of units, and
// the circle unit on point files made here.
#include "apps/reports/FeatureReport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "apps/reports/CircleReport.h"
#include "tests/apps/ReportFiles.h"
#include "tests/apps/TraceraProcess.h"

namespace {

using apps_test::WritePoints;

using apps::Point3;

using apps_test::WriteFile;

// A point file in the agent's line format.

TEST(PointFile, LinesAndErrors) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.csv");
  // Fields may carry blanks around them, lines may end in CRLF, and -1E-05 in exponent form parses
  // as -1e-5.
  WriteFile(good, " 1.5 ,-2 , 0 \r\n 3 , 4.25 ,-1E-05 \r\n");
  const apps::PointFile read = apps::ReadPointFile(good);
  ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
  ASSERT_EQ(read.points.size(), 2u);
  // Exact comparison holds because the text and the literals parse to the same doubles.
  EXPECT_EQ(read.points[0], (Point3{1.5, -2, 0}));
  EXPECT_EQ(read.points[1], (Point3{3, 4.25, -1e-5}));

  const QString bad = dir.filePath("bad.csv");
  WriteFile(bad, " 1 , 2 , 3 \r\n 1 , x , 3 \r\n");
  // One bad line discards every point, including those before it. The error names the file and the
  // line counted from 1, as "bad.csv:2:".
  const apps::PointFile broken = apps::ReadPointFile(bad);
  EXPECT_TRUE(broken.points.empty());
  EXPECT_TRUE(broken.error.contains("bad.csv:2:")) << broken.error.toStdString();
  // A missing file gives an error rather than an empty point list with no error.
  EXPECT_FALSE(apps::ReadPointFile(dir.filePath("none.csv")).error.isEmpty());
}

// Whatever stands at a point file's name other than a regular file is
// refused without being opened for reading: a link, a folder, a pipe that
// would block the reader for ever, a file too large for a point file.
TEST(PointFile, OnlyABoundedRegularFileIsRead) {
  QTemporaryDir dir;
  const QString target = dir.filePath("target.csv");
  WriteFile(target, " 1 , 2 , 3 \r\n");
  const QString link = dir.filePath("link.csv");
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  // A link to a sound point file is still refused, with a message naming the link.
  const apps::PointFile viaLink = apps::ReadPointFile(link);
  EXPECT_TRUE(viaLink.points.empty());
  EXPECT_TRUE(viaLink.error.contains("symbolic link")) << viaLink.error.toStdString();

  const QString folder = dir.filePath("folder.csv");
  // A folder is refused with the same wording as the pipe below.
  ASSERT_TRUE(QDir().mkdir(folder));
  EXPECT_TRUE(apps::ReadPointFile(folder).error.contains("not a regular file"))
      << apps::ReadPointFile(folder).error.toStdString();

  const QString pipe = dir.filePath("pipe.csv");
  // A FIFO with no writer, which would block this call if it were opened for reading.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  EXPECT_TRUE(apps::ReadPointFile(pipe).error.contains("not a regular file"));

  const QString huge = dir.filePath("huge.csv");
  WriteFile(huge, "");
  // truncate extends the empty file to one byte past kMaxPointFileBytes without writing data, so
  // the size check is met without filling the disk.
  ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), apps::kMaxPointFileBytes + 1), 0);  // sparse
  const apps::PointFile tooLarge = apps::ReadPointFile(huge);
  EXPECT_TRUE(tooLarge.points.empty());
  EXPECT_TRUE(tooLarge.error.contains("more than a point file")) << tooLarge.error.toStdString();
}

TEST(ReportRegistry, UnitsByClassName) {
  // Both a name with no unit and an unknown name yield null.
  EXPECT_NE(apps::CreateFeatureReport("ScanCircle"), nullptr);
  EXPECT_EQ(apps::CreateFeatureReport("Agent"), nullptr);
  EXPECT_EQ(apps::CreateFeatureReport("NoSuchClass"), nullptr);
  EXPECT_TRUE(apps::ReportedClasses().contains("ScanCircle"));
  // Each name the registry lists must also create a unit.
  for (const QString& name : apps::ReportedClasses()) EXPECT_NE(apps::CreateFeatureReport(name), nullptr) << name.toStdString();
}

// A bore in the YZ plane: radius 12.5 about (Y 5, Z 5) at X 3, with three
// lobes of 0.005 on the raw points and none on the filtered ones.
class CircleReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<Point3> raw, filtered;
    for (int i = 0; i < 360; ++i) {
      const double a = i * std::numbers::pi / 180;
      // One point per degree. The raw radius carries cos 3a with amplitude 0.005, giving a
      // roundness of 0.01, while the filtered points sit exactly on radius 12.5.
      const double r = 12.5 + 0.005 * std::cos(3 * a);
      raw.push_back({3, 5 + r * std::cos(a), 5 + r * std::sin(a)});
      filtered.push_back({3, 5 + 12.5 * std::cos(a), 5 + 12.5 * std::sin(a)});
    }
    c_.className = "ScanCircle";
    // The instruction's centre 3, 5, 5 and diameter 25 match the points. The description test
    // reads it back as a full circle from 0 deg, stepped every 1 deg, with UND 15.
    c_.instruction = "INT,PA,1,3,5,5,25,0,0,UND,15";
    c_.scene = sim::DefaultScene();
    // Axes 1 and 2 (Y and Z) are the in-plane coordinates and 0 (X) is the third. This gives the
    // YZ plane and the Y, Z, X order of the centre in the result lines.
    c_.axes[0] = 1, c_.axes[1] = 2, c_.axes[2] = 0;
    c_.rawFile = dir_.filePath("tmpScanData.csv");
    c_.filteredFile = dir_.filePath("tmpFltrData.csv");
    WritePoints(c_.rawFile, raw);
    WritePoints(c_.filteredFile, filtered);
    // Both files are read back through ReadPointFile, the same path the report's other point files
    // take.
    c_.raw = apps::ReadPointFile(c_.rawFile);
    c_.filtered = apps::ReadPointFile(c_.filteredFile);
  }
  QTemporaryDir dir_;
  apps::ReportContext c_;
};

TEST_F(CircleReportTest, DescriptionOfTheInstruction) {
  apps::CircleReport report;
  EXPECT_EQ(report.Description(c_).toStdString(),
            "bore of diameter 25.0000 mm at X 3.0000 Y 5.0000 Z 5.0000 in the YZ plane, full circle from 0 deg, "
            "every 1 deg, UND 15");
  // PS with a step of -0.5 reads as mm and clockwise, and 90 then 180 reads as 180 deg from 90
  // deg.
  c_.instruction = "EXT,PS,-0.5,0,0,0,40,90,180,SIG,P2";
  EXPECT_EQ(report.Description(c_).toStdString(),
            "boss of diameter 40.0000 mm at X 0.0000 Y 0.0000 Z 0.0000 in the YZ plane, 180 deg from 90 deg, "
            "every 0.5 mm (clockwise), SIG P2");
  // An unknown second field, XX, yields an empty description.
  c_.instruction = "INT,XX,1,3,5,5,25,0,0";
  EXPECT_TRUE(report.Description(c_).isEmpty());
}

TEST_F(CircleReportTest, RawAndFilteredCircleNextToTheScene) {
  apps::CircleReport report;
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  // The four lines are the title, raw, filtered and scene.
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "least-squares circle in the YZ plane (mm):");
  EXPECT_EQ(lines[1], "raw      centre Y 5.0000  Z 5.0000  X 3.0000   diameter 25.0000   roundness 0.01000 mm");
  EXPECT_EQ(lines[2], "filtered centre Y 5.0000  Z 5.0000  X 3.0000   diameter 25.0000   roundness 0.00000 mm");
  // The scene's nearest round feature in the built-in part is the bore.
  EXPECT_TRUE(lines[3].startsWith("scene    bore: centre Y 20.0000  Z 0.0000   diameter 25.0000   form 3 lobes"))
      << lines[3].toStdString();

  const QJsonObject json = report.Json();
  EXPECT_EQ(json["kind"].toString(), "circle");
  EXPECT_EQ(json["nominal"]["side"].toString(), "INT");
  EXPECT_EQ(json["nominal"]["increment"]["unit"].toString(), "deg");
  EXPECT_EQ(json["raw"]["points"].toInt(), 360);
  EXPECT_NEAR(json["raw"]["diameter"]["value"].toDouble(), 25.0, 1e-9);
  EXPECT_EQ(json["raw"]["diameter"]["unit"].toString(), "mm");
  // A roundness of 0.010 is the 2 x 0.005 peak-to-valley of the lobes.
  EXPECT_NEAR(json["raw"]["roundness"]["value"].toDouble(), 0.010, 1e-7);
  EXPECT_NEAR(json["raw"]["centre"]["y"].toDouble(), 5.0, 1e-9);
  EXPECT_NEAR(json["filtered"]["roundness"]["value"].toDouble(), 0.0, 1e-9);
  EXPECT_EQ(json["scene"]["name"].toString(), "bore");
}

TEST_F(CircleReportTest, PointsOnALineAreNoCircle) {
  std::vector<Point3> line;
  // Ten points (3, i, 2i) lie on one line in the YZ plane.
  for (int i = 0; i < 10; ++i) line.push_back({3, double(i), 2.0 * i});
  WritePoints(c_.rawFile, line);
  c_.raw = apps::ReadPointFile(c_.rawFile);
  // With no filtered file the report gives only the title and the raw line, and the JSON has no
  // filtered entry.
  c_.filteredFile.clear();
  c_.filtered = {};
  apps::CircleReport report;
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[1].toStdString(), "raw: no circle: the points lie on one line and determine no circle");
  const QJsonObject json = report.Json();
  EXPECT_TRUE(json["raw"]["error"].toString().contains("one line"));
  EXPECT_FALSE(json.contains("filtered"));
  EXPECT_FALSE(report.WritePlot(dir_.filePath("p.svg")).isEmpty());
}

}  // namespace
