// Each fit recovers a known feature from noisy points within the noise.
#include "geometry/Fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>


namespace Fits {
namespace {

// Standard deviation, in length units, of the noise that Noise() adds to each FitTest radius; the
// tolerances below are multiples of it, so sigma is expected within 0.0004 of 0.002.
constexpr double kNoise = 0.002;

// The generator is seeded with 7, so every run draws the same noise and a failing tolerance shows
// up again on the next run.
class FitTest : public ::testing::Test {
 protected:
  // A fresh distribution is built on each call but rng_ is shared, so the noise a point gets
  // depends on how many draws earlier Ring calls in the same test made.
  double Noise() { return std::normal_distribution<double>(0.0, kNoise)(rng_); }
  // Points on a circle of radius r about centre in the plane across axis,
  // at heights along the axis, with radial noise.
  std::vector<Vec3> Ring(const Vec3& centre, const Vec3& axis, double r, int n, double height = 0,
                         double sweepDeg = 360) {
    // The code uses col(0) and col(1) as the directions spanning the ring's plane and col(2) as
    // the direction in which height is measured.
    const Eigen::Matrix3d m = AxisFrameOf(axis.normalized());
    std::vector<Vec3> out;
    for (int i = 0; i < n; ++i) {
      // The end of the sweep is excluded. With 360 degrees and n = 400, the step is 0.9 degrees
      // and the last point sits at 359.1, so no point repeats the first.
      const double t = sweepDeg * M_PI / 180 * i / n;
      const Vec3 radial = std::cos(t) * m.col(0) + std::sin(t) * m.col(1);
      // Noise changes only the radius, so each point stays exactly in its plane at the given
      // height and is displaced only outward or inward.
      out.push_back(centre + height * m.col(2) + (r + Noise()) * radial);
    }
    return out;
  }
  // Declared after the member functions but constructed with the fixture, so each TEST_F starts
  // from seed 7 again.
  std::mt19937_64 rng_{7};
};

// Each case pairs the two in-plane coordinate indices passed to FitCircleInPlane with the axis
// across that plane: XY about Z, YZ about X, and ZX about Y.
TEST_F(FitTest, CircleInEachWorkingPlane) {
  struct Case {
    int i, j;
    Vec3 axis;
  };
  for (const Case& c : {Case{0, 1, Vec3::UnitZ()}, Case{1, 2, Vec3::UnitX()}, Case{2, 0, Vec3::UnitY()}}) {
    const Vec3 centre(10, -20, 5);
    const FitResult f = FitCircleInPlane(Ring(centre, c.axis, 12.5, 400), c.i, c.j);
    ASSERT_TRUE(f.ok) << f.error;
    // The allowed centre error is 5 * 0.002 / sqrt(400) * 10 = 0.005, because averaging 400 noisy
    // radii shrinks the centre's scatter by a factor of 20.
    EXPECT_NEAR((f.centre - centre).norm(), 0, 5 * kNoise / std::sqrt(400.0) * 10);
    // 3 * kNoise = 0.006.
    EXPECT_NEAR(f.radius, 12.5, 3 * kNoise);
    EXPECT_NEAR(f.sigma, kNoise, 0.2 * kNoise);
  }
}

TEST_F(FitTest, CircleArcOfSixtyDegrees) {
  const Vec3 centre(1, 2, 3);
  // The ring covers only 60 degrees, with 600 points from 0 up to just under 60. The centre has to
  // be found from a short arc.
  const FitResult f = FitCircleInPlane(Ring(centre, Vec3::UnitZ(), 40, 600, 0, 60), 0, 1);
  ASSERT_TRUE(f.ok);
  EXPECT_NEAR((f.centre - centre).norm(), 0, 0.01);
  EXPECT_NEAR(f.radius, 40, 0.01);
}

// The true axis is passed to FitCircleAboutAxis, so only the centre and radius in the plane across
// it are fitted.
TEST_F(FitTest, CircleInSpaceAboutATiltedAxis) {
  const Vec3 axis = Vec3(1, 1, 2).normalized();
  const Vec3 centre(5, 6, 7);
  const FitResult f = FitCircleAboutAxis(Ring(centre, axis, 8, 300), axis);
  ASSERT_TRUE(f.ok);
  EXPECT_LT((f.centre - centre).norm(), 0.001);
  EXPECT_NEAR(f.radius, 8, 0.001);
}

// The guess UnitZ is atan(sqrt(0.05)), about 12.6 degrees, off the true axis (0.1, -0.2, 1). The
// fit has to turn the axis a long way from where it starts.
TEST_F(FitTest, CylinderAxisFromAStartTenDegreesOff) {
  const Vec3 axis = Vec3(0.1, -0.2, 1).normalized();
  const Vec3 base(3, 4, -10);
  std::vector<Vec3> points;
  // Five rings at heights 0, 5, 10, 15 and 20 along the true axis, 200 points each, give 1000
  // points.
  for (int level = 0; level < 5; ++level) {
    const auto ring = Ring(base, axis, 15, 200, 5.0 * level);
    points.insert(points.end(), ring.begin(), ring.end());
  }
  const FitResult f = FitCylinder(points, Vec3::UnitZ());
  ASSERT_TRUE(f.ok) << f.error;
  // A dot product above cos(1e-3) means the fitted axis is within 1 mrad of the true one, with the
  // same sense.
  EXPECT_GT(f.axis.dot(axis), std::cos(1e-3));
  EXPECT_NEAR(f.radius, 15, 0.001);
  // The reported axis point lies on the true axis.
  const Vec3 w = f.centre - base;
  // Subtracting w's component along the axis leaves its perpendicular offset, so the centre may
  // lie anywhere along the axis line and still pass.
  EXPECT_LT((w - w.dot(axis) * axis).norm(), 0.002);
  EXPECT_NEAR(f.sigma, kNoise, 0.2 * kNoise);
}

// Three rings at heights 0, 4 and 8 about +Z, with a guess pointing almost along -Z. The data
// alone cannot tell the two senses apart.
TEST_F(FitTest, CylinderAxisKeepsTheSenseOfTheGuess) {
  std::vector<Vec3> points;
  for (int level = 0; level < 3; ++level) {
    const auto ring = Ring(Vec3::Zero(), Vec3::UnitZ(), 5, 100, 4.0 * level);
    points.insert(points.end(), ring.begin(), ring.end());
  }
  // A z component below -0.999 shows the fitted axis was flipped to follow the guess.
  EXPECT_LT(FitCylinder(points, Vec3(0, 0.05, -1)).axis.z(), -0.999);
}

// With slope -0.25, the ring radius falls from 15 at height 0 to 15 - 0.25 * 16 = 11 at height 16.
TEST_F(FitTest, ConeAxisAndHalfAngle) {
  const Vec3 axis = Vec3(0.05, 0.1, 1).normalized();
  const Vec3 base(0, 0, 0);
  const double r0 = 15, slope = -0.25;  // radius shrinks by a quarter per unit of height
  std::vector<Vec3> points;
  for (int level = 0; level < 5; ++level) {
    const double h = 4.0 * level;
    const auto ring = Ring(base, axis, r0 + slope * h, 200, h);
    points.insert(points.end(), ring.begin(), ring.end());
  }
  const FitResult f = FitCone(points, Vec3::UnitZ());
  ASSERT_TRUE(f.ok) << f.error;
  // This allows up to 2 mrad, looser than the cylinder's 1 mrad.
  EXPECT_GT(f.axis.dot(axis), std::cos(2e-3));
  EXPECT_NEAR(f.slope, slope, 0.001);
  // The radius at the reported axis point matches the true cone there.
  const double h = (f.centre - base).dot(axis);
  EXPECT_NEAR(f.radius, r0 + slope * h, 0.005);
}

// Only a cap is sampled: latitudes from 0.2 rad up to 0.2 + 1.3 * 39/40, about 1.47 rad. The
// sphere must be fitted from part of its surface.
TEST_F(FitTest, SphereFromACap) {
  const Vec3 centre(110, 80, 0);
  std::vector<Vec3> points;
  for (int i = 0; i < 2000; ++i) {
    // i % 40 selects one of 40 latitudes and i / 40 one of 50 longitudes, giving 2000 points.
    const double lat = 0.2 + 1.3 * (i % 40) / 40.0, lon = 2 * M_PI * (i / 40) / 50.0;
    const Vec3 d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
    points.push_back(centre + (12.5 + Noise()) * d);
  }
  const FitResult f = FitSphere(points);
  ASSERT_TRUE(f.ok);
  EXPECT_LT((f.centre - centre).norm(), 0.002);
  EXPECT_NEAR(f.radius, 12.5, 0.002);
  EXPECT_NEAR(f.sigma, kNoise, 0.2 * kNoise);
}

// The points are spaced 0.1 apart along dir, and the noise is applied only along Z.
TEST_F(FitTest, LineRunsFromFirstToLastPoint) {
  const Vec3 dir = Vec3(-1, 2, 0.5).normalized();
  std::vector<Vec3> points;
  for (int i = 0; i < 500; ++i) points.push_back(Vec3(1, 1, 1) + 0.1 * i * dir + Noise() * Vec3(0, 0, 1));
  const FitResult f = FitLine(points);
  ASSERT_TRUE(f.ok);
  EXPECT_GT(f.axis.dot(dir), std::cos(1e-3));
  const Vec3 w = f.centre - Vec3(1, 1, 1);
  // This is the perpendicular distance of the reported point from the true line. Any position
  // along the line is accepted.
  EXPECT_LT((w - w.dot(dir) * dir).norm(), 0.001);
}

// Each input below has too few points, or points that do not fix the feature. The cylinder case
// gets a zero guess axis.
TEST_F(FitTest, TooFewOrDegeneratePointsFailWithAReason) {
  EXPECT_FALSE(FitCircleInPlane({Vec3(0, 0, 0), Vec3(1, 0, 0)}, 0, 1).ok);
  const FitResult collinear = FitCircleInPlane({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0)}, 0, 1);
  EXPECT_FALSE(collinear.ok);
  EXPECT_FALSE(collinear.error.empty());
  EXPECT_FALSE(FitSphere({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}).ok);
  EXPECT_FALSE(FitLine({Vec3(1, 1, 1), Vec3(1, 1, 1)}).ok);
  // Twenty points of one flat ring with a zero-length guess axis.
  EXPECT_FALSE(FitCylinder(Ring(Vec3::Zero(), Vec3::UnitZ(), 5, 20), Vec3::Zero()).ok);
}


// Points of a circle in the plane of axes a1, a2 with k lobes of amplitude
// amp, over sweep degrees from start; the other coordinate is `normal`.
std::vector<Vec3> Lobed(double cx, double cy, double r, int k, double amp, double startDeg, double sweepDeg, int n,
                        int a1 = 0, int a2 = 1, double normal = 7) {
  std::vector<Vec3> pts;
  for (int i = 0; i < n; ++i) {
    // The angle runs from startDeg up to, but excluding, startDeg + sweepDeg, in radians.
    const double a = (startDeg + sweepDeg * i / n) * M_PI / 180;
    // There are k lobes of amplitude amp. With k = 3 and amp = 0.005, the radius swings between r
    // - 0.005 and r + 0.005.
    const double rr = r + amp * std::cos(k * a);
    // All three coordinates start at normal, so the coordinate that is neither a1 nor a2 keeps
    // that value.
    Vec3 p = Vec3::Constant(normal);
    p[a1] = cx + rr * std::cos(a);
    p[a2] = cy + rr * std::sin(a);
    pts.push_back(p);
  }
  return pts;
}

// 720 points at 0.5 degree steps. The three lobes give residuals from -0.005 to 0.005, so the
// expected Form() is their span, 0.010.
TEST(CircleFit, LobedCircleAtMachineCoordinates) {
  // Far from the origin, so that badly conditioned sums would show.
  const FitResult f = FitCircleInPlane(Lobed(1200.25, -830.5, 12.5, 3, 0.005, 0, 360, 720), 0, 1);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_NEAR(f.centre.x(), 1200.25, 1e-7);
  EXPECT_NEAR(f.centre.y(), -830.5, 1e-7);
  // The fitted centre is expected to take the points' out-of-plane coordinate exactly, with no
  // rounding.
  EXPECT_DOUBLE_EQ(f.centre.z(), 7);
  EXPECT_NEAR(f.radius, 12.5, 1e-7);
  EXPECT_NEAR(f.Form(), 0.010, 1e-6);
  EXPECT_NEAR(f.minResidual, -0.005, 1e-6);
  EXPECT_NEAR(f.maxResidual, 0.005, 1e-6);
  // count reports every input point; none is dropped.
  EXPECT_EQ(f.count, 720u);
}

TEST(CircleFit, ShortArcInAnotherPlane) {
  // A quarter arc in the YZ plane: the algebraic start alone would be off.
  const FitResult f = FitCircleInPlane(Lobed(3, 4, 50, 0, 0, 30, 90, 200, 1, 2), 1, 2);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_NEAR(f.centre.y(), 3, 1e-6);
  EXPECT_NEAR(f.centre.z(), 4, 1e-6);
  EXPECT_NEAR(f.radius, 50, 1e-6);
  EXPECT_NEAR(f.Form(), 0, 1e-6);
}

TEST_F(FitTest, CylinderWithALobedLevelShowsItInItsForm) {
  // Five rings; the middle one has two lobes of 0.01, the others are round.
  std::vector<Vec3> points;
  const Eigen::Matrix3d m = AxisFrameOf(Vec3::UnitZ());
  for (int level = 0; level < 5; ++level)
    for (int i = 0; i < 180; ++i) {
      const double t = 2 * M_PI * i / 180;
      // Only level 2 varies, as 15 ± 0.01 with two lobes. That ring's peak-to-valley, 0.02, is the
      // expected Form() of the whole cylinder.
      const double r = 15 + (level == 2 ? 0.01 * std::cos(2 * t) : 0.0);
      // The levels are 10 apart along m.col(2), starting from (10, 80, -40).
      points.push_back(Vec3(10, 80, -40) + 10.0 * level * m.col(2) + r * (std::cos(t) * m.col(0) + std::sin(t) * m.col(1)));
    }
  const FitResult f = FitCylinder(points, Vec3::UnitZ());
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_NEAR(f.radius, 15, 1e-4);
  EXPECT_NEAR(f.Form(), 0.02, 1e-4);
  EXPECT_GT(f.maxResidual, 0.009);
  EXPECT_LT(f.minResidual, -0.009);
}

TEST_F(FitTest, PlaneNormalOnTheSideOfTheGuessAndItsFlatness) {
  const Vec3 normal = Vec3(0.1, -0.2, 1).normalized();
  const Eigen::Matrix3d m = AxisFrameOf(normal);
  std::vector<Vec3> points;
  // A wave across the face, symmetric about its middle so that it does not tilt the plane.
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j) {
      // cos(2πi/20) is 1 at i = 0 and -1 at i = ±10. The amplitude 0.003 therefore gives a
      // peak-to-valley of 0.006, the expected Form().
      const double wave = 0.003 * std::cos(2 * M_PI * i / 20.0);
      points.push_back(Vec3(160, 80, 0) + double(i) * m.col(0) + double(j) * m.col(1) + wave * normal);
    }
  const FitResult up = FitPlane(points);
  ASSERT_TRUE(up.ok) << up.error;
  EXPECT_GT(up.axis.dot(normal), std::cos(1e-6));
  EXPECT_NEAR(up.Form(), 0.006, 1e-5);
  // The reported centre must lie in the plane through (160, 80, 0) across the true normal, to
  // within 1e-3.
  EXPECT_NEAR(normal.dot(up.centre - Vec3(160, 80, 0)), 0, 1e-3);
  // With the guess -UnitZ, the same points are expected to give a normal with negative z.
  EXPECT_LT(FitPlane(points, -Vec3::UnitZ()).axis.z(), 0);
}

// A fit refuses points that do not determine its feature, and says why.
struct Degenerate {
  // Used as the generated test's name.
  const char* name;
  // Kept as a callable so each fit runs inside its own test, not while the parameters are built.
  std::function<FitResult()> fit;
  // A substring that must occur in the error text; the full message need not match.
  const char* reason;
};

class DegenerateFit : public ::testing::TestWithParam<Degenerate> {};

// A failure prints the actual error text, so a changed message shows which wording to look for.
TEST_P(DegenerateFit, RefusedWithAReason) {
  const FitResult f = GetParam().fit();
  EXPECT_FALSE(f.ok);
  EXPECT_NE(f.error.find(GetParam().reason), std::string::npos) << f.error;
}

// 36 points 10 degrees apart on a circle of radius 5, all at z = 2. They span only one plane.
std::vector<Vec3> FlatRing() {
  std::vector<Vec3> pts;
  for (int i = 0; i < 36; ++i) pts.push_back(Vec3(5 * std::cos(i * M_PI / 18), 5 * std::sin(i * M_PI / 18), 2));
  return pts;
}

// Each step moves by (1, 2, -1) from (1, 2, 3), so any number of these points lies on one line.
std::vector<Vec3> Collinear(int n) {
  std::vector<Vec3> pts;
  for (int i = 0; i < n; ++i) pts.push_back(Vec3(1 + i, 2 + 2 * i, 3 - i));
  return pts;
}

// The printed test names come from Degenerate::name, for example
// DegenerateFit.RefusedWithAReason/CircleOfTwoPoints.
INSTANTIATE_TEST_SUITE_P(
    Fits, DegenerateFit,
    ::testing::Values(
        Degenerate{"CircleOfTwoPoints", [] { return FitCircleInPlane({Vec3(0, 0, 0), Vec3(1, 0, 0)}, 0, 1); },
                   "at least three points"},
        Degenerate{"CircleOfCollinearPoints", [] { return FitCircleInPlane(Collinear(5), 0, 1); }, "one line"},
        Degenerate{"CircleOfOnePointRepeated",
                   [] { return FitCircleInPlane(std::vector<Vec3>(4, Vec3(1, 2, 3)), 0, 1); }, "coincide"},
        Degenerate{"CircleAboutNoAxis", [] { return FitCircleAboutAxis(FlatRing(), Vec3::Zero()); }, "no length"},
        Degenerate{"CylinderOfOneFlatRing", [] { return FitCylinder(FlatRing(), Vec3::UnitZ()); }, "one plane"},
        Degenerate{"CylinderOfFourPoints", [] { return FitCylinder(Collinear(4), Vec3::UnitZ()); }, "five points"},
        Degenerate{"ConeOfOneFlatRing", [] { return FitCone(FlatRing(), Vec3::UnitZ()); }, "one plane"},
        Degenerate{"SphereOfOneFlatRing", [] { return FitSphere(FlatRing()); }, "one plane"},
        Degenerate{"LineOfOnePoint", [] { return FitLine({Vec3(1, 1, 1), Vec3(1, 1, 1)}); }, "coincide"},
        Degenerate{"PlaneOfCollinearPoints", [] { return FitPlane(Collinear(6)); }, "one line"},
        Degenerate{"PointThatIsNoNumber",
                   [] {
                     auto pts = FlatRing();
                     // One coordinate of one point is replaced by NaN. The fit is expected to
                     // refuse it rather than return a NaN result.
                     pts[3].x() = std::nan("");
                     return FitCircleInPlane(pts, 0, 1);
                   },
                   "not a number"}),
    [](const ::testing::TestParamInfo<Degenerate>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Fits
