/*
 * Implements stateless geometry in two styles: routines that write output arguments, and routines
 * that return new values. On top of that it builds the frame around an axis, moves vectors into
 * and out of that frame, and computes distances, angles, clamps, axis names and nominal points on
 * an ellipse, cone and sphere. ConePoint and SpherePoint first build a frame with AxisFrame. They
 * turn a local direction into machine coordinates through FromFrame, then step out from the base
 * or centre with VectorAddScaled. Failures go out through support::Raise with the calling
 * routine's source name.
 */
#include "geometry/ScanMath.h"

#include <cmath>
#include <exception>

#include "support/RuntimeError.h"
#include "support/TextRules.h"

namespace ScanMath {

namespace {

// Divides, raising error 11 where a zero divisor would give an infinity or a
// NaN that the scans would then send to the machine.
double Divide(double numerator, double divisor, const char* source) {
  if (divisor == 0.0) support::Raise(support::kDivisionByZero, source);
  return numerator / divisor;
}

// sqrt(1 - x^2), the divisor of the arc tangent forms of ArcSin and ArcCos.
double ArcDivisor(double x, const char* source) {
  const double d = 1.0 - x * x;
  // Written as !(d >= 0) so that a NaN x also raises the invalid-call error, like |x| > 1 does;
  // for example, x = 1.5 gives d = -1.25.
  if (!(d >= 0.0)) support::Raise(support::kInvalidCall, source);
  const double s = std::sqrt(d);
  // Reached for x = 1 or -1, where d is exactly 0; the error is raised here, before ArcSin or
  // ArcCos would divide by it.
  if (s == 0.0) support::Raise(support::kDivisionByZero, source);
  return s;
}

// Turns the plane vector (px, py) by the angle whose cosine and sine are
// cr and sr.
void Rotate(double px, double py, double cr, double sr, double& x, double& y) {
  // The rotation matrix [cr -sr; sr cr] applied to (px, py); at 90 degrees (cr 0, sr 1), (1, 0)
  // becomes (0, 1). The inputs are values, so x and y may be the caller's px and py.
  x = cr * px - sr * py;
  y = sr * px + cr * py;
}

}  // namespace

void VectorCopy(const Vector& a, Vector& b) { b = a; }

void VectorNegate(const Vector& a, Vector& b) {
  // Element by element, each a[i] is read before b[i] is written, so b may be a.
  for (int i = 0; i < 3; ++i) b[i] = -a[i];
}

void VectorAdd(const Vector& a, const Vector& b, Vector& c) {
  for (int i = 0; i < 3; ++i) c[i] = a[i] + b[i];
}

void VectorSubtract(const Vector& a, const Vector& b, Vector& c) {
  for (int i = 0; i < 3; ++i) c[i] = a[i] - b[i];
}

void VectorAddScaled(Vector& v, const Vector& w, double s) {
  for (int i = 0; i < 3; ++i) v[i] = v[i] + s * w[i];
}

double DotProduct(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector Plus(const Vector& a, const Vector& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

Vector Plus(const Vector& a, const Vector& b, double s) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }

Vector Minus(const Vector& a, const Vector& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vector Scaled(const Vector& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

double Dot(const Vector& a, const Vector& b) { return DotProduct(a, b); }

Vector Cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Norm(const Vector& v) { return std::sqrt(DotProduct(v, v)); }

// v is taken by value, so the caller's vector is untouched; Normalize works on the copy.
Vector Unit(Vector v, double* length) {
  double l = 0.0;
  Normalize(v, l);
  if (length != nullptr) *length = l;
  return v;
}

void Normalize(Vector& v, double& length) {
  length = std::sqrt(DotProduct(v, v));
  // A zero length leaves v as it is instead of dividing by zero; a NaN length also fails this
  // test, so v stays unscaled.
  if (length > 0.0) {
    for (int i = 0; i < 3; ++i) v[i] = v[i] / length;
  }
}

void CrossProduct(const Vector& a, const Vector& b, Vector& c, double& length) {
  // Through a temporary: c may be one of the factors.
  const Vector t{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  c = t;
  // For example, a = (1, 0, 0) and b = (0, 2, 0) give t = (0, 0, 2), then c = (0, 0, 1) and length
  // 2.
  Normalize(c, length);
}

void AxisFrame(const Vector& axis, FrameMatrix& m) {
  const double nx = axis[0], ny = axis[1], nz = axis[2];
  // For a unit axis, s = sqrt(1 - nx^2), and (d, e) = (ny, nz) / s is the unit direction of the
  // axis projected on the Y-Z plane.
  const double s = std::sqrt(ny * ny + nz * nz);
  double d = 0.0, e = 1.0;
  // An axis along X has s = 0, and the defaults d = 0, e = 1 fix column 1 at (0, 1, 0). For the
  // axis (0, 0, 1), s = 1, d = 0 and e = 1, which gives the identity frame.
  if (s != 0.0) {
    d = ny / s;
    e = nz / s;
  }
  m[0][0] = s;
  m[1][0] = -nx * d;
  m[2][0] = -nx * e;
  m[0][1] = 0.0;
  m[1][1] = e;
  m[2][1] = -d;
  m[0][2] = nx;
  m[1][2] = ny;
  m[2][2] = nz;
}

void ToFrame(const Vector& v, const FrameMatrix& m, Vector& out) {
  Vector t{};
  // t[j] is column j dotted with v, i.e. a multiplication by the transpose; for an orthonormal
  // frame this undoes FromFrame. The temporary lets out be v.
  for (int j = 0; j < 3; ++j) t[j] = m[0][j] * v[0] + m[1][j] * v[1] + m[2][j] * v[2];
  out = t;
}

void FromFrame(const Vector& v, const FrameMatrix& m, Vector& out) {
  Vector t{};
  // t[j] is row j dotted with v, which is the sum of v[k] times column k.
  for (int j = 0; j < 3; ++j) t[j] = m[j][0] * v[0] + m[j][1] * v[1] + m[j][2] * v[2];
  out = t;
}

double Distance2D(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

double Distance3D(double x1, double y1, double z1, double x2, double y2, double z2) {
  const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double PlaneDistance(const Vector& origin, const Vector& normal, const Vector& point) {
  Vector d{};
  VectorSubtract(point, origin, d);
  // The result is positive on the side the normal points to.
  return DotProduct(normal, d);
}

double VectorAngle2D(double y, double x) {
  if (y == 0.0) return x >= 0.0 ? 0.0 : 180.0;
  const double sign = y > 0.0 ? 1.0 : -1.0;
  // Dividing by kDegToRad gives degrees. For y > 0 this is 90 - atan(x/y), in (0, 180); for y < 0
  // it is 270 - atan(x/y), in (180, 360). Examples: (x 1, y 1) gives 45, and (x 1, y -1) gives 270
  // + 45 = 315.
  return 180.0 - std::atan(x / y) / kDegToRad - 90.0 * sign;
}

// For |x| < 1 this equals arcsin x; for example, x = 0.5 gives atan(0.5 / 0.866) = pi/6.
double ArcSin(double x) { return std::atan(x / ArcDivisor(x, "ScanMath.ArcSin")); }

// 2 * atan(1) is pi/2, so x = 0.5 gives -pi/6 + pi/2 = pi/3, and x = 0 gives pi/2.
double ArcCos(double x) { return std::atan(-x / ArcDivisor(x, "ScanMath.ArcCos")) + 2.0 * std::atan(1.0); }

std::int16_t MaxInteger(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

double Floor(double v) { return std::floor(v); }

double Ceiling(double v) {
  const double f = std::trunc(v);
  // trunc moves towards zero, so for a negative v it already is the ceiling (-2.5 gives -2). A
  // whole v has no fraction and returns as it is; a positive v with a fraction gets 1 added (2.3
  // gives 3).
  if (v < 0.0 || !(v - f > 0.0)) return f;
  return f + 1.0;
}

std::string AxisName(std::span<const double> v) {
  if (v.size() < 3) support::Raise(support::kSubscriptOutOfRange, "ScanMath.AxisName");
  Vector t{v[0], v[1], v[2]};
  double length = 0.0;
  Normalize(t, length);
  const double ax = std::fabs(t[0]), ay = std::fabs(t[1]), az = std::fabs(t[2]);
  // The >= tests give ties to X, then Y. A zero vector stays zero, its first test passes, and t[0]
  // > 0 fails, so it names "-X".
  if (ax >= ay && ax >= az) return t[0] > 0.0 ? "+X" : "-X";
  if (ay >= ax && ay >= az) return t[1] > 0.0 ? "+Y" : "-Y";
  if (az >= ax && az >= ay) return t[2] > 0.0 ? "+Z" : "-Z";
  // Reached only when a component is NaN: every comparison with it is false, so none of the three
  // tests passes.
  return "";
}

void EllipsePoint(double& x, double& y, double& nx, double& ny, double semiX, double semiY,
                  double rotationDeg, double angleDeg) {
  constexpr const char* kSource = "ScanMath.EllipsePoint";
  const double c = std::cos(angleDeg * kDegToRad), s = std::sin(angleDeg * kDegToRad);
  // The distance from the centre along the polar angle (not the eccentric
  // angle), so the point lies on the ray the scan asked for.
  const double r = Divide(semiX * semiY, std::sqrt(semiY * semiY * c * c + semiX * semiX * s * s), kSource);
  const double px = r * c, py = r * s;
  const double cr = std::cos(rotationDeg * kDegToRad), sr = std::sin(rotationDeg * kDegToRad);
  Rotate(px, py, cr, sr, x, y);

  // The gradient of the ellipse equation points out of the material.
  const double gx = px * semiY * semiY, gy = py * semiX * semiX;
  const double g = std::sqrt(gx * gx + gy * gy);
  // The normal turns by the same rotation as the point, so it stays perpendicular to the rotated
  // curve. g is 0 only when the point falls on the centre, as with a zero half axis.
  Rotate(Divide(gx, g, kSource), Divide(gy, g, kSource), cr, sr, nx, ny);
}

void ConePoint(const Vector& base, const Vector& axis, double radius, double slope, double height,
               double angleDeg, double sense, Vector& point, Vector& normal) {
  FrameMatrix m{};
  AxisFrame(axis, m);
  Vector radial{std::cos(angleDeg * kDegToRad), std::sin(angleDeg * kDegToRad), 0.0};
  // A unit direction in the plane of columns 0 and 1, at angleDeg from column 0, expressed in
  // machine coordinates.
  FromFrame(radial, m, radial);

  // Grows linearly with height: radius 10, slope 0.5 and height 4 give 12.
  const double localRadius = radius + height * slope;
  Vector p = base;
  VectorAddScaled(p, axis, height);
  VectorAddScaled(p, radial, localRadius);

  Vector n = radial;
  // radial - slope * axis is perpendicular to the generator axis + slope * radial, because their
  // dot product is slope - slope = 0 for unit, orthogonal radial and axis.
  VectorAddScaled(n, axis, -slope);
  double length = 0.0;
  Normalize(n, length);
  for (int i = 0; i < 3; ++i) n[i] = n[i] * sense;

  point = p;
  normal = n;
}

void SpherePoint(const Vector& centre, const Vector& axis, double radius, double latitudeDeg,
                 double longitudeDeg, double sense, Vector& point, Vector& normal) {
  // The pole on the side of the latitude's sign; it stays only for |latitude| >= 90, where tan
  // would be infinite.
  Vector u{0.0, 0.0, latitudeDeg > 0.0 ? 1.0 : -1.0};
  if (std::fabs(latitudeDeg) < 90.0) {
    // The horizontal part has length 1 and the vertical part tan(latitude), so after normalising,
    // the direction rises by the latitude; latitude 45 at longitude 0 gives (1, 0, 1) / sqrt 2.
    u = {std::cos(longitudeDeg * kDegToRad), std::sin(longitudeDeg * kDegToRad),
         std::tan(latitudeDeg * kDegToRad)};
    double length = 0.0;
    Normalize(u, length);
  }
  FrameMatrix m{};
  AxisFrame(axis, m);
  FromFrame(u, m, u);

  Vector p = centre;
  // The point is placed before sense is applied, so sense flips only the normal.
  VectorAddScaled(p, u, radius);
  for (int i = 0; i < 3; ++i) u[i] = u[i] * sense;
  point = p;
  normal = u;
}

}  // namespace ScanMath
