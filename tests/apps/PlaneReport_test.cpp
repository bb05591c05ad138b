// The report of the plane and circular-plane scans on point files made
// here: the instruction in words, the fitted plane and flatness next to the
// scene's face, the JSON figures and the deviation map.
#include "apps/reports/PlaneReport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "apps/plots/PlotDrawing.h"
#include "apps/plots/PlaneMap.h"
#include "tests/apps/TraceraProcess.h"
#include "tests/apps/ReportFiles.h"

namespace {

using apps_test::WritePoints;

using apps::Point3;


// The built-in plane's face, X 140 to 180 and Y 60 to 100 every 2, with its
// two waves of 0.004 along X and no noise.
class PlaneReportTest : public ::testing::Test {
 protected:
  // Builds a 21 by 21 grid every 2 mm over X 140 to 180 and Y 60 to 100, 441 points in all. It
  // writes them as the raw point file and reads them back, so c_.raw passes through the same
  // reader the report uses on a scan's file.
  void SetUp() override {
    std::vector<Point3> points;
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        const double x = 140 + 2 * i, y = 60 + 2 * j;
        // Z makes two periods over the 40 mm in X: at X 140 the cosine is 1, giving +0.004, and at
        // X 150 it is -1, giving -0.004, so peak to valley is 0.008. The 21 columns hold two whole
        // periods plus one more crest at X 180, so Z averages 0.004 / 21, about 0.00019.
        points.push_back({x, y, 0.004 * std::cos(2 * std::numbers::pi * 2 * (x - 140) / 40)});
      }
    }
    c_.className = "ScanPlane";
    c_.instruction = "PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0";
    c_.scene = sim::DefaultScene();
    c_.rawFile = dir_.filePath("tmpScanData.csv");
    WritePoints(c_.rawFile, points);
    c_.raw = apps::ReadPointFile(c_.rawFile);
  }
  // dir_ is declared before c_, so it is built first and destroyed last; QTemporaryDir removes its
  // folder, and the point file in it, when the fixture goes.
  QTemporaryDir dir_;
  apps::ReportContext c_;
};

// The bool picks the form of instruction: false reads lines to and fro from a start line and a far
// corner, true reads rings about a centre. Description comes back empty whenever the instruction
// lacks what its form needs.
TEST_F(PlaneReportTest, DescriptionOfEitherInstruction) {
  const apps::PlaneReport plane(false);
  EXPECT_EQ(plane.Description(c_).toStdString(),
            "face with normal 0.000000 0.000000 1.000000: 9 lines to and fro, the first from X 142.0000 Y 62.0000 "
            "Z 0.0000 to X 178.0000 Y 62.0000 Z 0.0000, across 36.0000 mm, a point every 0.5 mm");
  c_.instruction = "PS,0.5,1,142,62,0,0,0,1,178,62,0,142,98,0";  // one line: the scan refuses it
  EXPECT_TRUE(plane.Description(c_).isEmpty());

  const apps::PlaneReport rings(true);
  // A lower-case name with a trailing space is still read, and the normal 0,0,2 comes out as the
  // unit 0 0 1. The figures are a 2 degree step, 3 rings, the centre, the normal, and outer and
  // inner diameters 36 and 12.
  c_.instruction = "pa ,2,3,260,140,5,0,0,2,36,12";
  EXPECT_EQ(rings.Description(c_).toStdString(),
            "round face at X 260.0000 Y 140.0000 Z 5.0000, normal 0.000000 0.000000 1.000000: 3 rings of diameter "
            "12.0000 to 36.0000 mm, a point every 2 deg");
  // Without the inner diameter the ring form is not read, so the description is empty.
  c_.instruction = "PA,2,3,260,140,5,0,0,1,36";
  EXPECT_TRUE(rings.Description(c_).isEmpty());
}

TEST_F(PlaneReportTest, FittedPlaneAndFlatnessNextToTheScenesFace) {
  apps::PlaneReport report(false);
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  // Four lines: the heading, the raw fit, the scene's face and the comparison of the two.
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "least-squares plane (mm):");
  // 21 samples over two whole waves and a crest more: the mean lies 0.004 / 21 up.
  EXPECT_EQ(lines[1].toStdString(),
            "raw      point X 160.0000  Y 80.0000  Z 0.0002   normal 0.000000 0.000000 1.000000   flatness 0.00800 mm");
  EXPECT_EQ(lines[2].toStdString(),
            "scene    plane: point X 160.0000  Y 80.0000  Z 0.0000   normal 0.000000 0.000000 1.000000   square, "
            "40.0000 wide, 2 waves of 0.00400, noise 0.00050");
  // The 0.00019 is the mean Z of 0.004 / 21 traced in SetUp. Z does not vary with Y and is
  // symmetric about X 160, so the least-squares normal stays exactly +Z and the angle is 0.
  EXPECT_EQ(lines[3].toStdString(), "fit against the scene: normal off by 0.0000 deg, point 0.00019 mm off the face");

  const QJsonObject json = report.Json();
  EXPECT_EQ(json["kind"].toString(), "plane");
  EXPECT_EQ(json["nominal"]["lines"].toInt(), 9);
  EXPECT_NEAR(json["nominal"]["width"]["value"].toDouble(), 36, 1e-12);
  // 441 is the 21 by 21 points written in SetUp, not what the instruction's 9 lines would hold.
  EXPECT_EQ(json["raw"]["points"].toInt(), 441);
  EXPECT_NEAR(json["raw"]["flatness"]["value"].toDouble(), 0.008, 1e-9);
  EXPECT_EQ(json["raw"]["flatness"]["unit"].toString(), "mm");
  EXPECT_NEAR(json["raw"]["normal"]["z"].toDouble(), 1, 1e-12);
  EXPECT_NEAR(json["raw"]["point"]["x"].toDouble(), 160, 1e-9);
  EXPECT_EQ(json["scene"]["name"].toString(), "plane");
  EXPECT_EQ(json["scene"]["shape"].toString(), "square");
  // The scene's face lies at Z 0, so the point's distance from it is the mean 0.004 / 21.
  EXPECT_NEAR(json["scene"]["pointDistance"]["value"].toDouble(), 0.004 / 21, 1e-9);
}

TEST_F(PlaneReportTest, ATiltedRoundFaceAgainstTheScenesRoundFace) {
  // The built-in round face, tilted by 0.01 degrees about X.
  const double tilt = 0.01 * std::numbers::pi / 180;
  std::vector<Point3> points;
  for (int ring = 1; ring <= 3; ++ring) {
    for (int k = 0; k < 90; ++k) {
      // Each ring holds 90 points, 4 degrees apart, at radius 6, 12 and 18; these are diameters 12
      // to 36, as in the instruction.
      const double a = k * 4 * std::numbers::pi / 180, r = 6.0 * ring;
      const double y = r * std::sin(a);
      // Turning Y into Z by the tilt keeps all points on one plane, so the flatness stays 0 while
      // the normal turns 0.01 degrees from the face's +Z.
      points.push_back({260 + r * std::cos(a), 140 + y * std::cos(tilt), 5 + y * std::sin(tilt)});
    }
  }
  WritePoints(c_.rawFile, points);
  c_.raw = apps::ReadPointFile(c_.rawFile);
  c_.className = "ScanCircPlane";
  // The instruction begins with PS, yet it is read as rings because the report below is made with
  // true.
  c_.instruction = "PS,0.5,3,260,140,5,0,0,1,36,12";
  apps::PlaneReport report(true);
  report.Measure(c_);
  const QJsonObject json = report.Json();
  EXPECT_EQ(json["kind"].toString(), "circular plane");
  EXPECT_EQ(json["nominal"]["rings"].toInt(), 3);
  EXPECT_EQ(json["scene"]["name"].toString(), "face");
  EXPECT_EQ(json["scene"]["shape"].toString(), "round");
  EXPECT_NEAR(json["scene"]["normalAngle"]["value"].toDouble(), 0.01, 1e-9);
  EXPECT_NEAR(json["raw"]["flatness"]["value"].toDouble(), 0, 1e-9);
}

TEST_F(PlaneReportTest, DeviationMapAsSvgAndPng) {
  apps::PlaneReport report(false);
  report.Measure(c_);
  const QString svg = dir_.filePath("map.svg");
  // WritePlot returns an empty string when it succeeds and a message otherwise; the .pdf call at
  // the end expects a message.
  ASSERT_EQ(report.WritePlot(svg), "");
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // A dot for every point, a ring about the highest and the lowest and the
  // legend's dot; the colour scale tight to the deviations of -0.0042 to
  // 0.0038, from -0.005 to +0.005.
  EXPECT_EQ(text.count("<circle"), 441 + 2 + 1);
  EXPECT_TRUE(text.contains(">-0.005<")) << "no lower end of the scale";
  EXPECT_TRUE(text.contains(">+0.005<")) << "no upper end of the scale";
  EXPECT_FALSE(text.contains(">0.010<") || text.contains(">+0.010<")) << "a scale of twice the data";
  EXPECT_TRUE(text.contains("flatness 0.00800 mm"));
  const QString png = dir_.filePath("map.png");
  ASSERT_EQ(report.WritePlot(png), "");
  EXPECT_GT(QFile(png).size(), 1000);
  EXPECT_FALSE(report.WritePlot(dir_.filePath("map.pdf")).isEmpty());
}

TEST(PlotScale, IsARoundNumberAboveTheLargestDeviation) {
  EXPECT_DOUBLE_EQ(apps::plot::NiceStep(0.0042), 0.005);
  EXPECT_DOUBLE_EQ(apps::plot::NiceStep(0.011), 0.02);
  EXPECT_DOUBLE_EQ(apps::plot::NiceStep(0.001), 0.001);
  EXPECT_DOUBLE_EQ(apps::plot::NiceStep(0), 0.001);
}

TEST(PlaneReportRegistry, BothFlatScansHaveTheUnit) {
  // Only checks that a report is found for each class name, not its kind.
  EXPECT_NE(apps::CreateFeatureReport("ScanPlane"), nullptr);
  EXPECT_NE(apps::CreateFeatureReport("ScanCircPlane"), nullptr);
}

// The command line on the built-in part: the wavy plane and the round face
// measured, their figures in the JSON report and their maps drawn.
TEST(TraceraFlatFaces, TheBuiltInPlaneAndRoundFaceWithTheirMaps) {
  // Run takes the command-line arguments and gives back the exit code, the output and the error
  // text; Path names a file where the run writes its report and plot.
  apps_test::Tracera t;
  const apps_test::Result plane = t.Run({"run", "ScanPlane", "PS,0.5,9,142,62,0,0,0,1,178,62,0,142,98,0", "--report",
                                         "plane.json", "--plot", "plane.png"});
  ASSERT_EQ(plane.exitCode, 0) << plane.err.toStdString();
  EXPECT_TRUE(plane.out.contains("least-squares plane (mm):")) << plane.out.toStdString();
  EXPECT_TRUE(plane.out.contains("deviation map")) << plane.out.toStdString();
  QFile f(t.Path("plane.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object()["feature"].toObject();
  EXPECT_EQ(json["kind"].toString(), "plane");
  // Each of the 9 lines spans 36 mm with a point every 0.5 mm: 72 steps and 73 points, so 9 × 73 =
  // 657.
  EXPECT_EQ(json["raw"]["points"].toInt(), 9 * 73);
  // Two waves of 0.004 and the noise.
  EXPECT_GT(json["raw"]["flatness"]["value"].toDouble(), 0.0075);
  EXPECT_LT(json["raw"]["flatness"]["value"].toDouble(), 0.0115);
  EXPECT_EQ(json["scene"]["name"].toString(), "plane");
  EXPECT_LT(json["scene"]["normalAngle"]["value"].toDouble(), 0.01);
  EXPECT_LT(std::fabs(json["scene"]["pointDistance"]["value"].toDouble()), 0.001);
  EXPECT_GT(QFile(t.Path("plane.png")).size(), 1000);

  const apps_test::Result face =
      t.Run({"run", "ScanCircPlane", "PS,0.5,3,260,140,5,0,0,1,36,12", "--report", "-", "--plot", "face.svg"});
  ASSERT_EQ(face.exitCode, 0) << face.err.toStdString();
  const QJsonObject round = QJsonDocument::fromJson(face.out.toUtf8()).object()["feature"].toObject();
  EXPECT_EQ(round["kind"].toString(), "circular plane");
  EXPECT_EQ(round["scene"]["name"].toString(), "face");
  // The round face lies at Z 5 in the scene, so the fitted point stays within 0.0002 of it.
  EXPECT_NEAR(round["raw"]["point"]["z"].toDouble(), 5, 0.0002);
  EXPECT_LT(round["raw"]["flatness"]["value"].toDouble(), 0.005);
  EXPECT_TRUE(QFile::exists(t.Path("face.svg")));
}

}  // namespace
