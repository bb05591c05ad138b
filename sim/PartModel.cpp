/*
 * Finds, for a point in millimetres, the nearest point, signed distance and normal on each feature
 * of a part, working in an orthonormal frame per feature whose third axis is the feature's axis.
 * The constructor builds those frames once; Nearest projects the point into the frame and handles
 * each kind of surface; NearestFeature asks every feature and keeps the closest one within reach.
 * Distances are positive on the air side and negative in material, with normals pointing into air;
 * lobes add a cosine form error on top of the nominal shape.
 */
#include "sim/PartModel.h"

#include <algorithm>
#include <cmath>

#include "geometry/ScanMath.h"

namespace sim {
namespace {

// The length of (x, y); plain square root, as the values here never come
// near overflow, and much cheaper than std::hypot.
inline double Hypot(double x, double y) { return std::sqrt(x * x + y * y); }

using ScanMath::kDegToRad;
// Guards every division by a length: a point on an axis or on an outline has no direction to the
// surface, so no hit is reported.
constexpr double kTiny = 1e-12;
// Thickness of the material round a hole (mm).
constexpr double kHoleWall = 10.0;

// Nearest point of the ellipse x^2/a^2 + y^2/b^2 = 1 to (px, py): a few
// steps of the evolute iteration, which converges from the first quadrant.
Eigen::Vector2d NearestOnEllipse(double a, double b, double px, double py) {
  // Works in the first quadrant only; the copysign at the end puts the answer back into the
  // point's quadrant.
  const double ax = std::fabs(px), ay = std::fabs(py);
  // Starts at 45 degrees on the ellipse and always runs four steps, with no convergence test
  // beyond the one for a point on the evolute.
  double tx = 0.70710678118654752, ty = 0.70710678118654752;
  for (int i = 0; i < 4; ++i) {
    const double x = a * tx, y = b * ty;
    const double ex = (a * a - b * b) * tx * tx * tx / a;
    const double ey = (b * b - a * a) * ty * ty * ty / b;
    const double rx = x - ex, ry = y - ey;
    const double qx = ax - ex, qy = ay - ey;
    const double r = Hypot(rx, ry), q = Hypot(qx, qy);
    if (q < kTiny) break;
    tx = std::clamp((qx * r / q + ex) / a, 0.0, 1.0);
    ty = std::clamp((qy * r / q + ey) / b, 0.0, 1.0);
    const double t = Hypot(tx, ty);
    tx /= t;
    ty /= t;
  }
  return {std::copysign(a * tx, px), std::copysign(b * ty, py)};
}

}  // namespace

// For a unit n, the columns are unit and mutually perpendicular, with n last. For n = (0, 0, 1): s
// = 1, d = 0, e = 1, giving u = X and v = Y. For n along ±X, s = 0 and the defaults give u = (0,
// 0, -nx) and v = Y.
Eigen::Matrix3d AxisFrameOf(const Vec3& n) {
  const double s = std::sqrt(n.y() * n.y() + n.z() * n.z());
  const double d = s != 0 ? n.y() / s : 0.0;
  const double e = s != 0 ? n.z() / s : 1.0;
  Eigen::Matrix3d m;
  m.col(0) = Vec3(s, -n.x() * d, -n.x() * e);
  m.col(1) = Vec3(0, e, -d);
  m.col(2) = n;
  return m;
}

PartModel::PartModel(std::vector<Feature> features) : features_(std::move(features)) {
  for (const Feature& f : features_) frames_.push_back(AxisFrameOf(f.axis));
}

double PartModel::Lobe(const Feature& f, double angle) const {
  if (f.lobes == 0 || f.lobeAmplitude == 0) return 0.0;
  // Example: 3 lobes of amplitude 0.01 at zero phase give +0.01 mm of radius at angles 0, 120 and
  // 240 degrees.
  return f.lobeAmplitude * std::cos(f.lobes * angle + f.lobePhaseDeg * kDegToRad);
}

SurfaceHit PartModel::Nearest(int index, const Vec3& p) const {
  const Feature& f = features_[index];
  const Eigen::Matrix3d& m = frames_[index];
  const Vec3 u = m.col(0), v = m.col(1), a = m.col(2);
  const Vec3 w = p - f.centre;
  const double x = w.dot(u), y = w.dot(v), h = w.dot(a);
  const double side = f.inner ? -1.0 : 1.0;  // material inside the surface for +1
  SurfaceHit hit;

  switch (f.kind) {
    case Feature::Kind::Circle:
    case Feature::Kind::Cylinder: {
      // A circle is centred on its centre along the axis, while a cylinder runs from the centre
      // for length.
      const double h0 = f.kind == Feature::Kind::Circle ? -f.length / 2 : 0.0;
      if (h < h0 || h > h0 + f.length) return hit;
      const double rho = Hypot(x, y);
      if (rho < kTiny) return hit;
      const double theta = std::atan2(y, x);
      const Vec3 e = (x * u + y * v) / rho;
      const double r = f.radius + Lobe(f, theta);
      hit.point = f.centre + h * a + r * e;
      hit.distance = side * (rho - r);
      hit.normal = side * e;
      break;
    }
    case Feature::Kind::Cone: {
      const double rho = Hypot(x, y);
      if (rho < kTiny) return hit;
      // k is the change of radius per unit height; hq is the height of the foot of the
      // perpendicular on the generator. The distance is the perpendicular distance to that line.
      // With radius == radius2, k = 0, so this reduces to the cylinder case.
      const double k = (f.radius2 - f.radius) / f.length;
      const double n = std::sqrt(1 + k * k);
      const double hq = ((rho - f.radius) * k + h) / (n * n);
      if (hq < 0 || hq > f.length) return hit;
      const double theta = std::atan2(y, x);
      const Vec3 e = (x * u + y * v) / rho;
      const double lobe = Lobe(f, theta);
      hit.point = f.centre + hq * a + (f.radius + k * hq + lobe) * e;
      hit.distance = side * ((rho - f.radius - k * h) / n - lobe / n);
      hit.normal = side * (e - k * a) / n;
      break;
    }
    case Feature::Kind::Sphere: {
      const double rho = w.norm();
      if (rho < kTiny) return hit;
      const Vec3 e = w / rho;
      const double r = f.radius + Lobe(f, std::atan2(y, x));
      hit.point = f.centre + r * e;
      hit.distance = side * (rho - r);
      hit.normal = side * e;
      // A socket has no wall beyond its mouth.
      if (f.inner && f.depth > 0 && r * e.dot(a) < f.radius - f.depth) return SurfaceHit();
      break;
    }
    case Feature::Kind::Plane: {
      // A round plate has radius as its radius, and a square one has radius as its half-width;
      // below the plane, material reaches only to depth length.
      const bool beside = f.round ? Hypot(x, y) > f.radius : std::fabs(x) > f.radius || std::fabs(y) > f.radius;
      if (beside || h < -f.length) return hit;
      double lobe = 0;
      if (f.lobes != 0 && f.lobeAmplitude != 0) {
        // The waviness runs along u, with lobes whole periods across the width 2 * radius. For
        // example, with lobes = 2 and radius = 50, there is one period every 50 mm.
        lobe = f.lobeAmplitude *
               std::cos(2 * M_PI * f.lobes * (x + f.radius) / (2 * f.radius) + f.lobePhaseDeg * kDegToRad);
      }
      hit.point = f.centre + x * u + y * v + lobe * a;
      hit.distance = h - lobe;
      hit.normal = a;
      break;
    }
    case Feature::Kind::Ellipse: {
      if (h < -f.length / 2 || h > f.length / 2) return hit;
      const double c = std::cos(f.rotationDeg * kDegToRad), s = std::sin(f.rotationDeg * kDegToRad);
      const double xr = c * x + s * y, yr = -s * x + c * y;
      const Eigen::Vector2d q = NearestOnEllipse(f.semiA, f.semiB, xr, yr);
      // The gradient (x/a², y/b²) at the nearest point is the outward normal in the ellipse's own
      // axes; it is rotated back before use.
      Eigen::Vector2d g(q.x() / (f.semiA * f.semiA), q.y() / (f.semiB * f.semiB));
      g.normalize();
      const bool inside = (xr * xr) / (f.semiA * f.semiA) + (yr * yr) / (f.semiB * f.semiB) < 1.0;
      const double gap = Hypot(xr - q.x(), yr - q.y());
      const double lobe = Lobe(f, std::atan2(y, x));
      const Eigen::Vector2d qg(c * q.x() - s * q.y(), s * q.x() + c * q.y());
      const Eigen::Vector2d gg(c * g.x() - s * g.y(), s * g.x() + c * g.y());
      const Vec3 outward = gg.x() * u + gg.y() * v;
      hit.point = f.centre + h * a + qg.x() * u + qg.y() * v + lobe * outward;
      hit.distance = side * ((inside ? -gap : gap) - lobe);
      hit.normal = side * outward;
      break;
    }
    case Feature::Kind::Contour: {
      if (h < -f.length / 2 || h > f.length / 2) return hit;
      const Eigen::Vector2d p2(x, y);
      const auto& o = f.outline;
      double best = 1e300;
      Eigen::Vector2d q = o[0];
      bool inside = false;
      // One sweep over the closed outline does two things: it finds the closest segment point, and
      // it counts crossings of a ray in +x for the even-odd inside test.
      for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
        const Eigen::Vector2d d = o[i] - o[j];
        const double len2 = d.squaredNorm();
        const double t = len2 > 0 ? std::clamp((p2 - o[j]).dot(d) / len2, 0.0, 1.0) : 0.0;
        const Eigen::Vector2d c = o[j] + t * d;
        const double dist2 = (p2 - c).squaredNorm();
        if (dist2 < best) {
          best = dist2;
          q = c;
        }
        if ((o[i].y() > y) != (o[j].y() > y) &&
            x < (o[j].x() - o[i].x()) * (y - o[i].y()) / (o[j].y() - o[i].y()) + o[i].x()) {
          inside = !inside;
        }
      }
      const double gap = std::sqrt(best);
      if (gap < kTiny) return hit;
      Eigen::Vector2d out = (p2 - q) / gap;
      // Flipped inside, so the normal always points out of the outline before side is applied.
      if (inside) out = -out;
      hit.point = f.centre + h * a + q.x() * u + q.y() * v;
      hit.distance = side * (inside ? -gap : gap);
      hit.normal = side * (out.x() * u + out.y() * v);
      break;
    }
  }
  // A hole is cut in a wall of limited thickness: far outside it there is
  // no material of this feature.
  if (f.inner && hit.distance < -kHoleWall) return SurfaceHit();
  // Reached only when no extent, axis or wall check has rejected the point.
  hit.valid = true;
  return hit;
}

int PartModel::NearestFeature(const Vec3& p, double maxDistance, SurfaceHit* hit) const {
  int best = -1;
  SurfaceHit bestHit;
  for (int f = 0; f < Count(); ++f) {
    const SurfaceHit h = Nearest(f, p);
    if (!h.valid || std::fabs(h.distance) > maxDistance) continue;
    // The strict comparison keeps the earlier feature on a tie. If nothing lies within
    // maxDistance, the result is -1 and *hit receives a default, invalid SurfaceHit.
    if (best < 0 || std::fabs(h.distance) < std::fabs(bestHit.distance)) {
      best = f;
      bestHit = h;
    }
  }
  if (hit) *hit = bestHit;
  return best;
}

}  // namespace sim
