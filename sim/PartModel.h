// The real (not nominal) surface of the part on the table: for a point in
// space, the nearest point of a feature's surface with its form error, the
// outward normal there and the signed distance (positive in free space).
#pragma once

#include <Eigen/Core>
#include <vector>

#include "sim/Scene.h"

namespace sim {

// The frame of a unit axis: column 0 and 1 the cross directions, column 2 the
// axis. Angle 0 about the axis is column 0, growing towards column 1.
Eigen::Matrix3d AxisFrameOf(const Vec3& axis);

struct SurfaceHit {
  bool valid = false;     // false when the point is beside the feature's extent
  double distance = 0.0;  // signed distance from the surface, > 0 in free space
  Vec3 point = Vec3::Zero();
  Vec3 normal = Vec3::UnitZ();  // unit, pointing out of the material
};

class PartModel {
 public:
  PartModel() = default;
  explicit PartModel(std::vector<Feature> features);

  // Nearest surface point of feature f to p.
  SurfaceHit Nearest(int f, const Vec3& p) const;
  // The feature nearest to p among those whose extent holds p, and its hit;
  // -1 when no feature is within maxDistance.
  int NearestFeature(const Vec3& p, double maxDistance, SurfaceHit* hit) const;

  int Count() const { return static_cast<int>(features_.size()); }
  const Feature& At(int f) const { return features_[f]; }

 private:
  double Lobe(const Feature& f, double angle) const;

  std::vector<Feature> features_;
  std::vector<Eigen::Matrix3d> frames_;
};

}  // namespace sim
