/*
 * Least-squares fits of circles, spheres, lines, planes, cylinders and cones to 3D points. Each
 * returns a FitResult with centre, axis, radius, slope and residual figures, or else an error
 * text. Each fit first checks the point count, finiteness and degeneracy, then builds a
 * closed-form start from the centroid, the principal directions or an algebraic circle or sphere.
 * Curved shapes then refine that start with the shared Levenberg-Marquardt routine Minimise.
 * Cylinders and cones start from a circle fitted across the guessed axis and re-linearise about
 * the moved axis each round. Finish fills the residual figures and marks a result ok only when
 * every figure is finite.
 */
#include "geometry/Fits.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "geometry/ScanMath.h"

namespace Fits {
namespace {

using Vec2 = Eigen::Vector2d;

// The length of (x, y); plain square root, as the values here never come
// near overflow, and much cheaper than std::hypot.
inline double Hypot(double x, double y) { return std::sqrt(x * x + y * y); }

// Only the error text is set; every other field keeps FitResult's defaults.
FitResult Failed(const char* why) {
  FitResult r;
  r.error = why;
  return r;
}

bool AllFinite(const std::vector<Vec3>& points) {
  return std::all_of(points.begin(), points.end(), [](const Vec3& p) { return p.allFinite(); });
}

// Divides by the count; every caller checks for enough points first, because an empty set would
// give 0/0.
Vec3 Centroid(const std::vector<Vec3>& points) {
  Vec3 c = Vec3::Zero();
  for (const Vec3& p : points) c += p;
  return c / static_cast<double>(points.size());
}

// The squared spreads of the points about their centroid along the principal
// directions, smallest first (the eigenvalues of their scatter matrix).
Vec3 Spreads(const std::vector<Vec3>& points, const Vec3& centroid) {
  // The scatter matrix is the sum of the outer products of each point's offset from the centroid.
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const Vec3& p : points) cov.noalias() += (p - centroid) * (p - centroid).transpose();
  return Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(cov, Eigen::EigenvaluesOnly).eigenvalues();
}

// Points whose thickness across their best plane is below a millionth of
// their extent lie in one plane, as far as double arithmetic can tell.
bool Coplanar(const Vec3& spreads) { return !(spreads(0) > 1e-12 * spreads(2)); }

// Fills the residual figures from each point's residual and checks that the
// fit came out as numbers; a fit that did not settle fails with `why`.
template <typename Point, typename ResidualOf>
FitResult& Finish(FitResult& r, const std::vector<Point>& points, ResidualOf residualOf, const char* why) {
  // Two passes over the residuals: the first gathers the sum, minimum and maximum, and the second
  // gathers squared deviations from the mean.
  r.count = points.size();
  const double n = static_cast<double>(points.size());
  double sum = 0, lo = 0, hi = 0;
  bool first = true;
  for (const Point& p : points) {
    const double e = residualOf(p);
    sum += e;
    lo = first ? e : std::min(lo, e);
    hi = first ? e : std::max(hi, e);
    first = false;
  }
  double ss = 0;
  const double mean = sum / n;
  for (const Point& p : points) {
    const double e = residualOf(p) - mean;
    ss += e * e;
  }
  // This is the sample deviation with n - 1. Example: residuals 1 and -1 give mean 0, ss 2 and
  // sigma sqrt(2) ≈ 1.414. A single point gives 0.
  r.sigma = n >= 2 ? std::sqrt(ss / (n - 1)) : 0.0;
  r.minResidual = lo;
  r.maxResidual = hi;
  // A NaN or infinity anywhere, in centre, axis, radius, slope or the residuals, fails the fit
  // with `why`.
  r.ok = r.centre.allFinite() && r.axis.allFinite() && std::isfinite(r.radius) && std::isfinite(r.slope) &&
         std::isfinite(r.sigma) && std::isfinite(lo) && std::isfinite(hi);
  if (!r.ok) r.error = why;
  return r;
}

// Levenberg-Marquardt over n parameters. `rows(params, visit)` calls
// visit(residual, jacobianRow) once per point; `apply(params, step)` returns
// the parameters after a step. Only the n-by-n normal equations are kept, so
// memory does not grow with the number of points.
template <int N, typename Rows, typename Apply>
Eigen::Matrix<double, N, 1> Minimise(Eigen::Matrix<double, N, 1> params, Rows rows, Apply apply, int iterations = 50) {
  using Vec = Eigen::Matrix<double, N, 1>;
  using Mat = Eigen::Matrix<double, N, N>;
  auto cost = [&](const Vec& p) {
    double c = 0;
    rows(p, [&](double r, const Vec&) { c += r * r; });
    return c;
  };
  // A small starting damping makes the first steps close to plain Gauss-Newton steps.
  double lambda = 1e-6;
  double current = cost(params);
  for (int it = 0; it < iterations; ++it) {
    Mat jtj = Mat::Zero();
    Vec jtr = Vec::Zero();
    rows(params, [&](double r, const Vec& j) {
      jtj.noalias() += j * j.transpose();
      jtr.noalias() += j * r;
    });
    bool improved = false;
    for (int tries = 0; tries < 10 && !improved; ++tries) {
      Mat a = jtj;
      // The damping scales each diagonal entry. The 1e-12 keeps the entry positive when a
      // parameter has no effect on any residual.
      for (int k = 0; k < N; ++k) a(k, k) += lambda * (jtj(k, k) + 1e-12);
      const Vec step = a.ldlt().solve(-jtr);
      // A step that is not finite ends this round's tries, and then the whole loop.
      if (!step.allFinite()) break;
      const Vec next = apply(params, step);
      const double c = cost(next);
      // A step is accepted if the cost does not rise, and the damping then drops tenfold, but not
      // below 1e-12.
      if (c <= current) {
        const double gain = current - c;
        params = next;
        improved = true;
        lambda = std::max(lambda / 10, 1e-12);
        // Stops early when the gain is below 1e-15 of the cost or the step is negligible.
        if (gain <= 1e-15 * (current + 1e-30) || step.norm() < 1e-13) return params;
        current = c;
      } else {
        // A rejected step raises the damping tenfold and is retried, up to ten times per
        // iteration.
        lambda *= 10;
      }
    }
    // Ten rejected tries in a row mean no nearby point is better, so the current parameters are
    // returned.
    if (!improved) break;
  }
  return params;
}

// Algebraic circle through 2D points (x^2 + y^2 + D x + E y + F = 0), as the
// start of the geometric fit.
bool AlgebraicCircle(const std::vector<Vec2>& pts, Vec2& centre, double& radius) {
  Eigen::Matrix3d a = Eigen::Matrix3d::Zero();
  Eigen::Vector3d b = Eigen::Vector3d::Zero();
  for (const auto& p : pts) {
    const Eigen::Vector3d row(p.x(), p.y(), 1.0);
    // Fits D, E and F of x^2 + y^2 + D x + E y + F = 0 by its normal equations.
    const double z = -(p.x() * p.x() + p.y() * p.y());
    a.noalias() += row * row.transpose();
    b.noalias() += row * z;
  }
  const Eigen::Vector3d s = a.ldlt().solve(b);
  if (!s.allFinite()) return false;
  // Example: the circle of centre (1, 0) and radius 1 is x^2 + y^2 - 2x = 0, so D = -2, E = F = 0.
  // That gives centre (1, 0) and r2 = 1 - 0 = 1.
  centre = Vec2(-s(0) / 2, -s(1) / 2);
  const double r2 = centre.squaredNorm() - s(2);
  if (!(r2 > 0)) return false;
  radius = std::sqrt(r2);
  return true;
}

// Geometric circle fit of 2D points given relative to an origin near them.
// Fails on fewer than three points and on points along one line.
const char* Circle2D(const std::vector<Vec2>& pts, Vec2& centre, double& radius) {
  if (pts.size() < 3) return "a circle needs at least three points";
  Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
  Vec2 mean = Vec2::Zero();
  for (const auto& p : pts) mean += p;
  mean /= static_cast<double>(pts.size());
  for (const auto& p : pts) cov.noalias() += (p - mean) * (p - mean).transpose();
  // The eigenvalues come smallest first. spread(1) is the spread along the points' main direction
  // and spread(0) the spread across it.
  const Vec2 spread = Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(cov, Eigen::EigenvaluesOnly).eigenvalues();
  if (!(spread(1) > 0)) return "the points coincide and determine no circle";
  if (!(spread(0) > 1e-12 * spread(1))) return "the points lie on one line and determine no circle";
  if (!AlgebraicCircle(pts, centre, radius)) return "the points determine no circle";
  using V = Eigen::Matrix<double, 3, 1>;
  V p(centre.x(), centre.y(), radius);
  p = Minimise<3>(
      p,
      [&](const V& q, auto visit) {
        for (const auto& pt : pts) {
          const double dx = pt.x() - q(0), dy = pt.y() - q(1);
          const double d = Hypot(dx, dy);
          // A point exactly at the centre gets a zero direction instead of a division by zero.
          const double inv = d > 0 ? 1 / d : 0;
          // The residual is the distance to the centre minus the radius, with its derivatives in
          // centre x, centre y and radius.
          visit(d - q(2), V(-dx * inv, -dy * inv, -1.0));
        }
      },
      [](const V& q, const V& step) { return V(q + step); });
  centre = Vec2(p(0), p(1));
  // The radius parameter can end up negative, because the residuals only depend on it through the
  // fit; its size is the radius.
  radius = std::fabs(p(2));
  return nullptr;
}

FitResult CircleInFrame(const std::vector<Vec3>& points, const Vec3& u, const Vec3& v, const Vec3& normal) {
  if (points.size() < 3) return Failed("a circle needs at least three points");
  if (!AllFinite(points)) return Failed("a point is not a number");
  const Vec3 c0 = Centroid(points);
  std::vector<Vec2> pts;
  pts.reserve(points.size());
  // Offsets from the centroid are projected onto u and v, so each point's component along the
  // normal is dropped.
  for (const Vec3& p : points) pts.emplace_back((p - c0).dot(u), (p - c0).dot(v));
  Vec2 centre;
  FitResult r;
  if (const char* why = Circle2D(pts, centre, r.radius)) return Failed(why);
  // The 2D centre is mapped back into 3D through the same frame.
  r.centre = c0 + centre.x() * u + centre.y() * v;
  r.axis = normal;
  // Residuals are measured in the plane of u and v, so distance along the normal does not count.
  return Finish(
      r, pts, [&](const Vec2& p) { return (p - centre).norm() - r.radius; }, "the circle fit did not settle");
}

// The start of a cylinder or cone fit: the axis through the centre of the
// circle fitted to the points projected along the guessed axis.
bool AxisStart(const std::vector<Vec3>& points, const Vec3& axis, Vec3& c0, double& radius) {
  // Columns 0 and 1 of the frame serve as the directions across the axis.
  const Eigen::Matrix3d m = AxisFrameOf(axis);
  const FitResult circle = CircleInFrame(points, m.col(0), m.col(1), axis);
  if (!circle.ok) return false;
  c0 = circle.centre;
  radius = circle.radius;
  return true;
}

// What a cylinder, cone or sphere asks of its points before any fitting.
const char* CheckSolid(const std::vector<Vec3>& points, std::size_t least, const char* tooFew,
                       const char* coplanar) {
  if (points.size() < least) return tooFew;
  if (!AllFinite(points)) return "a point is not a number";
  // Coplanar points leave a solid undetermined, so they are refused before any fitting.
  if (Coplanar(Spreads(points, Centroid(points)))) return coplanar;
  return nullptr;
}

}  // namespace

Eigen::Matrix3d AxisFrameOf(const Vec3& axis) {
  ScanMath::FrameMatrix f{};
  // Copies the ScanMath frame so that entry f[i][j] becomes m(i, j).
  ScanMath::AxisFrame({axis.x(), axis.y(), axis.z()}, f);
  Eigen::Matrix3d m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = f[std::size_t(i)][std::size_t(j)];
  return m;
}

FitResult FitCircleInPlane(const std::vector<Vec3>& points, int i, int j) {
  // i and j pick coordinate axes 0 to 2 and must differ.
  if (i < 0 || i > 2 || j < 0 || j > 2 || i == j) return Failed("no such plane");
  const Vec3 u = Vec3::Unit(i), v = Vec3::Unit(j);
  // The normal is u × v: i = 0 and j = 1 give +z, while i = 1 and j = 0 give -z.
  return CircleInFrame(points, u, v, u.cross(v));
}

FitResult FitCircleAboutAxis(const std::vector<Vec3>& points, const Vec3& axis) {
  if (!axis.allFinite() || axis.norm() < 1e-12) return Failed("the axis has no length");
  const Vec3 a = axis.normalized();
  const Eigen::Matrix3d m = AxisFrameOf(a);
  return CircleInFrame(points, m.col(0), m.col(1), a);
}

FitResult FitSphere(const std::vector<Vec3>& points) {
  if (const char* why = CheckSolid(points, 4, "a sphere needs at least four points",
                                   "the points lie in one plane and determine no sphere"))
    return Failed(why);
  const Vec3 c0 = Centroid(points);
  Eigen::Matrix4d a = Eigen::Matrix4d::Zero();
  Eigen::Vector4d b = Eigen::Vector4d::Zero();
  for (const Vec3& p : points) {
    // Working relative to the centroid keeps the sums well scaled when points lie far from the
    // origin.
    const Vec3 w = p - c0;
    const Eigen::Vector4d row(w.x(), w.y(), w.z(), 1.0);
    a.noalias() += row * row.transpose();
    // Fits D, E, F and G of |w|^2 + D x + E y + F z + G = 0.
    b.noalias() += row * (-w.squaredNorm());
  }
  const Eigen::Vector4d s = a.ldlt().solve(b);
  // The centre is minus half of (D, E, F), and r^2 = |centre|^2 - G, as in the circle case.
  const Vec3 start(-s(0) / 2, -s(1) / 2, -s(2) / 2);
  const double r2 = start.squaredNorm() - s(3);
  if (!s.allFinite() || !(r2 > 0)) return Failed("the points determine no sphere");
  using V = Eigen::Matrix<double, 4, 1>;
  V p(start.x(), start.y(), start.z(), std::sqrt(r2));
  p = Minimise<4>(
      p,
      [&](const V& q, auto visit) {
        for (const Vec3& pt : points) {
          const Vec3 d = pt - c0 - q.head<3>();
          const double n = d.norm();
          // A point at the centre gets a zero gradient rather than a division by zero.
          const Vec3 g = n > 0 ? Vec3(-d / n) : Vec3(Vec3::Zero());
          visit(n - q(3), V(g.x(), g.y(), g.z(), -1.0));
        }
      },
      [](const V& q, const V& step) { return V(q + step); });
  FitResult r;
  r.centre = c0 + p.head<3>();
  r.radius = std::fabs(p(3));
  return Finish(
      r, points, [&](const Vec3& pt) { return (pt - r.centre).norm() - r.radius; }, "the sphere fit did not settle");
}

FitResult FitLine(const std::vector<Vec3>& points) {
  if (points.size() < 2) return Failed("a line needs at least two points");
  if (!AllFinite(points)) return Failed("a point is not a number");
  const Vec3 c0 = Centroid(points);
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const Vec3& p : points) cov.noalias() += (p - c0) * (p - c0).transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(cov);
  if (!(solver.eigenvalues()(2) > 0)) return Failed("the points coincide and determine no line");
  // The eigenvector of the largest eigenvalue is the direction of greatest spread.
  Vec3 d = solver.eigenvectors().col(2);
  // Orients the axis from the first point towards the last.
  if (d.dot(points.back() - points.front()) < 0) d = -d;
  FitResult r;
  r.centre = c0;
  r.axis = d.normalized();
  return Finish(
      r, points,
      [&](const Vec3& p) {
        const Vec3 w = p - c0;
        // The residual is the distance from the line, so it is never negative.
        return (w - w.dot(r.axis) * r.axis).norm();
      },
      "the line fit did not settle");
}

FitResult FitPlane(const std::vector<Vec3>& points, const Vec3& normalGuess) {
  if (points.size() < 3) return Failed("a plane needs at least three points");
  if (!AllFinite(points)) return Failed("a point is not a number");
  const Vec3 c0 = Centroid(points);
  Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
  for (const Vec3& p : points) cov.noalias() += (p - c0) * (p - c0).transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(cov);
  const Vec3 spread = solver.eigenvalues();
  if (!(spread(2) > 0)) return Failed("the points coincide and determine no plane");
  if (!(spread(1) > 1e-12 * spread(2))) return Failed("the points lie on one line and determine no plane");
  // The eigenvector of the smallest eigenvalue is the direction of least spread, that is, the
  // normal.
  Vec3 n = solver.eigenvectors().col(0).normalized();
  // Points the normal to the same side as the guess.
  if (n.dot(normalGuess) < 0) n = -n;
  FitResult r;
  r.centre = c0;
  r.axis = n;
  return Finish(
      r, points, [&](const Vec3& p) { return (p - c0).dot(n); }, "the plane fit did not settle");
}

// Both axial fits move the axis by (alpha, beta) across it and tilt it by
// (gamma, delta) about the current axis point; first-order changes of a
// point's frame coordinates (x, y, z) are (x - gamma z, y - delta z,
// z + gamma x + delta y).
FitResult FitCylinder(const std::vector<Vec3>& points, const Vec3& axisGuess) {
  if (const char* why = CheckSolid(points, 5, "a cylinder needs at least five points",
                                   "the points lie in one plane and determine no cylinder"))
    return Failed(why);
  if (!axisGuess.allFinite() || axisGuess.norm() < 1e-12) return Failed("the axis has no length");
  Vec3 axis = axisGuess.normalized();
  Vec3 c0;
  double radius;
  // The start point c0 lies on the axis through the centre of the projected circle.
  if (!AxisStart(points, axis, c0, radius)) return Failed("the points determine no cylinder");
  // One damped Gauss-Newton step per round, then the frame is rebuilt about
  // the moved axis, so that the first-order tilt model stays exact enough.
  for (int round = 0; round < 100; ++round) {
    const Eigen::Matrix3d m = AxisFrameOf(axis);
    const Vec3 u = m.col(0), v = m.col(1);
    using V = Eigen::Matrix<double, 5, 1>;
    // The offsets and tilts start at zero each round, so they are measured from the current axis.
    V p = V::Zero();
    p(4) = radius;
    p = Minimise<5>(
        p,
        [&](const V& q, auto visit) {
          for (const Vec3& pt : points) {
            const Vec3 w = pt - c0;
            const double z = w.dot(axis);
            const double x = w.dot(u) - q(0) - q(2) * z, y = w.dot(v) - q(1) - q(3) * z;
            const double rho = Hypot(x, y);
            const double ix = rho > 0 ? x / rho : 0, iy = rho > 0 ? y / rho : 0;
            // The derivatives in gamma and delta are the in-plane unit direction times z,
            // following the tilt model above.
            visit(rho - q(4), V(-ix, -iy, -ix * z, -iy * z, -1.0));
          }
        },
        [](const V& q, const V& step) { return V(q + step); }, 1);
    c0 += p(0) * u + p(1) * v;
    axis = (axis + p(2) * u + p(3) * v).normalized();
    // The total change of this round: offsets, tilts and the change of radius.
    const double moved = p.head<4>().norm() + std::fabs(p(4) - radius);
    radius = p(4);
    // Stops once a round moves less than 1e-10 relative to the radius' scale.
    if (moved < 1e-10 * (1 + std::fabs(radius))) break;
  }
  const Vec3 centroid = Centroid(points);
  FitResult r;
  // Flips the axis to agree with the guess.
  r.axis = axis.dot(axisGuess) < 0 ? Vec3(-axis) : axis;
  // The reported centre is the point of the axis level with the centroid.
  r.centre = c0 + (centroid - c0).dot(r.axis) * r.axis;
  r.radius = std::fabs(radius);
  return Finish(
      r, points,
      [&](const Vec3& pt) {
        const Vec3 w = pt - r.centre;
        return (w - w.dot(r.axis) * r.axis).norm() - r.radius;
      },
      "the cylinder fit did not settle");
}

FitResult FitCone(const std::vector<Vec3>& points, const Vec3& axisGuess) {
  if (const char* why = CheckSolid(points, 6, "a cone needs at least six points",
                                   "the points lie in one plane and determine no cone"))
    return Failed(why);
  if (!axisGuess.allFinite() || axisGuess.norm() < 1e-12) return Failed("the axis has no length");
  Vec3 axis = axisGuess.normalized();
  Vec3 c0;
  double radius;
  if (!AxisStart(points, axis, c0, radius)) return Failed("the points determine no cone");
  // Start the slope from a straight line of radius over height.
  double szz = 0, szr = 0, sz = 0, sr = 0;
  for (const Vec3& pt : points) {
    const Vec3 w = pt - c0;
    const double z = w.dot(axis);
    const double rho = (w - z * axis).norm();
    // Regresses each point's distance from the axis (rho) on its height z along it.
    szz += z * z, szr += z * rho, sz += z, sr += rho;
  }
  const double n = static_cast<double>(points.size());
  const double den = szz - sz * sz / n;
  // Slope is cov(z, rho) / var(z), and radius is the intercept at c0. Example: z = 0, 2 with rho =
  // 1, 2 gives den 2, slope (4 - 3) / 2 = 0.5 and radius (3 - 1) / 2 = 1. Points all at one height
  // give slope 0.
  double slope = den > 1e-12 ? (szr - sz * sr / n) / den : 0.0;
  radius = (sr - slope * sz) / n;
  for (int round = 0; round < 100; ++round) {
    const Eigen::Matrix3d m = AxisFrameOf(axis);
    const Vec3 u = m.col(0), v = m.col(1);
    using V = Eigen::Matrix<double, 6, 1>;
    V p = V::Zero();
    p(4) = radius;
    p(5) = slope;
    p = Minimise<6>(
        p,
        [&](const V& q, auto visit) {
          // Dividing by sqrt(1 + slope^2) turns the radial gap into distance across the cone's
          // surface.
          const double norm = std::sqrt(1 + q(5) * q(5));
          for (const Vec3& pt : points) {
            const Vec3 w = pt - c0;
            const double x0 = w.dot(u), y0 = w.dot(v), z0 = w.dot(axis);
            const double x = x0 - q(0) - q(2) * z0, y = y0 - q(1) - q(3) * z0;
            const double z = z0 + q(2) * x0 + q(3) * y0;
            const double rho = Hypot(x, y);
            const double ix = rho > 0 ? x / rho : 0, iy = rho > 0 ? y / rho : 0;
            const double r = (rho - q(4) - q(5) * z) / norm;
            // The last entry is the derivative in slope, which includes the change of the
            // normalising factor.
            visit(r, V(-ix / norm, -iy / norm, (-ix * z0 - q(5) * x0) / norm, (-iy * z0 - q(5) * y0) / norm, -1 / norm,
                       -z / norm - r * q(5) / (norm * norm)));
          }
        },
        [](const V& q, const V& step) { return V(q + step); }, 1);
    c0 += p(0) * u + p(1) * v;
    axis = (axis + p(2) * u + p(3) * v).normalized();
    const double moved = p.head<4>().norm() + std::fabs(p(4) - radius) + std::fabs(p(5) - slope);
    radius = p(4);
    slope = p(5);
    if (moved < 1e-10 * (1 + std::fabs(radius))) break;
  }
  const Vec3 centroid = Centroid(points);
  FitResult r;
  const bool flip = axis.dot(axisGuess) < 0;
  r.axis = flip ? Vec3(-axis) : axis;
  // Reversing the axis reverses which way the radius grows, so the slope changes sign with it.
  r.slope = flip ? -slope : slope;
  const double shift = (centroid - c0).dot(r.axis);
  r.centre = c0 + shift * r.axis;
  // The radius is carried from c0 to the centroid's height: for example, slope 0.5 and shift 2 add
  // 1.
  r.radius = radius + r.slope * shift;
  const double norm = std::sqrt(1 + r.slope * r.slope);
  return Finish(
      r, points,
      [&](const Vec3& pt) {
        const Vec3 w = pt - r.centre;
        const double z = w.dot(r.axis);
        return ((w - z * r.axis).norm() - r.radius - r.slope * z) / norm;
      },
      "the cone fit did not settle");
}

}  // namespace Fits
