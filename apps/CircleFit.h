// The figures a metrology engineer reads off a circular scan: the least-squares
// circle of the points in the working plane and the roundness about it.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace apps {

// A point in the machine's linear unit, X, Y, Z.
using Point3 = std::array<double, 3>;

// The points of a point file: one "x , y , z" line each. A line that is not
// three numbers is an error naming its line number; a missing file is an
// error too (the caller decides whether that matters).
struct PointFile {
  std::vector<Point3> points;
  QString error;  // empty when the file was read
};
PointFile ReadPointFile(const QString& path);

// The least-squares (Gaussian) circle of points projected on the plane of
// two axes, and the deviations of the points from it.
struct CircleFit {
  double centre[2] = {0, 0};  // in the plane: first axis, second axis
  double radius = 0;
  double minDeviation = 0;    // most negative radial deviation
  double maxDeviation = 0;    // most positive radial deviation
  std::size_t count = 0;
  // Peak-to-valley of the radial deviations: the roundness about the
  // least-squares centre.
  double Roundness() const { return maxDeviation - minDeviation; }
};

// Fits a circle through points in the plane of axis1 and axis2 (0, 1, 2 for
// X, Y, Z); nothing when fewer than three points or all on a line.
std::optional<CircleFit> FitCircle(const std::vector<Point3>& points, int axis1, int axis2);

// The polar form of points about a centre: angle (radians, -pi..pi) and
// radial deviation from radius, in the order of the points.
struct PolarSample {
  double angle;
  double deviation;
};
std::vector<PolarSample> PolarDeviations(const std::vector<Point3>& points, int axis1, int axis2,
                                         const double centre[2], double radius);

}  // namespace apps
