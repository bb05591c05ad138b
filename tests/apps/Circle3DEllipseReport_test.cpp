// The reports of the circle in 3D and of the ellipse on point files made
// here: the circle's own plane and axis, and the deviations from the
// nominal ellipse.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "apps/reports/Circle3DReport.h"
#include "apps/reports/EllipseReport.h"
#include "tests/apps/ReportFiles.h"

namespace {

using apps_test::WritePoints;

using apps::Point3;


using apps_test::ReportOnFiles;

TEST(EllipseDeviation, SignedDistanceFromTheEllipse) {
  // On the axes the distance is plain: 15.5 is 0.5 outside the half axis 15, and 9.75 is 0.25
  // inside the half axis 10, giving a negative sign.
  EXPECT_NEAR(apps::EllipseDeviation(15, 10, 15.5, 0), 0.5, 1e-12);
  EXPECT_NEAR(apps::EllipseDeviation(15, 10, 0, -9.75), -0.25, 1e-12);
  // Off the axes: the distance along the normal at the nearest point.
  const double t = 0.7, d = 0.01;
  const double x = 15 * std::cos(t), y = 10 * std::sin(t);
  // The gradient of x²/225 + y²/100 is (2x/225, 2y/100); dropping the factor 2 keeps its
  // direction, which is the normal at (x, y).
  const double gx = x / 225, gy = y / 100, g = std::hypot(gx, gy);
  EXPECT_NEAR(apps::EllipseDeviation(15, 10, x + d * gx / g, y + d * gy / g), d, 1e-9);
  // The point is mirrored to negative x and stepped inward, so the sign is checked on the left
  // half as well.
  EXPECT_NEAR(apps::EllipseDeviation(15, 10, -(x - d * gx / g), y - d * gy / g), -d, 1e-9);
}

TEST_F(ReportOnFiles, TheCircleIn3DIsFittedInItsOwnPlane) {
  // 360 points of radius 10 on the tilted face, with 2 lobes of 0.004.
  const Fits::Vec3 centre(250, 75, 5), axis(0, -0.6, 0.8);
  const Eigen::Matrix3d m = Fits::AxisFrameOf(axis);
  std::vector<Point3> raw;
  for (int i = 0; i < 360; ++i) {
    const double a = i * std::numbers::pi / 180, r = 10 + 0.004 * std::cos(2 * a);
    // The radius runs from 9.996 to 10.004, so the expected roundness is 0.008 and the diameter
    // 20.
    const Fits::Vec3 p = centre + r * (std::cos(a) * m.col(0) + std::sin(a) * m.col(1));
    raw.push_back({p.x(), p.y(), p.z()});
  }
  // The command line carries the centre, the axis and the diameter 20, which the Description below
  // spells out.
  Use("ScanCircle3D", "INT,PA,1,250,75,5,0,-0.6,0.8,20,0", raw);
  apps::Circle3DReport report;
  EXPECT_EQ(report.Description(c_).toStdString(),
            "bore of diameter 20.0000 mm at X 250.0000 Y 75.0000 Z 5.0000 about the axis (0, -0.6, 0.8), full circle, "
            "every 1 deg");
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  // The report has three lines; lines[1] holds the raw fit and lines[2] the scene.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[1].toStdString(),
            "raw      centre X 250.0000 Y 75.0000 Z 5.0000   axis 0.000000 -0.600000 0.800000   diameter 20.0000   "
            "roundness 0.00800 mm");
  EXPECT_TRUE(lines[2].startsWith("scene    tilted-bore: centre X 250.0000")) << lines[2].toStdString();
  const QJsonObject json = report.Json();
  EXPECT_NEAR(json["raw"]["axis"]["z"].toDouble(), 0.8, 1e-9);
  EXPECT_NEAR(json["raw"]["diameter"]["value"].toDouble(), 20, 1e-9);
  EXPECT_EQ(json["scene"]["name"].toString(), "tilted-bore");
  // WritePlot returns an empty string on success, and the file is then present.
  EXPECT_EQ(report.WritePlot(dir_.filePath("c3d.svg")), "");
  EXPECT_TRUE(QFile::exists(dir_.filePath("c3d.svg")));
}

TEST_F(ReportOnFiles, TheEllipsesPointsAgainstTheNominalEllipse) {
  // Points of the pocket, one of them 0.02 outside.
  std::vector<Point3> raw;
  for (int i = 0; i < 36; ++i) {
    const double t = i * std::numbers::pi / 18;
    // Point 5, at 50 deg, is moved 0.02 outward along the ellipse normal, so 0.02 is the largest
    // deviation.
    const double grow = i == 5 ? 0.02 : 0;
    const double x = 15 * std::cos(t), y = 10 * std::sin(t);
    const double gx = x / 225, gy = y / 100, g = std::hypot(gx, gy);
    // The ellipse is centred at X 160, Y 20, Z 0, as in the command line below.
    raw.push_back({160 + x + grow * gx / g, 20 + y + grow * gy / g, 0});
  }
  Use("ScanEllipse", "INT,PA,10,160,20,0,15,10,0", raw);
  apps::EllipseReport report;
  EXPECT_EQ(report.Description(c_).toStdString(),
            "inner ellipse with half axes 15.0000 and 10.0000 mm at X 160.0000 Y 20.0000 Z 0.0000, turned 0 deg in the "
            "XY plane, every 10 deg");
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].contains("largest deviation 0.02000")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith("scene    ellipse:")) << lines[2].toStdString();
  const QJsonObject json = report.Json();
  EXPECT_NEAR(json["raw"]["largestDeviation"]["value"].toDouble(), 0.02, 1e-9);
  // The .png name is accepted too; success again gives an empty string.
  EXPECT_EQ(report.WritePlot(dir_.filePath("ellipse.png")), "");
}

}  // namespace
