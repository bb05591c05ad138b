// Least-squares fits of the controller's point buffer. Each fit minimises
// the geometric distances of the points from the feature; sigma is the
// standard deviation of those residuals.
#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

namespace sim {

using Vec3 = Eigen::Vector3d;

struct FitResult {
  bool ok = false;
  std::string error;           // why the fit failed
  Vec3 centre = Vec3::Zero();  // circle, sphere: centre; cylinder, cone: the axis point nearest the
                               // points' centroid; line: the centroid
  Vec3 axis = Vec3::UnitZ();   // circle: plane normal; cylinder, cone: axis; line: direction
  double radius = 0.0;         // cone: radius at centre
  double slope = 0.0;          // cone: change of radius per unit along the axis
  double sigma = 0.0;
};

// Circle in the plane of coordinates i and j (0 = X, 1 = Y, 2 = Z); the
// centre's third coordinate is the points' mean.
FitResult FitCircleInPlane(const std::vector<Vec3>& points, int i, int j);
// Circle whose plane is perpendicular to the given axis; the centre lies at
// the points' mean height along it.
FitResult FitCircleAboutAxis(const std::vector<Vec3>& points, const Vec3& axis);
// Cylinder and cone, starting from an approximate axis; the fitted axis
// points the same way as the given one.
FitResult FitCylinder(const std::vector<Vec3>& points, const Vec3& axisGuess);
FitResult FitCone(const std::vector<Vec3>& points, const Vec3& axisGuess);
FitResult FitSphere(const std::vector<Vec3>& points);
// Straight line; the direction runs from the first point towards the last.
FitResult FitLine(const std::vector<Vec3>& points);

}  // namespace sim
