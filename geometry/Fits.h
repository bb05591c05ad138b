// Least-squares (Gaussian) fits of measured points: the one place where a
// circle, a cylinder, a cone, a sphere, a line or a plane is fitted, so that
// the virtual controller's fit commands and every report of the command line
// judge a feature the same way.
//
// Each fit minimises the geometric distances of the points from the feature,
// starting from a closed-form estimate. A fit never hands back a number it
// cannot stand behind: too few points, points that do not determine the
// feature (collinear for a circle or a plane, coplanar for a cylinder, cone or
// sphere, coincident for a line), a point that is not a number, or a fit that
// does not settle give ok = false and a message saying why.
//
// No Qt here; the vectors are Eigen's.
#pragma once

#include <Eigen/Core>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace Fits {

using Vec3 = Eigen::Vector3d;

// A point of the scans and their files (X, Y, Z) as the fits take it.
inline Vec3 AsVec3(const std::array<double, 3>& p) { return Vec3(p[0], p[1], p[2]); }

// The fitted feature and how the points lie about it.
struct FitResult {
  bool ok = false;
  std::string error;           // why the fit failed; empty when ok
  Vec3 centre = Vec3::Zero();  // circle, sphere: the centre; cylinder, cone: the axis point nearest the
                               // points' centroid; line, plane: the centroid
  Vec3 axis = Vec3::UnitZ();   // circle: plane normal; cylinder, cone: axis; line: direction; plane: normal
  double radius = 0.0;         // cone: the radius at centre
  double slope = 0.0;          // cone: change of radius per unit of length along the axis
  std::size_t count = 0;       // points fitted
  // The residuals: each point's distance from the feature, positive outside
  // (away from the axis or centre, or on the normal's side of a plane); for a
  // line the unsigned distance from it. sigma is their standard deviation.
  double sigma = 0.0;
  double minResidual = 0.0;
  double maxResidual = 0.0;

  // Peak to valley of the residuals: roundness of a circle, cylindricity of
  // a cylinder, the form of a cone or sphere, flatness of a plane.
  double Form() const { return maxResidual - minResidual; }
};

// Circle in the plane of coordinates i and j (0 = X, 1 = Y, 2 = Z); the
// centre's third coordinate is the points' mean. Residuals are measured in
// that plane.
FitResult FitCircleInPlane(const std::vector<Vec3>& points, int i, int j);
// Circle whose plane is perpendicular to the given axis (any length but 0);
// the centre lies at the points' mean height along it.
FitResult FitCircleAboutAxis(const std::vector<Vec3>& points, const Vec3& axis);
// Cylinder and cone, starting from an approximate axis; the fitted axis
// points the same way as the given one. Points in one plane are refused.
FitResult FitCylinder(const std::vector<Vec3>& points, const Vec3& axisGuess);
FitResult FitCone(const std::vector<Vec3>& points, const Vec3& axisGuess);
FitResult FitSphere(const std::vector<Vec3>& points);
// Straight line; the direction runs from the first point towards the last.
FitResult FitLine(const std::vector<Vec3>& points);
// Plane; the normal lies on the side of normalGuess.
FitResult FitPlane(const std::vector<Vec3>& points, const Vec3& normalGuess = Vec3::UnitZ());

// The frame of a unit axis as the scans build it: column 0 and 1 the cross
// directions, column 2 the axis; angle 0 about the axis is column 0, growing
// towards column 1.
Eigen::Matrix3d AxisFrameOf(const Vec3& axis);

}  // namespace Fits
