// Stateless geometry of the scans: three-component vectors, the right-handed
// frame built around a feature axis, distances, angles, clamps, the dominant
// machine axis of a direction, and the nominal points of an ellipse, cone and
// sphere. (The "VM " move that carries such a point is written by
// agent/ControllerCommands, the one place of command texts.)
//
// Output arguments are the caller's variables; a routine only assigns them.
// Errors are support::RuntimeError and pass to the caller unchanged.
// No Qt here: the routines are plain functions of their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ScanMath {

// X, Y, Z in elements 0, 1, 2: a position in the machine's current linear
// unit, or a direction. The one point type of the scans, their point files
// and the reports: a point read from the controller, a point of a file and a
// nominal surface point are all a Vector.
using Vector = std::array<double, 3>;

// 3 x 3; m[i][j] is component i of frame axis j. Columns 0 and 1 are the two
// cross directions, column 2 the feature axis.
using FrameMatrix = std::array<std::array<double, 3>, 3>;

// Degrees times this give radians; radians divided by it give degrees.
inline constexpr double kDegToRad = 0.0174532925199433;
// Radians times this give degrees: the factor the return and recovery
// circles of the scans turn their arc angles with.
inline constexpr double kRadToDeg = 57.29577951308231;

// --- Vector arithmetic ---------------------------------------------------

// b = a.
void VectorCopy(const Vector& a, Vector& b);
// b = -a.
void VectorNegate(const Vector& a, Vector& b);
// c = a + b (c may be a or b).
void VectorAdd(const Vector& a, const Vector& b, Vector& c);
// c = a - b (c may be a or b).
void VectorSubtract(const Vector& a, const Vector& b, Vector& c);
// v = v + s * w.
void VectorAddScaled(Vector& v, const Vector& w, double s);
// The scalar product of a and b.
double DotProduct(const Vector& a, const Vector& b);
// Scales v to unit length and reports its former length; a zero vector stays
// zero with length 0.
void Normalize(Vector& v, double& length);
// c = the unit vector along a x b, length = |a x b|. Parallel or zero inputs
// give the zero vector and length 0, so callers test length before using c.
// c may be a or b.
void CrossProduct(const Vector& a, const Vector& b, Vector& c, double& length);

// --- Vector values ---------------------------------------------------------
// Each component is worked out on its own, in the order written here, so
// that a point computed with these is the same to the last bit wherever it
// is computed.

// a + b.
Vector Plus(const Vector& a, const Vector& b);
// a + s * b (a[i] + s * b[i]): the point s along b from a.
Vector Plus(const Vector& a, const Vector& b, double s);
// a - b.
Vector Minus(const Vector& a, const Vector& b);
// v * s.
Vector Scaled(const Vector& v, double s);
// The scalar product of a and b (DotProduct).
double Dot(const Vector& a, const Vector& b);
// a x b, not normalised.
Vector Cross(const Vector& a, const Vector& b);
// The length of v: the square root of v . v.
double Norm(const Vector& v);
// v scaled to unit length (a zero vector stays zero); its former length in
// *length when given.
Vector Unit(Vector v, double* length = nullptr);

// --- Feature frames -----------------------------------------------------

// The frame around a unit axis: column 2 is the axis, column 1 lies in the
// Y-Z plane, column 0 = column 1 x column 2 completes a right-handed frame.
// An axis along +X or -X gives column 0 = (0, 0, -nx), column 1 = (0, 1, 0).
void AxisFrame(const Vector& axis, FrameMatrix& m);
// The components of v along the frame's columns (out may be v).
void ToFrame(const Vector& v, const FrameMatrix& m, Vector& out);
// vx * column 0 + vy * column 1 + vz * column 2 (out may be v).
void FromFrame(const Vector& v, const FrameMatrix& m, Vector& out);

// --- Distances and angles ------------------------------------------------

// The distance between (x1, y1) and (x2, y2).
double Distance2D(double x1, double y1, double x2, double y2);
// The distance between (x1, y1, z1) and (x2, y2, z2).
double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2);
// normal . (point - origin): the signed distance of point from the plane
// through origin, for a unit normal.
double PlaneDistance(const Vector& origin, const Vector& normal, const Vector& point);
// The polar angle of the plane vector (x, y) in degrees, 0 <= angle < 360,
// from +x towards +y. Note the order of the arguments: y first.
double VectorAngle2D(double y, double x);
// arctan(x / sqrt(1 - x^2)) in radians. Error 11 for x = 1 or -1 (the
// quotient's divisor is 0), error 5 for |x| > 1.
double ArcSin(double x);
// arctan(-x / sqrt(1 - x^2)) + pi / 2 in radians; fails like ArcSin, so
// ArcCos(1) is error 11 rather than 0.
double ArcCos(double x);

// --- Clamps and rounding -------------------------------------------------

// The largest of the arguments.
template <typename... More>
double MaxValue(double a, double b, More... more);
// The smallest of the arguments.
template <typename... More>
double MinValue(double a, double b, More... more);
// The larger of a and b; b when they are equal.
std::int16_t MaxInteger(std::int16_t a, std::int16_t b);
// The largest whole number not above v.
double Floor(double v);
// The smallest whole number not below v.
double Ceiling(double v);

// --- Machine axis names --------------------------------------------------

// "+X", "-X", "+Y", "-Y", "+Z" or "-Z": the machine axis closest to the
// direction held in the first three values of v (ties go to X, then Y), the
// sign "-" also for a zero component. The scans pass either a Vector or the
// values of an axis-indexed array from its lower bound. Fewer than three
// values raise error 9; components that are no numbers give "".
std::string AxisName(std::span<const double> v);

// --- Nominal surface points ----------------------------------------------

// The point (x, y) at the polar angle angleDeg on the ellipse with half axes
// semiX (along the angle 0) and semiY, rotated by rotationDeg about its
// centre at the origin, and its unit outward normal (nx, ny). A half axis of
// 0 raises error 11: the point has no normal.
void EllipsePoint(double& x, double& y, double& nx, double& ny, double semiX, double semiY,
                  double rotationDeg, double angleDeg);
// The point at height along the unit axis from base and at angleDeg around
// it (0 is column 0 of AxisFrame(axis), growing towards column 1) on the
// cone whose radius is radius at base and grows by slope per unit of height,
// and its unit surface normal times sense (+1 outward, -1 inward). Slope 0 is
// a cylinder.
void ConePoint(const Vector& base, const Vector& axis, double radius, double slope, double height,
               double angleDeg, double sense, Vector& point, Vector& normal);
// The point at latitudeDeg (0 the equator, +90 the pole along the unit axis;
// beyond +-90 the pole) and longitudeDeg (0 is column 0 of AxisFrame(axis)) on
// the sphere, and its unit normal times sense.
void SpherePoint(const Vector& centre, const Vector& axis, double radius, double latitudeDeg,
                 double longitudeDeg, double sense, Vector& point, Vector& normal);

// --- Inline templates ----------------------------------------------------

template <typename... More>
double MaxValue(double a, double b, More... more) {
  double result = a > b ? a : b;
  ((result = static_cast<double>(more) > result ? static_cast<double>(more) : result), ...);
  return result;
}

template <typename... More>
double MinValue(double a, double b, More... more) {
  double result = a < b ? a : b;
  ((result = static_cast<double>(more) < result ? static_cast<double>(more) : result), ...);
  return result;
}

}  // namespace ScanMath
