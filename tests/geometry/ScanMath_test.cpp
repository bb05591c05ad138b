/*
 * Checks the ScanMath geometry helpers: vector arithmetic, including outputs that alias inputs;
 * orthonormal frames built around an axis and conversions into and out of them; distances, angles
 * and inverse trig; clamps and rounding; axis names; and nominal points and normals on ellipses,
 * cones and spheres. Expected vectors are compared per component through ExpectVectorNear, and
 * frame axes are read as matrix columns through Column. Failing calls are checked by the error
 * number that ErrorNumberOf reports. The last test requires the value-returning vector forms to
 * give exactly the same doubles as the routines with output arguments.
 */
#include "geometry/ScanMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <limits>
#include <string>
#include <vector>

#include "support/RuntimeError.h"
#include "support/TextRules.h"
#include "common/ErrorNumber.h"

namespace {

using ScanMath::FrameMatrix;
using ScanMath::Vector;

// Absolute tolerance per component; the surface-point tests loosen it to 1e-9 because their
// results pass through trigonometry in degrees.
constexpr double kTol = 1e-12;

// Compares each component on its own, so a failure message names the index rather than reporting a
// norm.
void ExpectVectorNear(const Vector& expected, const Vector& actual, double tol = kTol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], tol) << "component " << i;
}

// Frames keep their axes as columns, so column j is m[0][j], m[1][j], m[2][j]; the tests expect
// column 2 to be the axis itself.
Vector Column(const FrameMatrix& m, int j) { return {m[0][j], m[1][j], m[2][j]}; }

using testing_support::ErrorNumberOf;

// --- Vector arithmetic ----------------------------------------------------

TEST(ScanMathVectors, ArithmeticAllowsTheResultToBeAnArgument) {
  Vector a{1, 2, 3};
  const Vector b{10, 20, 30};
  // The output is also the first input, so each routine must read both components of a slot before
  // writing it: (1,2,3)+(10,20,30) gives (11,22,33).
  ScanMath::VectorAdd(a, b, a);
  ExpectVectorNear({11, 22, 33}, a);
  ScanMath::VectorSubtract(a, b, a);
  ExpectVectorNear({1, 2, 3}, a);
  // Adds s times b into a in place: (1,2,3) - 0.5*(10,20,30) = (-4,-8,-12).
  ScanMath::VectorAddScaled(a, b, -0.5);
  ExpectVectorNear({-4, -8, -12}, a);
  ScanMath::VectorNegate(a, a);
  ExpectVectorNear({4, 8, 12}, a);
  Vector c{};
  ScanMath::VectorCopy(a, c);
  ExpectVectorNear(a, c);
  EXPECT_DOUBLE_EQ(4 * 10 + 8 * 20 + 12 * 30, ScanMath::DotProduct(a, b));
}

struct NormalizeCase {
  Vector in;
  Vector out;
  double length;
};

TEST(ScanMathVectors, NormalizeScalesToUnitAndLeavesZeroAlone) {
  // The zero vector is returned unchanged with length 0 and raises no error; (3,0,4) has length 5
  // and becomes (0.6,0,0.8).
  const NormalizeCase cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 0},
      {{3, 0, 4}, {0.6, 0, 0.8}, 5},
      {{0, -2, 0}, {0, -1, 0}, 2},
      {{-1, 2, 2}, {-1.0 / 3, 2.0 / 3, 2.0 / 3}, 3},
  };
  for (const auto& c : cases) {
    Vector v = c.in;
    // Starts at -1 so the zero case proves that Normalize writes the length too.
    double length = -1;
    ScanMath::Normalize(v, length);
    ExpectVectorNear(c.out, v);
    EXPECT_DOUBLE_EQ(c.length, length);
  }
}

TEST(ScanMathVectors, CrossProductGivesUnitNormalAndMagnitude) {
  Vector c{};
  double length = -1;
  // CrossProduct returns the unit direction and the magnitude separately.
  ScanMath::CrossProduct({1, 0, 0}, {0, 1, 0}, c, length);
  ExpectVectorNear({0, 0, 1}, c);
  EXPECT_DOUBLE_EQ(1, length);

  // (0,2,0)x(3,0,0) = (0,0,-6), giving the unit vector (0,0,-1) and length 6.
  ScanMath::CrossProduct({0, 2, 0}, {3, 0, 0}, c, length);
  ExpectVectorNear({0, 0, -1}, c);
  EXPECT_DOUBLE_EQ(6, length);

  // Parallel factors give a zero vector and length 0, not an error.
  ScanMath::CrossProduct({1, 2, 3}, {-2, -4, -6}, c, length);
  ExpectVectorNear({0, 0, 0}, c);
  EXPECT_DOUBLE_EQ(0, length);
}

TEST(ScanMathVectors, CrossProductIntoItsOwnFactor) {
  Vector a{1, 0, 0};
  const Vector b{0, 1, 0};
  double length = 0;
  // The result overwrites the first factor, so every component must be computed from the old
  // values before any is stored.
  ScanMath::CrossProduct(a, b, a, length);
  ExpectVectorNear({0, 0, 1}, a);
  Vector d{0, 0, 1};
  // Aliasing the second factor: (0,1,0)x(0,0,1) = (1,0,0).
  ScanMath::CrossProduct({0, 1, 0}, d, d, length);
  ExpectVectorNear({1, 0, 0}, d);
}

// --- Frames ------------------------------------------------------------

TEST(ScanMathFrames, KnownAxesGiveKnownFrames) {
  // Column 2 must equal the axis; columns 0 and 1 are the expected perpendicular axes for each
  // exact axis direction.
  struct Case {
    Vector axis, column0, column1;
  } const cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    FrameMatrix m{};
    ScanMath::AxisFrame(c.axis, m);
    ExpectVectorNear(c.column0, Column(m, 0));
    ExpectVectorNear(c.column1, Column(m, 1));
    ExpectVectorNear(c.axis, Column(m, 2));
  }
}

TEST(ScanMathFrames, FramesAreOrthonormalAndRightHanded) {
  // The last two axes are almost on the Y and X axes, which exercises the frame choice near its
  // degenerate directions.
  const std::vector<Vector> axes = {{0, 0, 1},  {1, 0, 0},   {-1, 0, 0}, {1, 2, 3},
                                    {-3, 1, -2}, {0, 1, 1e-9}, {1, 1e-12, 0}};
  for (Vector axis : axes) {
    double length = 0;
    // Normalized first, because column 2 is compared with the axis itself.
    ScanMath::Normalize(axis, length);
    FrameMatrix m{};
    ScanMath::AxisFrame(axis, m);
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        // The dot products of the columns must form the identity matrix, which means the frame is
        // orthonormal.
        EXPECT_NEAR(j == k ? 1.0 : 0.0, ScanMath::DotProduct(Column(m, j), Column(m, k)), kTol);
      }
    }
    Vector cross{};
    // Column 0 x column 1 = column 2 means the frame is right-handed.
    ScanMath::CrossProduct(Column(m, 0), Column(m, 1), cross, length);
    ExpectVectorNear(Column(m, 2), cross);
    ExpectVectorNear(axis, Column(m, 2));
    // Exact equality: the X component of column 1 must be zero, not merely small.
    EXPECT_EQ(0.0, m[0][1]) << "column 1 lies in the Y-Z plane";
  }
}

TEST(ScanMathFrames, ToFrameThenFromFrameReturnsTheVector) {
  Vector axis{2, -1, 0.5};
  double length = 0;
  ScanMath::Normalize(axis, length);
  FrameMatrix m{};
  ScanMath::AxisFrame(axis, m);
  const Vector v{3.5, -7, 11};
  Vector local{};
  ScanMath::ToFrame(v, m, local);
  // The third local component is the projection of v on the axis.
  EXPECT_NEAR(ScanMath::DotProduct(v, axis), local[2], kTol);
  Vector back{};
  ScanMath::FromFrame(local, m, back);
  ExpectVectorNear(v, back);

  // In place, as the scans call them.
  Vector w = v;
  // In-place use must give the same result as writing to a separate vector.
  ScanMath::ToFrame(w, m, w);
  ExpectVectorNear(local, w);
  ScanMath::FromFrame(w, m, w);
  ExpectVectorNear(v, w);
}

// --- Distances and angles ------------------------------------------------

TEST(ScanMathDistances, DistancesAndSignedPlaneDistance) {
  // Differences (3,4) give 5; differences (3,4,12) give 13.
  EXPECT_DOUBLE_EQ(5, ScanMath::Distance2D(1, 1, 4, 5));
  EXPECT_DOUBLE_EQ(13, ScanMath::Distance3D(1, 2, 3, 4, 6, 15));
  // Signed distance from the plane through (1,1,1) with normal (0,0,1): z 3 gives 3-1 = 2, and z
  // -3 gives -4, on the far side.
  EXPECT_DOUBLE_EQ(2, ScanMath::PlaneDistance({1, 1, 1}, {0, 0, 1}, {5, -3, 3}));
  EXPECT_DOUBLE_EQ(-4, ScanMath::PlaneDistance({1, 1, 1}, {0, 0, 1}, {5, -3, -3}));
}

// Takes y before x and returns degrees in [0,360), so (y=-1, x=0) gives 270 rather than -90; (0,0)
// gives 0.
TEST(ScanMathAngles, VectorAngle2DTakesYFirst) {
  struct Case {
    double y, x, degrees;
  } const cases[] = {
      {0, 5, 0},    {0, -5, 180},  {0, 0, 0},    {1, 1, 45},     {-1, 0, 270},
      {-1, 1, 315}, {1, 0, 90},    {1, -1, 135}, {-1, -1, 225},  {1e-9, -1, 180 - 1e-9 / ScanMath::kDegToRad},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.degrees, ScanMath::VectorAngle2D(c.y, c.x), 1e-9) << "y=" << c.y << " x=" << c.x;
  }
}

TEST(ScanMathAngles, ArcSinAndArcCosValues) {
  struct Case {
    double x, asin, acos;
  } const cases[] = {
      {0, 0, std::numbers::pi / 2},
      {0.5, std::numbers::pi / 6, std::numbers::pi / 3},
      {-0.5, -std::numbers::pi / 6, 2 * std::numbers::pi / 3},
      {std::sqrt(0.5), std::numbers::pi / 4, std::numbers::pi / 4},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.asin, ScanMath::ArcSin(c.x), kTol) << c.x;
    EXPECT_NEAR(c.acos, ScanMath::ArcCos(c.x), kTol) << c.x;
  }
}

// Exactly ±1 reports division by zero; anything beyond that, or NaN, reports an invalid call.
TEST(ScanMathAngles, ArcSinAndArcCosFailAtAndBeyondOne) {
  struct Case {
    double x;
    long error;
  } const cases[] = {
      {1, support::kDivisionByZero},  {-1, support::kDivisionByZero}, {1.5, support::kInvalidCall},
      {-2, support::kInvalidCall},    {std::nan(""), support::kInvalidCall},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error, ErrorNumberOf([&] { ScanMath::ArcSin(c.x); })) << c.x;
    EXPECT_EQ(c.error, ErrorNumberOf([&] { ScanMath::ArcCos(c.x); })) << c.x;
  }
}

// --- Clamps and rounding -------------------------------------------------

TEST(ScanMathClamps, NestedMaxMinClampsIntoRange) {
  struct Case {
    double x, clamped;
  } const cases[] = {{1, 0.4}, {0, 0.01}, {0.2, 0.2}, {-5, 0.01}, {0.4, 0.4}, {0.01, 0.01}};
  for (const auto& c : cases) {
    // MaxValue(0.01, MinValue(0.4, x)) clamps x into [0.01, 0.4]: 1 becomes 0.4 and -5 becomes
    // 0.01.
    EXPECT_EQ(c.clamped, ScanMath::MaxValue(0.01, ScanMath::MinValue(0.4, c.x))) << c.x;
  }
  // The variadic forms take any number of arguments.
  EXPECT_EQ(9, ScanMath::MaxValue(1, 2, 9, -3, 4));
  EXPECT_EQ(-3, ScanMath::MinValue(1, 2, 9, -3, 4));
  EXPECT_EQ(7, ScanMath::MaxInteger(7, -2));
  EXPECT_EQ(7, ScanMath::MaxInteger(-2, 7));
}

TEST(ScanMathClamps, CeilingAndFloor) {
  struct Case {
    double v, ceiling, floor;
  } const cases[] = {
      {2, 2, 2}, {2.1, 3, 2}, {-2.7, -2, -3}, {-2.5, -2, -3}, {0, 0, 0}, {0.0001, 1, 0}, {-0.5, 0, -1},
  };
  for (const auto& c : cases) {
    // Rounding is toward +infinity and -infinity: -2.5 gives a ceiling of -2 and a floor of -3.
    EXPECT_EQ(c.ceiling, ScanMath::Ceiling(c.v)) << c.v;
    EXPECT_EQ(c.floor, ScanMath::Floor(c.v)) << c.v;
  }
}

// --- Axis names ----------------------------------------------------------

TEST(ScanMathAxisName, DominantAxisWithTiesToXThenY) {
  struct Case {
    Vector v;
    const char* name;
  } const cases[] = {
      {{0.7, 0.7, 0}, "+X"}, {{0, -1, 1}, "-Y"},    {{0, 0, 0}, "-X"},      {{-3, 1, 2}, "-X"},
      {{0.1, 5, -5}, "+Y"},  {{0, 0, 2}, "+Z"},     {{0.2, -0.3, -9}, "-Z"}, {{-1e-300, 0, 0}, "-X"},
  };
  // Ties go to the earlier axis, (0.7,0.7,0) gives +X; a non-positive winning component, including
  // 0 and -1e-300, gives a minus sign.
  for (const auto& c : cases) EXPECT_EQ(c.name, ScanMath::AxisName(c.v));
}

TEST(ScanMathAxisName, ReadsFromTheArraysLowerBound) {
  // The scans keep directions indexed by axis number 2 to 4.
  support::AxisArray t;
  // Values() exposes the directions as a span that starts at the array's lower bound.
  t.v = {0.1, -0.2, 0.9};
  EXPECT_EQ("+Z", ScanMath::AxisName(t.Values()));
  const std::array<double, 5> longer{9, 0, -4, 1, 100};
  // subspan(1) starts at (0,-4,1,...); only the first three elements are read, and -4 dominates,
  // giving -Y.
  EXPECT_EQ("-Y", ScanMath::AxisName(std::span<const double>(longer).subspan(1)));
}

TEST(ScanMathAxisName, ShortArrayAndNonNumbers) {
  const std::array<double, 2> two{1, 0};
  // Fewer than three elements reports subscript out of range; a NaN component gives an empty name.
  EXPECT_EQ(support::kSubscriptOutOfRange, ErrorNumberOf([&] { ScanMath::AxisName(two); }));
  EXPECT_EQ("", ScanMath::AxisName(Vector{std::nan(""), 1, 0}));
}

// --- Nominal surface points ----------------------------------------------

TEST(ScanMathEllipse, KnownPoints) {
  struct Case {
    // Rotation and angle are in degrees; the angle is polar, measured from the rotated semiX axis.
    double semiX, semiY, rotation, angle, x, y, nx, ny;
  } const cases[] = {
      {5, 5, 0, 90, 0, 5, 0, 1},
      {10, 5, 90, 0, 0, 10, 0, 1},
      {10, 5, 0, 0, 10, 0, 1, 0},
      {10, 5, 0, 180, -10, 0, -1, 0},
      {10, 5, 0, 270, 0, -5, 0, -1},
      {10, 5, 30, 90, -5 * std::sin(std::numbers::pi / 6), 5 * std::cos(std::numbers::pi / 6), -std::sin(std::numbers::pi / 6), std::cos(std::numbers::pi / 6)},
  };
  for (const auto& c : cases) {
    double x = 0, y = 0, nx = 0, ny = 0;
    ScanMath::EllipsePoint(x, y, nx, ny, c.semiX, c.semiY, c.rotation, c.angle);
    EXPECT_NEAR(c.x, x, 1e-9);
    EXPECT_NEAR(c.y, y, 1e-9);
    EXPECT_NEAR(c.nx, nx, 1e-9);
    EXPECT_NEAR(c.ny, ny, 1e-9);
  }
}

TEST(ScanMathEllipse, PolarAngleNotEccentricAngle) {
  double x = 0, y = 0, nx = 0, ny = 0;
  ScanMath::EllipsePoint(x, y, nx, ny, 10, 5, 0, 45);
  // The polar radius is ab/sqrt(a^2 sin^2 + b^2 cos^2); at 45 degrees that is 50/sqrt(50+12.5),
  // about 6.32.
  EXPECT_NEAR(10 * 5 / std::sqrt(62.5), std::hypot(x, y), 1e-9);
  EXPECT_NEAR(x, y, 1e-9);
  EXPECT_NEAR(1, x * x / 100 + y * y / 25, 1e-12);
  // The outward normal is along the gradient (x / a^2, y / b^2).
  EXPECT_NEAR(1, std::hypot(nx, ny), 1e-12);
  // A zero 2D cross product means the normal is parallel to the gradient (x/a^2, y/b^2).
  EXPECT_NEAR(0, nx * (y / 25) - ny * (x / 100), 1e-12);
  EXPECT_GT(nx * x + ny * y, 0);
}

TEST(ScanMathEllipse, ZeroHalfAxisFails) {
  // Any zero half-axis fails, even at 90 degrees, where the semiX term would otherwise be
  // multiplied by zero.
  for (auto [a, b, angle] : std::vector<std::array<double, 3>>{{0, 5, 30}, {5, 0, 30}, {0, 0, 30}, {0, 5, 90}}) {
    double x = 0, y = 0, nx = 0, ny = 0;
    EXPECT_EQ(support::kDivisionByZero,
              ErrorNumberOf([&] { ScanMath::EllipsePoint(x, y, nx, ny, a, b, 0, angle); }))
        << a << " " << b << " " << angle;
  }
}

TEST(ScanMathCone, KnownPointsAndNormals) {
  struct Case {
    double radius, slope, height, angle, sense;
    Vector point, normal;
  } const cases[] = {
      {10, 0, 5, 0, 1, {10, 0, 5}, {1, 0, 0}},
      {10, 0, 5, 0, -1, {10, 0, 5}, {-1, 0, 0}},
      {0, 1, 2, 90, 1, {0, 2, 2}, {0, std::sqrt(0.5), -std::sqrt(0.5)}},
      {4, -0.5, 2, 180, 1, {-3, 0, 2}, {-1 / std::sqrt(1.25), 0, 0.5 / std::sqrt(1.25)}},
  };
  for (const auto& c : cases) {
    Vector point{}, normal{};
    ScanMath::ConePoint({0, 0, 0}, {0, 0, 1}, c.radius, c.slope, c.height, c.angle, c.sense, point, normal);
    ExpectVectorNear(c.point, point, 1e-9);
    ExpectVectorNear(c.normal, normal, 1e-9);
  }
}

TEST(ScanMathCone, TiltedAxisKeepsHeightRadiusAndAngle) {
  Vector axis{1, -2, 2};
  double length = 0;
  ScanMath::Normalize(axis, length);
  const Vector base{5, 6, 7};
  FrameMatrix m{};
  ScanMath::AxisFrame(axis, m);
  Vector point{}, normal{};
  // Sense -1 flips the normal inward; the radius at height 4 is 3 + 4*0.25 = 4.
  ScanMath::ConePoint(base, axis, 3, 0.25, 4, 60, -1, point, normal);

  Vector rel{};
  ScanMath::VectorSubtract(point, base, rel);
  Vector local{};
  ScanMath::ToFrame(rel, m, local);
  EXPECT_NEAR(4, local[2], 1e-9);
  EXPECT_NEAR(3 + 4 * 0.25, std::hypot(local[0], local[1]), 1e-9);
  EXPECT_NEAR(60, ScanMath::VectorAngle2D(local[1], local[0]), 1e-9);
  // Inward normal of a cone opening along the axis: against the radial
  // direction and along the axis.
  Vector n{};
  ScanMath::ToFrame(normal, m, n);
  EXPECT_NEAR(1, std::sqrt(ScanMath::DotProduct(n, n)), 1e-12);
  // The axial part of the unit normal is slope/sqrt(1+slope^2) = 0.25/sqrt(1.0625).
  EXPECT_NEAR(0.25 / std::sqrt(1 + 0.0625), n[2], 1e-9);
  EXPECT_LT(n[0] * local[0] + n[1] * local[1], 0);
}

TEST(ScanMathSphere, PolesAndEquator) {
  const Vector centre{1, 2, 3};
  const Vector axis{0, 1, 0};
  struct Case {
    double latitude, longitude, sense;
    Vector point, normal;
  } const cases[] = {
      {90, 0, 1, {1, 7, 3}, {0, 1, 0}},
      {120, 33, 1, {1, 7, 3}, {0, 1, 0}},
      {-90, 0, 1, {1, -3, 3}, {0, -1, 0}},
      {-200, 10, -1, {1, -3, 3}, {0, 1, 0}},
      // Longitude 0 is column 0 of the frame of (0, 1, 0): (1, 0, 0).
      {0, 0, 1, {6, 2, 3}, {1, 0, 0}},
      // Longitude 90 is column 1: (0, 0, -1).
      {0, 90, -1, {1, 2, -2}, {0, 0, 1}},
      {45, 0, 1, {1 + 5 * std::sqrt(0.5), 2 + 5 * std::sqrt(0.5), 3}, {std::sqrt(0.5), std::sqrt(0.5), 0}},
  };
  for (const auto& c : cases) {
    Vector point{}, normal{};
    ScanMath::SpherePoint(centre, axis, 5, c.latitude, c.longitude, c.sense, point, normal);
    ExpectVectorNear(c.point, point, 1e-9);
    ExpectVectorNear(c.normal, normal, 1e-9);
  }
}

TEST(ScanMathSphere, PointsLieOnTheSphereAtTheirLatitude) {
  Vector axis{-1, 2, 0.5};
  double length = 0;
  ScanMath::Normalize(axis, length);
  const Vector centre{-4, 0, 9};
  for (double latitude : {-80.0, -30.0, 0.0, 10.0, 89.0}) {
    for (double longitude : {0.0, 45.0, 200.0}) {
      Vector point{}, normal{};
      ScanMath::SpherePoint(centre, axis, 12.5, latitude, longitude, 1, point, normal);
      Vector rel{};
      ScanMath::VectorSubtract(point, centre, rel);
      EXPECT_NEAR(12.5, std::sqrt(ScanMath::DotProduct(rel, rel)), 1e-9);
      // The unit normal's projection on the axis equals the sine of the latitude.
      EXPECT_NEAR(std::sin(latitude * ScanMath::kDegToRad), ScanMath::DotProduct(normal, axis), 1e-9);
    }
  }
}

// --- Vector values -------------------------------------------------------

// The value operations give the same bits as the routines that write into
// their arguments: a move computed either way is the same text to the last
// of its 15 digits.
TEST(VectorValues, SameBitsAsTheRoutinesWithOutputArguments) {
  const Vector cases[][2] = {
      {{0.1, 0.2, 0.3}, {1e-9, -7.25, 1.0 / 3}},
      {{123.456789, -0.000001, 1e12}, {0.6, -0.8, 0}},
      {{-2.5, 2.5, 0}, {3, 0, 4}},
  };
  for (const auto& [a, b] : cases) {
    // EXPECT_EQ demands identical doubles, so the value forms must use the same order of
    // operations as the output-argument routines.
    for (const double s : {1.0, -1.0, 0.7071067811865476, 1e-7}) {
      Vector v = a;
      ScanMath::VectorAddScaled(v, b, s);
      EXPECT_EQ(ScanMath::Plus(a, b, s), v);
    }
    Vector d{};
    ScanMath::VectorSubtract(a, b, d);
    EXPECT_EQ(ScanMath::Minus(a, b), d);
    Vector sum{};
    ScanMath::VectorAdd(a, b, sum);
    EXPECT_EQ(ScanMath::Plus(a, b), sum);
    EXPECT_EQ(ScanMath::Dot(a, b), ScanMath::DotProduct(a, b));
    Vector unit{};
    double length = 0;
    ScanMath::CrossProduct(a, b, unit, length);
    double crossLength = 0;
    // Unit writes the magnitude through the pointer when one is given.
    EXPECT_EQ(ScanMath::Unit(ScanMath::Cross(a, b), &crossLength), unit);
    EXPECT_EQ(crossLength, length);
    EXPECT_EQ(ScanMath::Norm(ScanMath::Cross(a, b)), length);
    Vector n = a;
    ScanMath::VectorNegate(a, n);
    EXPECT_EQ(ScanMath::Scaled(a, -1), n);
  }
  double length = -1;
  // A zero vector stays zero, and its length is reported as 0.
  EXPECT_EQ(ScanMath::Unit({0, 0, 0}, &length), (Vector{0, 0, 0}));
  EXPECT_EQ(length, 0);
}

}  // namespace
