// The figures the report prints: least-squares circle and roundness.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "apps/CircleFit.h"

namespace {

using apps::Point3;

// Points of a circle in the plane of axes a1, a2 with k lobes of amplitude
// amp, over sweep degrees from start.
std::vector<Point3> Lobed(double cx, double cy, double r, int k, double amp, double startDeg, double sweepDeg, int n,
                          int a1 = 0, int a2 = 1, double normal = 7) {
  std::vector<Point3> pts;
  for (int i = 0; i < n; ++i) {
    const double a = (startDeg + sweepDeg * i / n) * std::numbers::pi / 180;
    const double rr = r + amp * std::cos(k * a);
    Point3 p{normal, normal, normal};
    p[a1] = cx + rr * std::cos(a);
    p[a2] = cy + rr * std::sin(a);
    pts.push_back(p);
  }
  return pts;
}

TEST(CircleFit, LobedCircleAtMachineCoordinates) {
  // Far from the origin, so that badly conditioned sums would show.
  const auto pts = Lobed(1200.25, -830.5, 12.5, 3, 0.005, 0, 360, 720);
  const auto fit = apps::FitCircle(pts, 0, 1);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->centre[0], 1200.25, 1e-7);
  EXPECT_NEAR(fit->centre[1], -830.5, 1e-7);
  EXPECT_NEAR(fit->radius, 12.5, 1e-7);
  EXPECT_NEAR(fit->Roundness(), 0.010, 1e-6);
  EXPECT_EQ(fit->count, 720u);
}

TEST(CircleFit, ShortArcInAnotherPlane) {
  // A quarter arc in the YZ plane: the algebraic start alone would be off.
  const auto pts = Lobed(3, 4, 50, 0, 0, 30, 90, 200, 1, 2);
  const auto fit = apps::FitCircle(pts, 1, 2);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->centre[0], 3, 1e-6);
  EXPECT_NEAR(fit->centre[1], 4, 1e-6);
  EXPECT_NEAR(fit->radius, 50, 1e-6);
  EXPECT_NEAR(fit->Roundness(), 0, 1e-6);
}

TEST(CircleFit, NoCircleThroughTooFewOrCollinearPoints) {
  EXPECT_FALSE(apps::FitCircle({{0, 0, 0}, {1, 1, 0}}, 0, 1));
  EXPECT_FALSE(apps::FitCircle({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}, 0, 1));
}

TEST(CircleFit, PointFileLinesAndErrors) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.csv");
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(" 1.5 ,-2 , 0 \r\n 3 , 4.25 ,-1E-05 \r\n");
  f.close();
  const apps::PointFile read = apps::ReadPointFile(good);
  ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
  ASSERT_EQ(read.points.size(), 2u);
  EXPECT_EQ(read.points[0], (Point3{1.5, -2, 0}));
  EXPECT_EQ(read.points[1], (Point3{3, 4.25, -1e-5}));

  const QString bad = dir.filePath("bad.csv");
  QFile g(bad);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write(" 1 , 2 , 3 \r\n 1 , x , 3 \r\n");
  g.close();
  const apps::PointFile broken = apps::ReadPointFile(bad);
  EXPECT_TRUE(broken.points.empty());
  EXPECT_TRUE(broken.error.contains("bad.csv:2:")) << broken.error.toStdString();
  EXPECT_FALSE(apps::ReadPointFile(dir.filePath("none.csv")).error.isEmpty());
}

}  // namespace
