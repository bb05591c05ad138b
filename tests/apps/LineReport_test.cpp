// The line scan's report: the fitted lines, their straightness across the
// line towards the free side, the scene's face, the JSON and the profile
// plot; on point files made here and end to end on the built-in wall.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "apps/reports/LineReport.h"
#include "tests/apps/TraceraProcess.h"
#include "tests/apps/ReportFiles.h"

namespace {

using apps_test::WritePoints;

using apps::Point3;


// Points along X from 85 to 135 on the face Y = 130 whose free side is -Y,
// standing off the face towards -Y by a wave of `waves` periods over the
// length and amplitude `amplitude` (a cosine: whole periods of it leave the
// least-squares line on the face).
std::vector<Point3> WavyLine(int count, int waves, double amplitude) {
  std::vector<Point3> points;
  for (int i = 0; i < count; ++i) {
    const double t = 50.0 * i / (count - 1);
    const double off = amplitude * std::cos(2 * std::numbers::pi * waves * t / 50);
    points.push_back({85 + t, 130 - off, 0});
  }
  return points;
}

class LineReportOnFiles : public apps_test::ReportOnFiles {
 protected:
  void Use(const QString& instruction, const std::vector<Point3>& raw, const std::vector<Point3>& filtered = {}) {
    ReportOnFiles::Use("ScanLine", instruction, raw, filtered);
  }
};

TEST_F(LineReportOnFiles, StraightnessIsTheBandAcrossTheLineTowardsTheFreeSide) {
  Use("PX,0.1,85,130,0,135,130,0,-Y,RWC,2.5", WavyLine(501, 2, 0.004), WavyLine(501, 2, 0.001));
  apps::LineReport report;
  EXPECT_EQ(report.Description(c_).toStdString(),
            "line from X 85.0000 Y 130.0000 Z 0.0000 to X 135.0000 Y 130.0000 Z 0.0000, 50.0000 mm long, probed from "
            "-Y, a point every 0.1 mm along X, filtered below waves of 2.5 mm");
  report.Measure(c_);
  const QStringList lines = report.ResultLines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[1].toStdString(),
            "raw      501 points   centre X 110.0000 Y 130.0000 Z 0.0000   direction 1.000000 0.000000 0.000000   "
            "length 50.0000   straightness 0.00800   sigma 0.00283 mm");
  EXPECT_TRUE(lines[2].contains("straightness 0.00200")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("scene    wall: the raw line lies 0.00001 off the face")) << lines[3].toStdString();

  const QJsonObject json = report.Json();
  EXPECT_EQ(json["kind"].toString(), "line");
  EXPECT_NEAR(json["raw"]["straightness"]["value"].toDouble(), 0.008, 1e-7);
  // Across points to the free side, -Y.
  EXPECT_NEAR(json["raw"]["across"]["y"].toDouble(), -1, 1e-12);
  EXPECT_NEAR(json["filtered"]["straightness"]["value"].toDouble(), 0.002, 1e-7);
  EXPECT_DOUBLE_EQ(json["nominal"]["cutoffWavelength"]["value"].toDouble(), 2.5);
  EXPECT_EQ(json["scene"]["name"].toString(), "wall");

  ASSERT_EQ(report.WritePlot(dir_.filePath("line.svg")), "");
  QFile svg(dir_.filePath("line.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QByteArray text = svg.readAll();
  // The raw and the filtered profile, and the legend's swatch of each.
  EXPECT_EQ(text.count("<polyline"), 4);
  EXPECT_TRUE(text.contains("straightness 0.00800 mm over 50.0000 mm"));
  EXPECT_FALSE(report.WritePlot(dir_.filePath("line.pdf")).isEmpty());
}

TEST_F(LineReportOnFiles, ADeviationTowardsTheFreeSideIsPositive) {
  // One point stands 0.01 off the face towards -Y: the band's top is that point.
  std::vector<Point3> points = WavyLine(101, 0, 0);
  points[50][1] -= 0.01;
  Use("PS,0.5,85,130,0,135,130,0,-Y", points);
  apps::LineReport report;
  report.Measure(c_);
  ASSERT_EQ(report.WritePlot(dir_.filePath("p.svg")), "");
  const QJsonObject json = report.Json();
  EXPECT_NEAR(json["raw"]["straightness"]["value"].toDouble(), 0.01, 1e-9);
  EXPECT_NEAR(json["raw"]["largestDistance"]["value"].toDouble(), 0.01 * 100 / 101, 1e-9);
  EXPECT_LT(json["raw"]["centre"]["y"].toDouble(), 130);
}

TEST_F(LineReportOnFiles, ASideAlongTheLineMeasuresAcrossItInTheWorkingPlane) {
  Use("PX,0.1,85,130,0,135,130,0,+X", WavyLine(201, 1, 0.003));
  apps::LineReport report;
  report.Measure(c_);
  const QJsonObject json = report.Json();
  EXPECT_NEAR(std::fabs(json["raw"]["across"]["y"].toDouble()), 1, 1e-9);
  EXPECT_NEAR(json["raw"]["straightness"]["value"].toDouble(), 0.006, 1e-7);
}

TEST_F(LineReportOnFiles, WhatCannotBeMeasuredIsSaidNotMadeUp) {
  apps::LineReport unreadable;
  Use("PQ,0.1,85,130,0,135,130,0,-Y", WavyLine(11, 0, 0));
  EXPECT_TRUE(unreadable.Description(c_).isEmpty());
  unreadable.Measure(c_);
  EXPECT_TRUE(unreadable.ResultLines().isEmpty());
  EXPECT_EQ(unreadable.Json()["error"].toString(), "the instruction has no line");

  // All points in one place: no direction to fit.
  apps::LineReport coincident;
  Use("PX,0.1,85,130,0,135,130,0,-Y", std::vector<Point3>(5, Point3{85, 130, 0}));
  coincident.Measure(c_);
  ASSERT_EQ(coincident.ResultLines().size(), 2);
  EXPECT_TRUE(coincident.ResultLines()[1].startsWith("raw      no line: ")) << coincident.ResultLines()[1].toStdString();
  EXPECT_TRUE(coincident.Json()["raw"].toObject().contains("error"));
  EXPECT_FALSE(coincident.WritePlot(dir_.filePath("none.svg")).isEmpty());
}

TEST(LineReportOnMachine, TheWallMeasuredAndSmoothed) {
  apps_test::Tracera t;
  const apps_test::Result r = t.Run({"run", "ScanLine", "PX,0.1,85,130,0,135,130,0,-Y,RWC,2.5", "--report",
                                     "line.json", "--plot", "line.png"});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("profile plot")) << r.out.toStdString();
  QFile f(t.Path("line.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject feature = QJsonDocument::fromJson(f.readAll()).object()["feature"].toObject();
  // The wall's two waves of 0.004 over its 60 mm: about 0.008 peak to valley
  // over 50 mm, with noise of 0.0005 on top in the raw points; the filter
  // takes the noise off and keeps the waves.
  const double raw = feature["raw"]["straightness"]["value"].toDouble();
  const double filtered = feature["filtered"]["straightness"]["value"].toDouble();
  EXPECT_GT(raw, 0.007);
  EXPECT_LT(raw, 0.014);
  EXPECT_LT(filtered, raw);
  EXPECT_GT(filtered, 0.006);
  EXPECT_LT(std::fabs(feature["scene"]["offset"]["value"].toDouble()), 0.002);
  EXPECT_GT(QFile(t.Path("line.png")).size(), 1000);
}

}  // namespace
