// Form evaluation of measured points against the reference elements of
// dimensional metrology: the least-squares (Gaussian) element, the minimum
// zone (Chebyshev) element, and for round features the maximum inscribed and
// minimum circumscribed elements, plus the least-squares ellipse.
//
// Every result carries its zone width ("form"), the reference element, and
// the points that touch the zone's boundaries: the characteristic property
// that makes the result checkable (for example the four alternating contacts
// of a minimum-zone circle, or the two or three points of a smallest
// enclosing circle that no half circle holds).
//
// Minimum-zone, inscribed and circumscribed elements are found by sequential
// linear programming with a trust region on a candidate subset of the points
// (the extreme ones), checked against every point and enlarged by the points
// that lie outside, until the zone holds them all (an exchange algorithm);
// the smallest enclosing circle is Welzl's combinatorial algorithm.
//
// No Qt here; the vectors are Eigen's, as in Fits.
#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <string>
#include <vector>

#include "geometry/Fits.h"

namespace FormEvaluation {

using Vec3 = Fits::Vec3;

// The reference element a form figure is taken against.
enum class Criterion {
  LS,  // least squares (Gaussian)
  MZ,  // minimum zone (Chebyshev)
  MI,  // maximum inscribed
  MC,  // minimum circumscribed
};

// "LS", "MZ", "MI", "MC".
const char* CriterionName(Criterion c);

// A reference element and the points' deviations from it.
struct FormResult {
  bool ok = false;
  std::string error;           // why there is no result; empty when ok
  Criterion criterion = Criterion::LS;
  Vec3 centre = Vec3::Zero();  // circle, sphere: the centre; cylinder, cone: an axis point; line, plane: a point on it
  Vec3 axis = Vec3::UnitZ();   // circle: plane normal; cylinder, cone: axis; line: direction; plane: normal
  double radius = 0.0;         // round features: the element's radius (MZ: the mean of the zone's two radii);
                               // cone: the radius at centre
  double slope = 0.0;          // cone: change of radius per unit length along the axis
  // Deviations of the points from the element, positive outside (away from
  // the centre or axis, or on the normal's side of a plane or line), along
  // the surface normal (radially for circles, cylinders and spheres).
  double minDeviation = 0.0;
  double maxDeviation = 0.0;
  // The zone width: maxDeviation - minDeviation.
  double form = 0.0;
  // LS only: the standard deviation of the deviations about their mean,
  // sqrt(sum (e - mean)^2 / (n - 1)).
  double sigma = 0.0;
  // Indices of the points on the zone's outer (maxDeviation) and inner
  // (minDeviation) boundary that determine the element: for MZ, MI and MC
  // the active points of the optimum, for LS the two extreme points.
  std::vector<std::size_t> outerContacts;
  std::vector<std::size_t> innerContacts;
  std::size_t count = 0;
  int iterations = 0;          // linear programmes solved (0 for LS and the enclosing circle)

  double Diameter() const { return 2.0 * radius; }
};

// Circle in the working plane of coordinates i and j (0 = X, 1 = Y, 2 = Z);
// the centre's third coordinate is the points' mean. All four criteria.
FormResult EvaluateCircleInPlane(const std::vector<Vec3>& points, int i, int j, Criterion c);
// Circle in the plane perpendicular to axis, its centre at the points' mean height.
FormResult EvaluateCircleAboutAxis(const std::vector<Vec3>& points, const Vec3& axis, Criterion c);
// Straightness of a line in the working plane: LS and MZ. Deviations are
// measured in the plane, the normal being axis x (plane normal).
FormResult EvaluateLineInPlane(const std::vector<Vec3>& points, int i, int j, Criterion c);
// Flatness: LS and MZ. The normal lies on the side of normalGuess.
FormResult EvaluatePlane(const std::vector<Vec3>& points, Criterion c, const Vec3& normalGuess = Vec3::UnitZ());
// Cylindricity: all four criteria.
FormResult EvaluateCylinder(const std::vector<Vec3>& points, const Vec3& axisGuess, Criterion c);
// Conicity: LS and MZ (deviations normal to the cone's surface).
FormResult EvaluateCone(const std::vector<Vec3>& points, const Vec3& axisGuess, Criterion c);
// Sphericity: all four criteria.
FormResult EvaluateSphere(const std::vector<Vec3>& points, Criterion c);

// The smallest circle holding all the planar points (Welzl's algorithm, in
// expected linear time). Contacts are 2 or 3 points. Exposed for the tests
// and the benchmark; EvaluateCircleInPlane(.., MC) uses it.
struct EnclosingCircle {
  Eigen::Vector2d centre = Eigen::Vector2d::Zero();
  double radius = 0.0;
  std::vector<std::size_t> contacts;
};
EnclosingCircle SmallestEnclosingCircle(const std::vector<Eigen::Vector2d>& points);

// The least-squares ellipse in the working plane (geometric distances).
struct EllipseResult {
  bool ok = false;
  std::string error;
  Vec3 centre = Vec3::Zero();  // third coordinate: the points' mean
  double semiMajor = 0.0;
  double semiMinor = 0.0;
  double rotation = 0.0;       // degrees of the major axis from the plane's first axis, in [0, 180)
  double sigma = 0.0;          // standard deviation of the deviations, n - 1
  double minDeviation = 0.0;   // signed distances from the ellipse, positive outside
  double maxDeviation = 0.0;
  double form = 0.0;
  std::size_t count = 0;
};
EllipseResult FitEllipseInPlane(const std::vector<Vec3>& points, int i, int j);

// --- Linear programming --------------------------------------------------

// Minimises c.x subject to A x <= b (x free; A has few columns and any number
// of rows) by the simplex method on the dual problem. On success `active`
// holds the rows with a positive multiplier (the binding constraints) and
// `multipliers` those multipliers: c + sum multiplier * A.row = 0 certifies
// the optimum. Used by the form evaluation on small candidate sets, and on
// all rows as the general solution the benchmark compares against.
struct LpSolution {
  bool ok = false;
  Eigen::VectorXd x;
  double objective = 0.0;
  std::vector<std::size_t> active;
  std::vector<double> multipliers;
};
LpSolution MinimiseLp(const Eigen::MatrixXd& A, const Eigen::VectorXd& b, const Eigen::VectorXd& c);

// The minimum-zone circle of planar points solved as one linear programme
// per linearisation over all points, without candidate sets: the general
// solution that the benchmark times against EvaluateCircleInPlane.
FormResult MinimumZoneCircleByFullLp(const std::vector<Vec3>& points, int i, int j);

}  // namespace FormEvaluation
